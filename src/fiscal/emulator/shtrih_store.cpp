#include "fiscal/emulator/shtrih_store.h"

#include "fiscal/emulator/json_state_file.h"
#include "fiscal/emulator/paper.h"
#include "fiscal/emulator/shtrih_tape.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace shtrih_emu {

ShtrihStore::ShtrihStore(QString dir)
    : m_dir(std::move(dir)) {}

bool ShtrihStore::prepare(const QString& dir, QString* error) {
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = QStringLiteral("cannot create the registrars folder %1").arg(dir);
        return false;
    }
    QSaveFile probe(QDir(dir).filePath(QStringLiteral(".write-test")));
    if (!probe.open(QIODevice::WriteOnly) || probe.write("ok") != 2 || !probe.commit()) {
        if (error)
            *error = QStringLiteral("cannot write into the registrars folder %1").arg(dir);
        return false;
    }
    QFile::remove(QDir(dir).filePath(QStringLiteral(".write-test")));
    return true;
}

QString ShtrihStore::defaultName(int ld) {
    return QStringLiteral("Штрих-М %1").arg(ld);
}

QString ShtrihStore::statePath(int ld) const {
    return QDir(m_dir).filePath(QStringLiteral("shtrih-%1.json").arg(ld));
}

QString ShtrihStore::tapePath(int ld) const {
    return QDir(m_dir).filePath(QStringLiteral("shtrih-%1.tape").arg(ld));
}

QList<ShtrihDeviceInfo> ShtrihStore::devices() const {
    static const QRegularExpression kName(QStringLiteral("^shtrih-(\\d+)\\.json$"));
    QList<ShtrihDeviceInfo> result;
    const QStringList names = QDir(m_dir).entryList({QStringLiteral("shtrih-*.json")}, QDir::Files);
    for (const QString& fileName : names) {
        const QRegularExpressionMatch match = kName.match(fileName);
        if (!match.hasMatch())
            continue;
        // Saves replace the file atomically, so a read without the lock sees a whole state.
        const std::optional<QJsonObject> json =
            JsonStateFile::readFile(QDir(m_dir).filePath(fileName), nullptr);
        if (!json || json->value(QStringLiteral("ld")).toInt() != match.captured(1).toInt())
            continue;
        result.append({json->value(QStringLiteral("ld")).toInt(),
                       json->value(QStringLiteral("name")).toString(),
                       json->value(QStringLiteral("comPort")).toInt()});
    }
    std::sort(result.begin(), result.end(),
              [](const ShtrihDeviceInfo& a, const ShtrihDeviceInfo& b) { return a.ld < b.ld; });
    return result;
}

std::optional<ShtrihDeviceInfo> ShtrihStore::deviceOnPort(int comPort) const {
    for (const ShtrihDeviceInfo& info : devices()) {
        if (info.comPort == comPort)
            return info;
    }
    return std::nullopt;
}

std::optional<ShtrihDeviceInfo> ShtrihStore::device(int ld) const {
    for (const ShtrihDeviceInfo& info : devices()) {
        if (info.ld == ld)
            return info;
    }
    return std::nullopt;
}

std::optional<ShtrihDevice> ShtrihStore::load(int ld, QString* error) const {
    const std::optional<QJsonObject> json = JsonStateFile(statePath(ld)).load(error);
    if (!json)
        return std::nullopt;
    if (json->isEmpty()) {
        if (error)
            *error = QStringLiteral("no logical device %1").arg(ld);
        return std::nullopt;
    }
    return ShtrihDevice::fromJson(*json, error);
}

ShtrihStore::Outcome
ShtrihStore::modify(int ld, const std::function<bool(ShtrihDevice&, QStringList&)>& change,
                    QString* error) {
    Outcome outcome = Outcome::Done;
    QString innerError;
    const bool ok =
        JsonStateFile(statePath(ld))
            .updateWithTape(
                [&](QJsonObject& json, QString& tapeText) {
                    if (json.isEmpty()) {
                        outcome = Outcome::NoDevice;
                        return false;
                    }
                    std::optional<ShtrihDevice> device = ShtrihDevice::fromJson(json, &innerError);
                    if (!device) {
                        outcome = Outcome::Failed;
                        return false;
                    }
                    QStringList tape;
                    const bool changed = change(*device, tape);
                    if (!tape.isEmpty())
                        tapeText =
                            fitToPaper(tape, tape::lineWidth(*device)).join(QLatin1Char('\n')) +
                            QLatin1Char('\n');
                    if (changed)
                        json = device->toJson();
                    return changed;
                },
                tapePath(ld), &innerError);
    if (!ok)
        outcome = Outcome::Failed;
    if (outcome != Outcome::Done && error)
        *error = outcome == Outcome::NoDevice ? QStringLiteral("no logical device %1").arg(ld)
                                              : innerError;
    return outcome;
}

bool ShtrihStore::create(const ShtrihDevice& device, QString* error) {
    bool exists = false;
    const bool ok = JsonStateFile(statePath(device.ld))
                        .update(
                            [&](QJsonObject& json) {
                                if (!json.isEmpty()) {
                                    exists = true;
                                    return false;
                                }
                                json = device.toJson();
                                return true;
                            },
                            error);
    if (ok && exists && error)
        *error = QStringLiteral("logical device %1 exists already").arg(device.ld);
    return ok && !exists;
}

void ShtrihStore::ensureDefault() {
    if (!devices().isEmpty())
        return;
    create(ShtrihDevice::fresh(1, defaultName(1), 1), nullptr);
}

QString ShtrihStore::tape(int ld) const {
    QFile file(tapePath(ld));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool ShtrihStore::clearTape(int ld, QString* error) {
    return modify(
               ld,
               [&](ShtrihDevice&, QStringList&) {
                   QFile::remove(tapePath(ld));
                   return false;
               },
               error) == Outcome::Done;
}

} // namespace shtrih_emu
