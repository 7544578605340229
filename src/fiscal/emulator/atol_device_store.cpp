/*
 * Maps a registrar address (ip and port) to its state, archive and tape files in the registrars
 * folder, and sends every read, change and creation of a device through the process-wide
 * DeviceCache. The codec reads a state from JSON and writes only stateJson(), so the archive is
 * never put back into the state file. withDevice and loadDevice check that the state file exists
 * before touching the cache. deviceAddresses reads the state files directly, without any device's
 * lock.
 */
#include "fiscal/emulator/atol_device_store.h"

#include "fiscal/emulator/device_cache.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <algorithm>

namespace atol_emu {

namespace {

using Cache = emu_store::DeviceCache<AtolDeviceState>;

QString baseName(const QString& ip, int port) {
    return u"atol-%1-%2"_qs.arg(ip).arg(port);
}

emu_store::DevicePaths paths(const QString& registrarsDir, const QString& ip, int port) {
    // State file, archive file and tape file, in that order.
    return {stateFilePath(registrarsDir, ip, port),
            QDir(registrarsDir).filePath(baseName(ip, port) + u".archive"_qs),
            tapeFilePath(registrarsDir, ip, port)};
}

const emu_store::DeviceCodec<AtolDeviceState>& codec() {
    static const emu_store::DeviceCodec<AtolDeviceState> kCodec{
        [](const QJsonObject& json, QString* error) -> std::optional<AtolDeviceState> {
            // An empty object is refused with a reason, rather than read into a default state with
            // no address.
            if (json.isEmpty()) {
                if (error) {
                    *error = u"the state is empty"_qs;
                }
                return std::nullopt;
            }
            return AtolDeviceState::fromJson(json);
        },
        [](const AtolDeviceState& state, emu_store::JsonParts&) {
            // The JsonParts argument is ignored; the written bytes are the compact stateJson(),
            // without the archive.
            return emu_store::compactJson(state.stateJson());
        }};
    return kCodec;
}

} // namespace

QString canonicalIp(const QString& text) {
    QHostAddress address;
    const QString trimmed = text.trimmed();
    // QHostAddress also takes "1.2" or a bare number as IPv4; a registrar address is dotted.
    if (trimmed.count(u'.') != 3 || !address.setAddress(trimmed) ||
        address.protocol() != QAbstractSocket::IPv4Protocol) {
        // An empty result is how callers tell that the address is not valid.
        return {};
    }
    return address.toString();
}

bool validPort(int port) {
    // Valid ports are 1 to 65535; 0 and negative values are refused.
    return port > 0 && port <= 65535;
}

QString stateFilePath(const QString& registrarsDir, const QString& ip, int port) {
    return QDir(registrarsDir).filePath(baseName(ip, port) + u".json"_qs);
}

QString tapeFilePath(const QString& registrarsDir, const QString& ip, int port) {
    return QDir(registrarsDir).filePath(baseName(ip, port) + u".tape"_qs);
}

bool deviceExists(const QString& registrarsDir, const QString& ip, int port) {
    return QFile::exists(stateFilePath(registrarsDir, ip, port));
}

QList<DeviceAddress> deviceAddresses(const QString& registrarsDir) {
    QList<DeviceAddress> result;
    const QStringList names =
        QDir(registrarsDir).entryList({u"atol-*.json"_qs}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // A state file is replaced whole, never written in place: it reads whole without the
        // device's lock.
        const std::optional<QByteArray> bytes =
            StateFile(QDir(registrarsDir).filePath(name)).read(nullptr);
        // An unreadable file is skipped silently, since read(nullptr) asks for no reason.
        if (!bytes) {
            continue;
        }
        const AtolDeviceState state =
            AtolDeviceState::fromJson(QJsonDocument::fromJson(*bytes).object());
        // A file counts only when its own ip and port rebuild exactly its own name. A renamed or
        // copied file, or one whose state has no ip, is left out, so every listed address is one
        // that withDevice will find.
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
    // Checking first keeps the cache, and any lock files it makes, away from addresses that have
    // no state file.
    if (!deviceExists(registrarsDir, ip, port)) {
        return Access::NoDevice; // and no lock file for an address without a device
    }
    const emu_store::Outcome outcome = Cache::instance().modify(
        paths(registrarsDir, ip, port), codec(),
        [&](AtolDeviceState& state, QByteArray& tapeBytes) {
            // The tape starts empty on each call, so tapeBytes holds only the text this step
            // appended.
            QString tape;
            step(state, tape);
            tapeBytes = tape.toUtf8();
            return true; // saved when the step changed the device
        },
        error);
    // Each cache outcome maps to the Access of the same name. Failed falls through to the return
    // after the switch.
    switch (outcome) {
    case emu_store::Outcome::Done:
        return Access::Done;
    case emu_store::Outcome::NoDevice:
        return Access::NoDevice;
    case emu_store::Outcome::Failed:
        break;
    }
    return Access::Failed;
}

std::optional<AtolDeviceState> loadDevice(const QString& registrarsDir, const QString& ip, int port,
                                          QString* error) {
    if (!deviceExists(registrarsDir, ip, port)) {
        return std::nullopt;
    }
    emu_store::Outcome outcome = emu_store::Outcome::Done;
    return Cache::instance().load(paths(registrarsDir, ip, port), codec(), &outcome, error);
}

bool createDevice(const QString& registrarsDir, const AtolDeviceState& state, QString* error) {
    // Paths come from the state's own ip and port, so the new files sit where deviceExists and
    // withDevice look for them.
    return Cache::instance().create(paths(registrarsDir, state.ip, state.port), codec(), state,
                                    error);
}

} // namespace atol_emu
