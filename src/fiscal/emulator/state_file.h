#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// The file of one emulated device's state, shared by the server and the tamblo-registrar tool
// (two processes), with what a cache needs to know whether its copy is still current.
//
// Every access runs under an exclusive advisory lock (flock) on "<path>.lock". The lock file
// stays open for the object's life, so a call costs two system calls, not a create and a
// delete; the system drops the lock when its holder dies, however it dies. The lock file also
// holds a counter that every writer raises: together with the state file's identity (inode,
// size, modification time) it tells a reader that someone changed the file since it read it,
// even a program that wrote the file by hand.
//
// replace() writes a new file beside the old one and renames it over it, so a reader never
// sees half a state and a killed process leaves the old or the new one. Only a durable
// replace waits for the disk: a killed process loses nothing that was written either way; a
// power cut can lose what was not synced, as a device loses the document it was building.
//
// One object is used by one thread at a time.
class StateFile {
public:
    explicit StateFile(QString path);
    ~StateFile();
    StateFile(const StateFile&) = delete;
    StateFile& operator=(const StateFile&) = delete;

    const QString& path() const { return m_path; }

    // Takes the lock, waiting up to timeoutMs for another holder; false with a reason when it
    // cannot be had.
    bool lock(int timeoutMs, QString* error);
    void unlock();

    // What identifies one version of the file; equal versions hold equal bytes. Read under the
    // lock.
    struct Version {
        bool exists = false;
        quint64 counter = 0;
        dev_t device = 0;
        ino_t inode = 0;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        bool operator==(const Version&) const = default;
    };
    Version version() const;

    // The whole file; nullopt with a reason when it cannot be read (missing included).
    std::optional<QByteArray> read(QString* error) const;
    // Replaces the file with bytes (see above) and raises the counter; the version afterwards
    // is version().
    bool replace(const QByteArray& bytes, bool durable, QString* error);

private:
    quint64 counter() const;

    QString m_path;
    int m_lockFd = -1;
    bool m_locked = false;
};

// Appends bytes to a file (a paper tape, an archive), creating it when missing, and syncs it
// when durable. *sizeBefore receives the size it had, for undoing the append with
// truncateTo(). False with a reason on failure; what was written of a failed append is taken
// off again.
bool appendToFile(const QString& path, const QByteArray& bytes, bool durable, qint64* sizeBefore,
                  QString* error);
void truncateTo(const QString& path, qint64 size);
