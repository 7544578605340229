#pragma once

#include <QString>

// An exclusive advisory lock (flock) on a file, held while the object lives or until unlock().
// The lock belongs to the open file, so the system drops it when its holder closes the file or
// dies, however it dies: a file left behind by a killed process is never taken for a lock, and
// nothing ever has to judge a lock stale. Two objects conflict even within one process.
// An object is used by one thread at a time.
class FileLock {
public:
    explicit FileLock(QString path);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum class Result { Locked, Held, Failed };
    // Takes the lock, trying again for up to timeoutMs (0: one try). Held when another holder
    // keeps it; Failed when the file cannot be opened. With writePid the file then says which
    // process holds it (holderPid).
    Result lock(int timeoutMs, bool writePid = false);
    void unlock();
    bool isLocked() const { return m_locked; }

    // The process id the holder wrote into the file, 0 when none was written.
    qint64 holderPid() const;

private:
    QString m_path;
    int m_fd = -1;
    bool m_locked = false;
};
