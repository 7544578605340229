/*
 * Asks the Shtrih-M registrar of a record who its device is without changing it, and carries the
 * answers as ShtrihProbe. probeShtrihRegistrar checks the record, connects quietly through the
 * shared driver, runs read-only queries and disconnects; toJson and fromJson carry a probe as JSON
 * under the same keys, and text turns it into operator lines. A field keeps its default unless the
 * call that fills it succeeded.
 */
#include "fiscal/shtrih_probe.h"

#include "common/number_format.h"
#include "db/pos_record.h"
#include "fiscal/driver_error.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/shtrih_driver_router.h"
#include "fiscal/wire/shtrih_link_settings.h"
#include "fiscal/wire/shtrih_wire_driver.h"

namespace {

QString key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

// An invalid expiry date is written as an empty string, which fromJson reads back as an invalid
// QDate again.
QJsonObject ShtrihProbe::toJson() const {
    return {{key("reached"), reached},
            {key("error"), error},
            {key("emulated"), emulated},
            {key("where"), where},
            {key("model"), model},
            {key("serialNumber"), serialNumber},
            {key("storageSerial"), storageSerial},
            {key("storageExpiry"),
             storageExpiry.isValid() ? storageExpiry.toString(Qt::ISODate) : QString()},
            {key("mode"), mode},
            {key("modeText"), modeText},
            {key("shiftOpen"), shiftOpen},
            {key("shiftNumber"), shiftNumber}};
}

ShtrihProbe ShtrihProbe::fromJson(const QJsonObject& json) {
    ShtrihProbe p;
    p.reached = json.value(key("reached")).toBool();
    p.error = json.value(key("error")).toString();
    p.emulated = json.value(key("emulated")).toBool();
    p.where = json.value(key("where")).toString();
    p.model = json.value(key("model")).toString();
    p.serialNumber = json.value(key("serialNumber")).toString();
    p.storageSerial = json.value(key("storageSerial")).toString();
    p.storageExpiry = QDate::fromString(json.value(key("storageExpiry")).toString(), Qt::ISODate);
    // A missing mode reads as -1, the same as a new probe, so an unknown mode is not shown as mode
    // 0.
    p.mode = json.value(key("mode")).toInt(-1);
    p.modeText = json.value(key("modeText")).toString();
    p.shiftOpen = json.value(key("shiftOpen")).toBool();
    p.shiftNumber = json.value(key("shiftNumber")).toInt();
    return p;
}

QString ShtrihProbe::text(int num, const QString& name) const {
    QString out = QStringLiteral("Касса № %1 \"%2\" (%3)\n").arg(num).arg(name, where);
    if (emulated) {
        out += QStringLiteral("  ") + kEmulatedRegistrar + u'\n';
    }
    // An unreached probe ends after the header and the emulator note with only the reason; none of
    // the device lines apply.
    if (!reached) {
        return out + QStringLiteral("  нет связи: %1\n").arg(error);
    }
    out += QStringLiteral("  модель: %1\n")
               .arg(model.isEmpty() ? QStringLiteral("неизвестна") : model);
    out += QStringLiteral("  заводской номер: %1\n").arg(serialNumber);
    out += QStringLiteral("  ФН: %1, действует до %2\n")
               .arg(storageSerial, storageExpiry.isValid() ? fmt::formatDate(storageExpiry)
                                                           : QStringLiteral("неизвестно"));
    out += QStringLiteral("  режим: %1 %2\n").arg(mode).arg(modeText);
    out += shiftOpen ? QStringLiteral("  смена: № %1 открыта\n").arg(shiftNumber)
                     : QStringLiteral("  смена: закрыта (последняя № %1)\n").arg(shiftNumber);
    return out;
}

ShtrihProbe probeShtrihRegistrar(ServerContext& ctx, int num) {
    ShtrihProbe probe;
    const std::optional<PosRecord> pos = findPos(ctx.sql(), num);
    if (!pos) {
        probe.error = QStringLiteral("кассы № %1 нет в списке").arg(num);
        return probe;
    }
    probe.emulated = pos->emulated;
    const std::optional<ShtrihLinkSettings> link = shtrihLinkOf(*pos);
    // The location is worked out before the type check so that even a refused record reports where
    // it is; a record with no link settings shows its COM port and the emulator note.
    probe.where = link ? link->where()
                       : QStringLiteral("COM%1, %2").arg(pos->COM_port).arg(kEmulatedRegistrar);
    if (pos->type_pos != 1) {
        probe.error = QStringLiteral("проверка связи - для касс Штрих-М; кассы Атол эмулируются");
        return probe;
    }
    if (!ctx.shtrih) {
        probe.error = QStringLiteral("Не зарегистрирован драйвер Штрих-М");
        return probe;
    }
    if (!opensWithConnect(*pos)) {
        probe.error = QStringLiteral("Касса Штрих-М открывается только через COM-порт");
        return probe;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    try {
        // reachShtrihQuietly fills probe.error when it fails; the probe then returns with reached
        // still false.
        if (!reachShtrihQuietly(ctx, *pos, &probe.error)) {
            return probe;
        }
        // Each value is taken only from a call that succeeded.
        p.password = ctx.adminPassword();
        if (const int rc = drv.GetECRStatus(); rc != 0) {
            probe.error = shtrihFailureText(drv, rc);
            drv.Disconnect();
            return probe;
        }
        probe.reached = true;
        probe.mode = p.ECRMode;
        probe.modeText = p.ECRModeDescription.trimmed();
        // Copied before FNGetStatus below, which writes the storage's serial number into the same
        // SerialNumber property.
        probe.serialNumber = p.SerialNumber.trimmed();
        // Only the router's wire backend can read the model name; any other driver, or a current
        // registrar that is not a device, leaves model empty unless the emulated case below sets
        // it.
        if (auto* router = dynamic_cast<ShtrihDriverRouter*>(&drv)) {
            if (WireShtrihDriver* wire = router->currentWire()) {
                probe.model = wire->readModel();
            }
        }
        if (probe.emulated) {
            probe.model = QStringLiteral("эмулятор Штрих-М");
        }
        p.password = ctx.adminPassword();
        // These three queries are optional: a failing one leaves its field at its default and does
        // not stop the probe.
        if (drv.FNGetStatus() == 0) {
            probe.storageSerial = p.SerialNumber.trimmed();
        }
        p.password = ctx.adminPassword();
        if (drv.FNGetExpirationTime() == 0) {
            probe.storageExpiry = p.Date;
        }
        p.password = ctx.adminPassword();
        if (drv.FNGetCurrentSessionParams() == 0) {
            probe.shiftOpen = p.SessionOpenedAt.isValid();
            probe.shiftNumber = p.SessionNumber;
        }
    } catch (const DriverError& e) {
        // A thrown error clears reached even after GetECRStatus succeeded, so text() shows only
        // the error rather than partial answers.
        probe.reached = false;
        probe.error = e.message();
    }
    drv.Disconnect();
    return probe;
}
