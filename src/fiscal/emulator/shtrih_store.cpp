/*
 * Keeps each emulated logical device in the store folder as a JSON state file, an archive file and
 * a tape file, all named by the logical device number. Loading, changing and creating go through a
 * shared DeviceCache, with a codec that turns state JSON into a ShtrihDevice and back. modify
 * gives a change the device and an empty tape list, then hands whatever was printed to the cache
 * as UTF-8 text fitted to the paper width. Device lists scan the state files and remember, for
 * each file, whether it describes the device its name claims. A file is read again only when its
 * inode, size or modification time changes.
 */
#include "fiscal/emulator/shtrih_store.h"

#include "fiscal/emulator/device_cache.h"
#include "fiscal/emulator/paper.h"
#include "fiscal/emulator/shtrih_tape.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <mutex>
#include <sys/stat.h>

namespace shtrih_emu {

namespace {

using Cache = emu_store::DeviceCache<ShtrihDevice>;

// An empty object is refused with its own error before parsing. The encoder returns what stateText
// produces from the device and its JSON parts.
const emu_store::DeviceCodec<ShtrihDevice>& codec() {
    static const emu_store::DeviceCodec<ShtrihDevice> kCodec{
        [](const QJsonObject& json, QString* error) -> std::optional<ShtrihDevice> {
            if (json.isEmpty()) {
                if (error)
                    *error = QStringLiteral("the state is empty");
                return std::nullopt;
            }
            return ShtrihDevice::fromJson(json, error);
        },
        [](const ShtrihDevice& device, emu_store::JsonParts& parts) {
            return device.stateText(parts);
        }};
    return kCodec;
}

// What a device list needs of a state file, kept while the file is the same version: a
// Connect looks up the device on its port without reading every state file again.
struct ListedFile {
    ino_t inode = 0;
    qint64 size = 0;
    qint64 mtimeNs = 0;
    std::optional<ShtrihDeviceInfo> info;
};

// Milliseconds a listing waits for the device's lock before reading anyway.
constexpr int kListLockMs = 20;

std::optional<ShtrihDeviceInfo> listedDevice(const QString& path, int ld) {
    // One cache for the process, keyed by state-file path. The mutex stays held through the file
    // read below, so when listings race on a changed file, only the first one reads it.
    static std::mutex mutex;
    static std::map<QString, ListedFile> files;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Modification time in nanoseconds, so two saves within the same second still differ.
    const qint64 mtime = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    std::lock_guard guard(mutex);
    ListedFile& listed = files[path];
    // A match returns the remembered answer without opening the file, even when that answer is
    // empty.
    if (listed.inode == st.st_ino && listed.size == st.st_size && listed.mtimeNs == mtime)
        return listed.info;
    // Cleared first, so a read or parse failure leaves no stale answer behind.
    listed = {};
    // Under the device's lock when it can be had at once: the file replaced by a save is
    // written over by the next one. A holder keeps it for a moment only, unless it is this
    // very thread in the middle of a change (the tool checking a port), which writes nothing
    // while it looks.
    StateFile file(path);
    // The lock result is not checked: after the wait, the version and bytes are read either way,
    // and the lock is released before parsing.
    file.lock(kListLockMs, nullptr);
    const StateFile::Version version = file.version();
    const std::optional<QByteArray> bytes = version.exists ? file.read(nullptr) : std::nullopt;
    file.unlock();
    if (!bytes)
        return std::nullopt;
    QJsonParseError parseError;
    const QJsonObject json = QJsonDocument::fromJson(*bytes, &parseError).object();
    if (parseError.error != QJsonParseError::NoError)
        return std::nullopt; // not remembered: read again next time
    // Remembers the version read under the lock rather than the earlier stat, so a file that
    // changed in between is read again next time.
    listed = {version.inode, version.size, version.mtimeNs, std::nullopt};
    // The file must name the same ld as its file name; its name and comPort are taken as stored.
    if (json.value(QStringLiteral("ld")).toInt() == ld) {
        listed.info = ShtrihDeviceInfo{ld, json.value(QStringLiteral("name")).toString(),
                                       json.value(QStringLiteral("comPort")).toInt()};
    }
    return listed.info;
}

} // namespace

ShtrihStore::ShtrihStore(QString dir)
    : m_dir(std::move(dir)) {}

// Creates the folder, then proves it writable by committing a small file through QSaveFile and
// removing it. Either failure fills error, when one is given, and returns false.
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

QString ShtrihStore::archivePath(int ld) const {
    return QDir(m_dir).filePath(QStringLiteral("shtrih-%1.archive").arg(ld));
}

emu_store::DevicePaths ShtrihStore::paths(int ld) const {
    return {statePath(ld), archivePath(ld), tapePath(ld)};
}

QString ShtrihStore::tapePath(int ld) const {
    return QDir(m_dir).filePath(QStringLiteral("shtrih-%1.tape").arg(ld));
}

QList<ShtrihDeviceInfo> ShtrihStore::devices() const {
    // Only shtrih-<digits>.json files count. The glob narrows the listing, and the anchored
    // pattern drops any other names the glob lets through.
    static const QRegularExpression kName(QStringLiteral("^shtrih-(\\d+)\\.json$"));
    QList<ShtrihDeviceInfo> result;
    const QStringList names = QDir(m_dir).entryList({QStringLiteral("shtrih-*.json")}, QDir::Files);
    for (const QString& fileName : names) {
        const QRegularExpressionMatch match = kName.match(fileName);
        if (!match.hasMatch())
            continue;
        if (const std::optional<ShtrihDeviceInfo> info =
                listedDevice(QDir(m_dir).filePath(fileName), match.captured(1).toInt()))
            result.append(*info);
    }
    // Sorted by ld, so deviceOnPort returns the lowest ld on a shared port.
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

// Found through the listing, so a state file that fails to parse or names another ld is not
// reported.
std::optional<ShtrihDeviceInfo> ShtrihStore::device(int ld) const {
    for (const ShtrihDeviceInfo& info : devices()) {
        if (info.ld == ld)
            return info;
    }
    return std::nullopt;
}

std::optional<ShtrihDevice> ShtrihStore::load(int ld, QString* error) const {
    emu_store::Outcome outcome = emu_store::Outcome::Done;
    std::optional<ShtrihDevice> device =
        Cache::instance().load(paths(ld), codec(), &outcome, error);
    // When there is no device, the cache's error text is replaced by a message naming the ld.
    if (outcome == emu_store::Outcome::NoDevice && error)
        *error = QStringLiteral("no logical device %1").arg(ld);
    return device;
}

ShtrihStore::Outcome
ShtrihStore::modify(int ld, const std::function<bool(ShtrihDevice&, QStringList&)>& change,
                    QString* error) {
    QString innerError;
    const emu_store::Outcome outcome = Cache::instance().modify(
        paths(ld), codec(),
        [&](ShtrihDevice& device, QByteArray& tapeBytes) {
            // Each change starts with an empty tape. If nothing is printed, tapeBytes is left
            // untouched.
            QStringList tape;
            const bool keep = change(device, tape);
            if (!tape.isEmpty())
                tapeBytes = (fitToPaper(tape, tape::lineWidth(device)).join(QLatin1Char('\n')) +
                             QLatin1Char('\n'))
                                .toUtf8();
            // The change's answer is passed back to the cache unchanged.
            return keep;
        },
        &innerError);
    switch (outcome) {
    case emu_store::Outcome::Done:
        return Outcome::Done;
    case emu_store::Outcome::NoDevice:
        if (error)
            *error = QStringLiteral("no logical device %1").arg(ld);
        return Outcome::NoDevice;
    case emu_store::Outcome::Failed:
        break;
    }
    // A failure passes the cache's error text through.
    if (error)
        *error = innerError;
    return Outcome::Failed;
}

bool ShtrihStore::create(const ShtrihDevice& device, QString* error) {
    QString innerError;
    if (Cache::instance().create(paths(device.ld), codec(), device, &innerError))
        return true;
    if (error)
        *error = QFile::exists(statePath(device.ld))
                     ? QStringLiteral("logical device %1 exists already").arg(device.ld)
                     : innerError;
    return false;
}

void ShtrihStore::ensureDefault() {
    // Acts only when no device is listed: logical device 1 is then created under its default name,
    // and any error is dropped.
    if (!devices().isEmpty())
        return;
    create(ShtrihDevice::fresh(1, defaultName(1), 1), nullptr);
}

QString ShtrihStore::tape(int ld) const {
    QFile file(tapePath(ld));
    // A missing or unreadable tape file reads as an empty string.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

bool ShtrihStore::clearTape(int ld, QString* error) {
    // Removes the tape file from inside modify, so the removal happens while the cache holds the
    // device. The result is true only when modify reports Done.
    return modify(
               ld,
               [&](ShtrihDevice&, QStringList&) {
                   QFile::remove(tapePath(ld));
                   return false;
               },
               error) == Outcome::Done;
}

} // namespace shtrih_emu
