/*
 * Wraps flock on one descriptor. lock opens the file, creating it if needed, and retries a
 * non-blocking exclusive flock every 2 ms until it succeeds or the time-out passes. unlock and the
 * destructor close the descriptor, which releases the lock, and holderPid reads back the number
 * lock wrote.
 */
#include "common/file_lock.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

constexpr int kRetryMs = 2;

} // namespace

FileLock::FileLock(QString path)
    : m_path(std::move(path)) {}

FileLock::~FileLock() {
    unlock();
}

FileLock::Result FileLock::lock(int timeoutMs, bool writePid) {
    if (m_locked) {
        return Result::Locked;
    }
    const QByteArray path = QFile::encodeName(m_path);
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        return Result::Failed;
    }
    // With timeoutMs 10, the tries come at waited 0, 2, 4, 6, 8 and 10, and the failing try at 10
    // returns. Each sleep adds to the time the flock calls themselves take.
    for (int waited = 0;; waited += kRetryMs) {
        if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0) {
            break;
        }
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeoutMs) {
            // Read before close, because close may change errno.
            const bool held = errno == EWOULDBLOCK;
            ::close(m_fd);
            m_fd = -1;
            return held ? Result::Held : Result::Failed;
        }
        QThread::msleep(kRetryMs);
    }
    m_locked = true;
    if (writePid) {
        const QByteArray pid = QByteArray::number(qint64(::getpid())) + '\n';
        // Truncated first, so a shorter pid leaves no digits of a longer earlier one behind. A
        // failed write is ignored.
        if (::ftruncate(m_fd, 0) == 0) {
            [[maybe_unused]] const auto written = ::pwrite(m_fd, pid.constData(), pid.size(), 0);
        }
    }
    return Result::Locked;
}

void FileLock::unlock() {
    if (m_fd >= 0) {
        ::close(m_fd); // drops the lock
        m_fd = -1;
    }
    m_locked = false;
}

qint64 FileLock::holderPid() const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    // Empty or non-numeric content gives 0 through toLongLong.
    return file.readAll().trimmed().toLongLong();
}
