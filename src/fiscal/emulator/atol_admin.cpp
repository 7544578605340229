/*
 * Carries out the admin operations on emulated ATOL devices. It checks addresses and ports, builds
 * the state of a new device and reports status with fields derived at device time. It also reads
 * the tape file and changes state. setState runs inside withDevice: clear-tape acts on the tape
 * file, and every other key goes through applyKey on a copy of the state. The copy is assigned
 * back only when the key is accepted, so a rejected key leaves the state untouched.
 */
#include "fiscal/emulator/atol_admin.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "fiscal/emulator/atol_constants.h"
#include "fiscal/emulator/atol_device_store.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

namespace atol_emu {

namespace {

// The driver methods that talk to the device, the ones a fault at one call can hit.
constexpr const char16_t* kDeviceMethods[] = {u"open",
                                              u"close",
                                              u"beep",
                                              u"queryData",
                                              u"operatorLogin",
                                              u"openShift",
                                              u"openReceipt",
                                              u"registration",
                                              u"payment",
                                              u"closeReceipt",
                                              u"checkDocumentClosed",
                                              u"continuePrint",
                                              u"cancelReceipt",
                                              u"report",
                                              u"fnQueryData"};

// The fault keys: when the fault hits the call and what it does.
struct FaultKey {
    const char16_t* key;
    const char16_t* when;
    const char16_t* effect;
};
// Searched in order by applyKey. A key not found here falls through to the keys after the loop.
constexpr FaultKey kFaultKeys[] = {
    {u"raise", u"before", u"raise"},    {u"raise-after", u"after", u"raise"},
    {u"fail-after", u"after", u"fail"}, {u"die", u"before", u"die"},
    {u"die-after", u"after", u"die"},
};

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

QString addressText(const QString& ip, int port) {
    // Formats an address as "ip:port" for messages.
    return u"%1:%2"_qs.arg(ip).arg(port);
}

QString shiftStateName(int state) {
    // Any state other than opened or expired is reported as "closed".
    switch (state) {
    case atol_const::kShiftOpened:
        return u"opened"_qs;
    case atol_const::kShiftExpired:
        return u"expired"_qs;
    default:
        return u"closed"_qs;
    }
}

AtolDeviceState freshDevice(const QString& ip, int port) {
    AtolDeviceState state;
    state.ip = ip;
    state.port = port;
    state.modelName = u"АТОЛ 30Ф"_qs;
    const quint64 seed = QHostAddress(ip).toIPv4Address() + static_cast<quint64>(port);
    state.serialNumber = u"00106"_qs + QString::number(seed % 1000000000).rightJustified(9, u'0');
    state.fnSerial = u"9999078900"_qs + QString::number(seed % 1000000).rightJustified(6, u'0');
    return state;
}

// A value that does not parse, or is negative, gives nullopt.
std::optional<int> countValue(const QString& value) {
    const std::optional<int> n = fmt::parseInt(value);
    return n && *n >= 0 ? n : std::nullopt;
}

// Applies one key to the state; false with a reason when the key or value is not accepted.
bool applyKey(AtolDeviceState& state, const QString& key, const QString& value, QString* error) {
    // Values are trimmed here; the caller has already trimmed and lowercased the key.
    const QString v = value.trimmed();
    if (key == u"paper") {
        if (v != u"in" && v != u"out") {
            setError(error, u"paper takes in or out"_qs);
            return false;
        }
        state.paperPresent = v == u"in";
        return true;
    }
    if (key == u"shift-opened-at") {
        const QDateTime at = atolParseTime(v);
        if (!at.isValid()) {
            setError(error, u"shift-opened-at takes an ISO date and time"_qs);
            return false;
        }
        // The start time can be set only while a shift is open.
        if (!state.shiftOpen) {
            setError(error, u"the shift is closed"_qs);
            return false;
        }
        state.shiftOpenedAt = at;
        return true;
    }
    if (key == u"device-time") {
        const std::optional<int> ms = countValue(v);
        // The accepted range is 0 to kMaxDeviceTimeMs inclusive.
        if (!ms || *ms > fiscal_emu::PrintTime::kMaxDeviceTimeMs) {
            setError(error, u"device-time takes milliseconds, 0 to %1"_qs.arg(
                                fiscal_emu::PrintTime::kMaxDeviceTimeMs));
            return false;
        }
        state.printTime.deviceTimeMs = *ms;
        return true;
    }
    if (key == u"clock-offset") {
        // The offset may be negative, which puts the device clock behind the host clock.
        const std::optional<qint64> seconds = fmt::parseInt64(v);
        if (!seconds) {
            setError(error, u"clock-offset takes a number of seconds"_qs);
            return false;
        }
        state.clockOffsetSeconds = *seconds;
        return true;
    }
    if (key == u"clock") {
        const QDateTime at = atolParseTime(v);
        if (!at.isValid()) {
            setError(error, u"clock takes an ISO date and time"_qs);
            return false;
        }
        // The offset is taken from the host's local time now. For example, a host time of 12:00
        // and a clock value of 12:05 store 300.
        state.clockOffsetSeconds = nowLocal().secsTo(at);
        return true;
    }
    if (key == u"close-fails" || key == u"check-closed-failures") {
        const std::optional<int> n = countValue(v);
        if (!n) {
            setError(error, key + u" takes a count of 0 or more"_qs);
            return false;
        }
        (key == u"close-fails" ? state.closeFails : state.checkClosedFailures) = *n;
        return true;
    }
    for (const FaultKey& fault : kFaultKeys) {
        if (key != QStringView(fault.key)) {
            continue;
        }
        for (const char16_t* method : kDeviceMethods) {
            const QString name = QString::fromUtf16(method);
            if (v.compare(name, Qt::CaseInsensitive) == 0) {
                // Each call appends a fault, so repeating a key queues several.
                state.faults.append(
                    {name, QString::fromUtf16(fault.when), QString::fromUtf16(fault.effect)});
                return true;
            }
        }
        setError(error, key + u" takes a driver method name, not "_qs + v);
        return false;
    }
    if (key == u"user-password") {
        if (v.isEmpty()) {
            setError(error, u"user-password takes a password"_qs);
            return false;
        }
        state.userPassword = v;
        return true;
    }
    if (key == u"clear-faults") {
        // Clears only the fault counters and the queued faults; paper, clock and shift are left as
        // they are.
        state.closeFails = 0;
        state.checkClosedFailures = 0;
        state.faults.clear();
        return true;
    }
    setError(error, u"unknown key "_qs + key);
    return false;
}

} // namespace

QJsonArray listDevices(const QString& registrarsDir) {
    QJsonArray result;
    for (const DeviceAddress& address : deviceAddresses(registrarsDir)) {
        // A device whose state fails to load is still listed, with an empty serial number.
        const auto state = loadDevice(registrarsDir, address.ip, address.port, nullptr);
        result.append(QJsonObject{{u"ip"_qs, address.ip},
                                  {u"port"_qs, address.port},
                                  {u"serialNumber"_qs, state ? state->serialNumber : QString()}});
    }
    return result;
}

bool addDevice(const QString& registrarsDir, const QString& ip, int port, QString* error) {
    // An empty result means the text is not an IPv4 address.
    const QString canonical = canonicalIp(ip);
    if (canonical.isEmpty()) {
        setError(error, u"not an IPv4 address: "_qs + ip);
        return false;
    }
    if (!validPort(port)) {
        setError(error, u"port %1 is outside 1-65535"_qs.arg(port));
        return false;
    }
    if (!QDir().mkpath(registrarsDir)) {
        setError(error, u"cannot create the registrars folder "_qs + registrarsDir);
        return false;
    }
    // If creation fails, the "exists already" message replaces the error only when the device is
    // there afterwards. Otherwise createDevice's own reason stays.
    if (createDevice(registrarsDir, freshDevice(canonical, port), error)) {
        return true;
    }
    if (deviceExists(registrarsDir, canonical, port)) {
        setError(error, u"ATOL device %1 exists already"_qs.arg(addressText(canonical, port)));
    }
    return false;
}

std::optional<QJsonObject> status(const QString& registrarsDir, const QString& ip, int port) {
    const QString canonical = canonicalIp(ip);
    if (canonical.isEmpty()) {
        return std::nullopt;
    }
    const auto state = loadDevice(registrarsDir, canonical, port, nullptr);
    if (!state) {
        return std::nullopt;
    }
    // The shift state and device time are both computed at device time, the host clock plus the
    // offset.
    const QDateTime now = state->deviceNow();
    QJsonObject result = state->toJson();
    result.insert(u"shiftState"_qs, shiftStateName(state->shiftState(now)));
    result.insert(u"deviceTime"_qs, atolTimeText(now));
    result.insert(u"pendingPrint"_qs, static_cast<int>(state->pendingPrint.size()));
    result.insert(u"printing"_qs, state->printTime.printing());
    return result;
}

QString tapeText(const QString& registrarsDir, const QString& ip, int port) {
    const QString canonical = canonicalIp(ip);
    if (canonical.isEmpty()) {
        return {};
    }
    // A missing or unreadable tape file gives an empty string, just as a bad address does.
    QFile file(tapeFilePath(registrarsDir, canonical, port));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

bool setState(const QString& registrarsDir, const QString& ip, int port, const QString& key,
              const QString& value, QString* error) {
    const QString canonical = canonicalIp(ip);
    if (canonical.isEmpty()) {
        setError(error, u"not an IPv4 address: "_qs + ip);
        return false;
    }
    // The key is normalized, so "Paper" and " paper " both match.
    const QString k = key.trimmed().toLower();
    bool accepted = true;
    QString reason;
    const Access access = withDevice(
        registrarsDir, canonical, port,
        [&](AtolDeviceState& state, QString&) {
            // clear-tape works on the tape file under the device lock and leaves the state
            // unchanged. A tape file that does not exist counts as emptied.
            if (k == u"clear-tape") {
                QFile tape(tapeFilePath(registrarsDir, canonical, port));
                accepted = !tape.exists() || tape.resize(0);
                if (!accepted) {
                    reason = u"cannot empty the tape: "_qs + tape.errorString();
                }
                return;
            }
            // The key is applied to a copy so that a rejected key changes nothing.
            AtolDeviceState changed = state;
            accepted = applyKey(changed, k, value, &reason);
            if (accepted) {
                state = changed;
            }
        },
        error);
    switch (access) {
    // For a missing device, this message replaces whatever withDevice wrote. For Failed,
    // withDevice's error is kept.
    case Access::NoDevice:
        setError(error, u"no ATOL device "_qs + addressText(canonical, port));
        return false;
    case Access::Failed:
        return false;
    case Access::Done:
        break;
    }
    // A rejection inside the lambda is reported only after withDevice has returned.
    if (!accepted) {
        setError(error, reason);
    }
    return accepted;
}

} // namespace atol_emu
