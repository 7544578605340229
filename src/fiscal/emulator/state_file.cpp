#include "fiscal/emulator/state_file.h"

#include <QFile>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRetryMs = 1;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

StateFile::StateFile(QString path)
    : m_path(std::move(path)) {}

StateFile::~StateFile() {
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

bool StateFile::lock(int timeoutMs, QString* error) {
    if (m_locked)
        return true;
    if (m_lockFd < 0) {
        const QByteArray lockPath = QFile::encodeName(m_path + QStringLiteral(".lock"));
        m_lockFd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (m_lockFd < 0) {
            setError(error, QStringLiteral("cannot lock %1: %2").arg(m_path, systemError()));
            return false;
        }
    }
    for (int waited = 0;; waited += kRetryMs) {
        if (::flock(m_lockFd, LOCK_EX | LOCK_NB) == 0)
            break;
        if ((errno != EWOULDBLOCK && errno != EINTR) || waited >= timeoutMs) {
            setError(error, QStringLiteral("cannot lock %1").arg(m_path));
            return false;
        }
        QThread::msleep(kRetryMs);
    }
    m_locked = true;
    return true;
}

void StateFile::unlock() {
    if (m_locked) {
        ::flock(m_lockFd, LOCK_UN);
        m_locked = false;
    }
}

quint64 StateFile::counter() const {
    quint64 value = 0;
    if (m_lockFd < 0 || ::pread(m_lockFd, &value, sizeof value, 0) != ssize_t(sizeof value))
        return 0;
    return value;
}

StateFile::Version StateFile::version() const {
    Version v;
    v.counter = counter();
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0)
        return v;
    v.exists = true;
    v.device = st.st_dev;
    v.inode = st.st_ino;
    v.size = st.st_size;
    v.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return v;
}

std::optional<QByteArray> StateFile::read(QString* error) const {
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString()));
        return std::nullopt;
    }
    return file.readAll();
}

bool StateFile::replace(const QByteArray& bytes, bool durable, QString* error) {
    // The new state goes into a spare file that is then renamed over the current one. The
    // spare is the previous state's file, written over in place: the replaced file keeps a
    // second name until it becomes the spare, so no file is ever freed. Freeing a file's blocks
    // costs milliseconds on a disk that discards freed blocks at once, more than everything
    // else of a driver call together. A shorter state is padded with blanks (JSON ignores
    // them), so the spare never shrinks either.
    const QByteArray path = QFile::encodeName(m_path);
    const QByteArray spare = path + ".spare";
    const QByteArray previous = path + ".prev";
    const auto fail = [&](const QString& reason) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(m_path, reason));
        return false;
    };
    const int fd = ::open(spare.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return fail(systemError());
    struct stat st {};
    QByteArray content = bytes;
    if (::fstat(fd, &st) == 0 && st.st_size > content.size())
        content.append(QByteArray(qsizetype(st.st_size) - content.size(), ' '));
    bool written = true;
    for (qsizetype done = 0; written && done < content.size();) {
        const ssize_t n =
            ::pwrite(fd, content.constData() + done, size_t(content.size() - done), off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        done += n > 0 ? n : 0;
    }
    written = written && (!durable || ::fdatasync(fd) == 0);
    const QString reason = systemError();
    ::close(fd);
    if (!written)
        return fail(reason);
    // One step where the file system swaps two names; otherwise (none to swap with yet, or a
    // file system without the swap) the replaced file keeps a second name while the new one
    // is renamed into place.
    if (::renameat2(AT_FDCWD, spare.constData(), AT_FDCWD, path.constData(), RENAME_EXCHANGE) !=
        0) {
        ::unlink(previous.constData()); // a second name left by a killed writer, never the last
        const bool linked = ::link(path.constData(), previous.constData()) == 0;
        if (::rename(spare.constData(), path.constData()) != 0) {
            const QString renameError = systemError();
            if (linked)
                ::unlink(previous.constData());
            return fail(renameError);
        }
        if (linked)
            ::rename(previous.constData(), spare.constData());
    }
    const quint64 next = counter() + 1;
    if (m_lockFd >= 0) [[maybe_unused]]
        const auto n = ::pwrite(m_lockFd, &next, sizeof next, 0);
    return true;
}

bool appendToFile(const QString& path, const QByteArray& bytes, bool durable, qint64* sizeBefore,
                  QString* error) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        setError(error, QStringLiteral("cannot append to %1: %2").arg(path, systemError()));
        return false;
    }
    const off_t size = ::lseek(fd, 0, SEEK_END);
    if (sizeBefore)
        *sizeBefore = size;
    const bool ok = size >= 0 && writeAll(fd, bytes) && (!durable || ::fdatasync(fd) == 0);
    if (!ok) {
        setError(error, QStringLiteral("cannot append to %1: %2").arg(path, systemError()));
        if (size >= 0) [[maybe_unused]]
            const int r = ::ftruncate(fd, size);
    }
    ::close(fd);
    return ok;
}

void truncateTo(const QString& path, qint64 size) {
    if (QFile::exists(path))
        QFile::resize(path, size);
}
