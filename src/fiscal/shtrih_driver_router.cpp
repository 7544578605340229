/*
 * Routes one driver interface to two backends, an emulated one and a wire one, built over the
 * router's own property set so both read and write the same properties. choose() looks up the
 * record whose number is the current LDNumber: a record with a link setting targets the wire
 * backend, otherwise the emulated one, and switching disconnects the backend left behind. The
 * logical-device calls mix the emulated answers with records that have a link.
 */
#include "fiscal/shtrih_driver_router.h"

#include "fiscal/emulator/shtrih_emulator.h"
#include "fiscal/wire/shtrih_link_settings.h"
#include "fiscal/wire/shtrih_wire_driver.h"

ShtrihDriverRouter::ShtrihDriverRouter(const QString& registrarsDir, QString logsDir,
                                       Records records, QString* error)
    : m_emulated(makeEmulatedShtrihBackend(registrarsDir, &m_props, error))
    , m_wire(std::make_unique<WireShtrihDriver>(&m_props, std::move(logsDir)))
    , m_records(std::move(records)) {}

ShtrihDriverRouter::~ShtrihDriverRouter() = default;

ShtrihDriver* ShtrihDriverRouter::asDriver(WireShtrihDriver* wire) {
    return wire;
}

void ShtrihDriverRouter::releaseIdleLine() {
    m_wire->releaseIdleLine();
}

void ShtrihDriverRouter::forgetStatusAnswers() {
    m_wire->forgetStatusAnswers();
}

WireShtrihDriver* ShtrihDriverRouter::currentWire() {
    return m_wireCurrent ? m_wire.get() : nullptr;
}

// A missing finder or record, or a record without a link, routes to the emulated backend.
ShtrihDriver& ShtrihDriverRouter::choose(int num) {
    const std::optional<PosRecord> pos = m_records.find ? m_records.find(num) : std::nullopt;
    const std::optional<ShtrihLinkSettings> link = pos ? shtrihLinkOf(*pos) : std::nullopt;
    if (link) {
        // Only when leaving the emulated backend is it disconnected; staying on the wire only
        // changes the target.
        if (!m_wireCurrent) {
            m_emulated->Disconnect();
        }
        m_wire->setTarget(*link);
        m_wireCurrent = true;
        return *m_wire;
    }
    if (m_wireCurrent) {
        m_wire->Disconnect();
    }
    m_wireCurrent = false;
    return *m_emulated;
}

int ShtrihDriverRouter::Connect() {
    return choose(m_props.LDNumber).Connect();
}

int ShtrihDriverRouter::SetActiveLD() {
    return choose(m_props.LDNumber).SetActiveLD();
}

int ShtrihDriverRouter::Disconnect() {
    // Both, the current one last: its result is the call's.
    ShtrihDriver& other = m_wireCurrent ? *m_emulated : *asDriver(m_wire.get());
    other.Disconnect();
    return current().Disconnect();
}

int ShtrihDriverRouter::GetCountLD() {
    // The record loop runs only after the emulated count succeeded and when a record list is set.
    const int result = m_emulated->GetCountLD();
    if (result != 0 || !m_records.all) {
        return result;
    }
    // Devices count as logical devices up to the highest record number among them.
    for (const PosRecord& pos : m_records.all()) {
        if (shtrihLinkOf(pos)) {
            // Example: an emulated count of 2 and linked records numbered 3 and 5 give 5.
            m_props.LDCount = std::max(m_props.LDCount, pos.num);
        }
    }
    return result;
}

int ShtrihDriverRouter::GetParamLD() {
    const std::optional<PosRecord> pos =
        m_records.find ? m_records.find(m_props.LDNumber) : std::nullopt;
    // A linked record answers from its own fields, with result 0, without asking either backend.
    if (pos && shtrihLinkOf(*pos)) {
        m_props.LDName = pos->NaimLogical;
        m_props.comNumber = pos->COM_port;
        m_props.ResultCode = 0;
        return 0;
    }
    return m_emulated->GetParamLD();
}
