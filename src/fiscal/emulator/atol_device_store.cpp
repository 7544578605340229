#include "fiscal/emulator/atol_device_store.h"

#include "fiscal/emulator/json_state_file.h"

#include <QDir>
#include <QHostAddress>
#include <algorithm>

namespace atol_emu {

namespace {

QString baseName(const QString& ip, int port) {
    return u"atol-%1-%2"_qs.arg(ip).arg(port);
}

} // namespace

QString canonicalIp(const QString& text) {
    QHostAddress address;
    const QString trimmed = text.trimmed();
    // QHostAddress also takes "1.2" or a bare number as IPv4; a registrar address is dotted.
    if (trimmed.count(u'.') != 3 || !address.setAddress(trimmed) ||
        address.protocol() != QAbstractSocket::IPv4Protocol) {
        return {};
    }
    return address.toString();
}

bool validPort(int port) {
    return port > 0 && port <= 65535;
}

QString stateFilePath(const QString& registrarsDir, const QString& ip, int port) {
    return QDir(registrarsDir).filePath(baseName(ip, port) + u".json"_qs);
}

QString tapeFilePath(const QString& registrarsDir, const QString& ip, int port) {
    return QDir(registrarsDir).filePath(baseName(ip, port) + u".tape"_qs);
}

bool deviceExists(const QString& registrarsDir, const QString& ip, int port) {
    return JsonStateFile(stateFilePath(registrarsDir, ip, port)).exists();
}

QList<DeviceAddress> deviceAddresses(const QString& registrarsDir) {
    QList<DeviceAddress> result;
    const QStringList names =
        QDir(registrarsDir).entryList({u"atol-*.json"_qs}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const auto object = JsonStateFile(QDir(registrarsDir).filePath(name)).load();
        if (!object) {
            continue;
        }
        const AtolDeviceState state = AtolDeviceState::fromJson(*object);
        if (!state.ip.isEmpty() && stateFilePath(registrarsDir, state.ip, state.port) ==
                                       QDir(registrarsDir).filePath(name)) {
            result.append({state.ip, state.port});
        }
    }
    std::sort(result.begin(), result.end(), [](const DeviceAddress& a, const DeviceAddress& b) {
        const quint32 ia = QHostAddress(a.ip).toIPv4Address();
        const quint32 ib = QHostAddress(b.ip).toIPv4Address();
        return ia != ib ? ia < ib : a.port < b.port;
    });
    return result;
}

Access withDevice(const QString& registrarsDir, const QString& ip, int port,
                  const std::function<void(AtolDeviceState& state, QString& tape)>& step,
                  QString* error) {
    JsonStateFile file(stateFilePath(registrarsDir, ip, port));
    if (!file.exists()) {
        return Access::NoDevice;
    }
    bool missing = false;
    const bool ok = file.updateWithTape(
        [&](QJsonObject& object, QString& tape) {
            if (object.isEmpty()) {
                missing = true; // removed between the check and the lock
                return false;
            }
            AtolDeviceState state = AtolDeviceState::fromJson(object);
            step(state, tape);
            const QJsonObject changed = state.toJson();
            if (changed == object) {
                return false;
            }
            object = changed;
            return true;
        },
        tapeFilePath(registrarsDir, ip, port), error);
    if (missing) {
        return Access::NoDevice;
    }
    return ok ? Access::Done : Access::Failed;
}

std::optional<AtolDeviceState> loadDevice(const QString& registrarsDir, const QString& ip, int port,
                                          QString* error) {
    JsonStateFile file(stateFilePath(registrarsDir, ip, port));
    if (!file.exists()) {
        return std::nullopt;
    }
    const auto object = file.load(error);
    if (!object || object->isEmpty()) {
        return std::nullopt;
    }
    return AtolDeviceState::fromJson(*object);
}

} // namespace atol_emu
