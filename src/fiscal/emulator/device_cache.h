#pragma once

#include "fiscal/emulator/archive_file.h"
#include "fiscal/emulator/json_text.h"
#include "fiscal/emulator/state_file.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

// Emulated devices kept in memory between driver calls, for both makes. A device lives in three
// files: its state (small JSON, replaced whole), its fiscal storage's archive (appended) and
// its paper tape (appended). The server and the tamblo-registrar tool work on the same files,
// so every access holds the device's lock; the copy in memory is used as long as the state
// file is the version it was read from (StateFile::Version), so a change made by the tool
// reaches a running server at its next call, and a call costs no reading or parsing.
//
// A change is written at once (a killed process loses nothing), and synced to disk only when
// the fiscal storage signed a document; the archive is synced before the state that counts
// its documents. All or nothing: the tape first, then the archive, then the state; when a
// later write fails, the earlier ones are taken back and the copy in memory is left as it was.
//
// Device is the make's state type: a member `documentNumber` (the storage's last document),
// a member `fiscalDocuments` (its archive, a list of records with toJson/fromJson), and
// operator==. The codec turns its other fields into the state file's JSON and back.
// One cache per process and make (instance()); any thread.
namespace emu_store {

struct DevicePaths {
    QString state;
    QString archive;
    QString tape; // empty: the device prints nothing
};

template <typename Device> struct DeviceCodec {
    // The device from its state file's object (archive not included); nullopt with a reason.
    std::function<std::optional<Device>(const QJsonObject& state, QString* error)> fromState;
    // The state file's text: everything but the archive. Parts unchanged since the device's
    // last save keep their text (JsonParts).
    std::function<QByteArray(const Device&, JsonParts&)> toState;
};

enum class Outcome { Done, NoDevice, Failed };

// Long enough for the other process to finish one call, short enough that a stuck holder
// shows up as an error rather than a hang.
constexpr int kLockTimeoutMs = 10000;

inline const QString kArchiveKey = QStringLiteral("fiscalDocuments");

template <typename Device> class DeviceCache {
public:
    using Record = typename decltype(Device::fiscalDocuments)::value_type;
    // change: edits the device and may give bytes for the tape; returns whether to keep the
    // edit (it is saved only when the device differs afterwards).
    using Change = std::function<bool(Device&, QByteArray& tape)>;

    static DeviceCache& instance() {
        static DeviceCache cache;
        return cache;
    }

    Outcome modify(const DevicePaths& paths, const DeviceCodec<Device>& codec, const Change& change,
                   QString* error) {
        Entry& e = entry(paths);
        std::lock_guard guard(e.mutex);
        Locked locked(e.file);
        if (!locked.take(error))
            return Outcome::Failed;
        const Outcome fresh = refresh(e, codec, error);
        if (fresh != Outcome::Done)
            return fresh;

        Device work = *e.device;
        QByteArray tape;
        const bool keep = change(work, tape);
        qint64 tapeSize = -1;
        if (!tape.isEmpty() && !paths.tape.isEmpty() &&
            !appendToFile(paths.tape, tape, false, &tapeSize, error))
            return Outcome::Failed;
        if (!keep || work == *e.device)
            return Outcome::Done;
        if (!save(e, codec, work, error)) {
            if (tapeSize >= 0)
                truncateTo(paths.tape, tapeSize);
            return Outcome::Failed;
        }
        e.device = std::move(work);
        return Outcome::Done;
    }

    std::optional<Device> load(const DevicePaths& paths, const DeviceCodec<Device>& codec,
                               Outcome* outcome, QString* error) {
        Entry& e = entry(paths);
        std::lock_guard guard(e.mutex);
        Locked locked(e.file);
        if (!locked.take(error)) {
            *outcome = Outcome::Failed;
            return std::nullopt;
        }
        *outcome = refresh(e, codec, error);
        if (*outcome != Outcome::Done)
            return std::nullopt;
        return e.device;
    }

    // Writes a new device; NoDevice's opposite: false with a reason when one exists already.
    bool create(const DevicePaths& paths, const DeviceCodec<Device>& codec, const Device& device,
                QString* error) {
        Entry& e = entry(paths);
        std::lock_guard guard(e.mutex);
        Locked locked(e.file);
        if (!locked.take(error))
            return false;
        if (e.file.version().exists) {
            if (error)
                *error = QStringLiteral("%1 exists already").arg(paths.state);
            return false;
        }
        e.device.reset();
        e.archived.clear();
        e.migrated = false;
        e.archive = std::make_unique<ArchiveFile>(paths.archive);
        if (e.archive->exists()) // left by a device removed by hand: a new storage starts empty
            truncateTo(paths.archive, 0);
        Device empty = device;
        empty.fiscalDocuments.clear();
        e.device = empty;
        if (!save(e, codec, device, error)) {
            e.device.reset();
            return false;
        }
        e.device = device;
        return true;
    }

private:
    struct Entry {
        explicit Entry(const DevicePaths& paths)
            : file(paths.state)
            , archive(std::make_unique<ArchiveFile>(paths.archive)) {}
        std::mutex mutex;
        StateFile file;
        std::unique_ptr<ArchiveFile> archive;
        StateFile::Version known;
        std::optional<Device> device; // as the files hold it at version `known`
        QList<Record> archived;       // the archive file's records read so far
        bool migrated = false;        // the archive came from an earlier state file
        JsonParts parts;              // of the texts written last
    };

    class Locked {
    public:
        explicit Locked(StateFile& file)
            : m_file(file) {}
        ~Locked() { m_file.unlock(); }
        bool take(QString* error) { return m_file.lock(kLockTimeoutMs, error); }

    private:
        StateFile& m_file;
    };

    Entry& entry(const DevicePaths& paths) {
        std::lock_guard guard(m_mutex);
        std::unique_ptr<Entry>& e = m_entries[paths.state];
        if (!e)
            e = std::make_unique<Entry>(paths);
        return *e;
    }

    // Brings e.device up to the files' version.
    Outcome refresh(Entry& e, const DeviceCodec<Device>& codec, QString* error) {
        const StateFile::Version version = e.file.version();
        if (!version.exists) {
            e.device.reset();
            if (error)
                *error = QStringLiteral("no device at %1").arg(e.file.path());
            return Outcome::NoDevice;
        }
        if (e.device && version == e.known)
            return Outcome::Done;
        const std::optional<QByteArray> bytes = e.file.read(error);
        if (!bytes)
            return Outcome::Failed;
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &parseError);
        if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
            if (error)
                *error = QStringLiteral("%1 is not a JSON object: %2")
                             .arg(e.file.path(), parseError.errorString());
            return Outcome::Failed;
        }
        const QJsonObject state = doc.object();
        std::optional<Device> device = codec.fromState(state, error);
        if (!device)
            return Outcome::Failed;
        if (!readArchive(e, state, *device, error))
            return Outcome::Failed;
        e.device = std::move(device);
        e.known = version;
        return Outcome::Done;
    }

    bool readArchive(Entry& e, const QJsonObject& state, Device& device, QString* error) {
        if (state.contains(kArchiveKey) && !e.archive->exists()) {
            // A state file of the earlier layout carries its archive: it moves into the
            // archive file at the next save.
            device.fiscalDocuments.clear();
            for (const QJsonValue& record : state.value(kArchiveKey).toArray())
                device.fiscalDocuments.append(Record::fromJson(record.toObject()));
            e.archived.clear();
            e.archive = std::make_unique<ArchiveFile>(e.archive->path());
            e.migrated = true;
            return true;
        }
        bool restart = false;
        const std::optional<QList<QJsonObject>> added =
            e.archive->readNew(device.documentNumber, &restart, error);
        if (!added)
            return false;
        if (restart)
            e.archived.clear();
        // Records a device's state does not count are cut off the file; a copy read earlier
        // may hold them still.
        while (!e.archived.isEmpty() && e.archived.last().number > device.documentNumber)
            e.archived.removeLast();
        for (const QJsonObject& record : *added)
            e.archived.append(Record::fromJson(record));
        device.fiscalDocuments = e.archived;
        return true;
    }

    // Writes the archive's new records (synced) and the state; on failure takes the archive
    // back.
    bool save(Entry& e, const DeviceCodec<Device>& codec, const Device& device, QString* error) {
        const qsizetype known = e.migrated ? 0 : e.device->fiscalDocuments.size();
        QList<QJsonObject> added;
        for (qsizetype i = known; i < device.fiscalDocuments.size(); ++i)
            added.append(device.fiscalDocuments[i].toJson());
        const bool signed_ = !added.isEmpty();
        if (signed_ && !e.archive->append(added, error))
            return false;
        const QByteArray bytes = codec.toState(device, e.parts);
        if (!e.file.replace(bytes, signed_, error)) {
            if (signed_)
                e.archive->undoAppend();
            return false;
        }
        e.migrated = false;
        e.archived = device.fiscalDocuments;
        e.known = e.file.version();
        return true;
    }

    std::mutex m_mutex;
    std::map<QString, std::unique_ptr<Entry>> m_entries;
};

} // namespace emu_store
