/*
 * Writes, moves, removes and reads files relative to opened folder descriptors, so each step names
 * an entry inside a fixed folder. Folder owns a descriptor and keeps the error from opening it,
 * which the free functions report when a folder is not open. Writer writes a new hidden temporary,
 * syncs and closes it, then renames it over the target (commit) or links it in without replacing
 * (commitNew), and syncs the folder. A failed step, or destruction before commit, unlinks the
 * temporary. moveFile renames and falls back to copying across file systems. readFile reads a
 * bounded regular file.
 */
#include "common/safe_file.h"

#include <QFile>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace safefile {
namespace {

// Only an EEXIST collision leads to another random name, up to this many times.
constexpr int kTemporaryAttempts = 64;
constexpr qsizetype kCopyChunk = 64 * 1024;

QString systemError(int error) {
    return QString::fromStdString(std::system_category().message(error));
}

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

QByteArray encoded(const QString& name) {
    return QFile::encodeName(name);
}

// A hidden name of our own: the folder scan skips names that begin with a dot, and the random
// part keeps two writers (or a sender guessing) apart.
QString temporaryName() {
    // Written as 16 zero-padded hex digits, so every temporary name has the same length.
    return QStringLiteral(".tamblo-%1.tmp")
        .arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
}

// Repeats a call that failed with EINTR. Any other result is returned with errno left for the
// caller.
int retrying(const std::function<int()>& call) {
    int result;
    do {
        result = call();
    } while (result < 0 && errno == EINTR);
    return result;
}

// Renames without replacing anything. renameat2 is refused by some file systems; a hard link
// followed by removing the old name is the same promise there.
int renameNoReplace(int fromFd, const QByteArray& from, int toFd, const QByteArray& to) {
    if (::renameat2(fromFd, from.constData(), toFd, to.constData(), RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only EINVAL and ENOSYS lead to the link fallback. Other errors, EEXIST included, return -1
    // with errno still set.
    if (errno != EINVAL && errno != ENOSYS) {
        return -1;
    }
    // linkat also fails with EEXIST on an existing target, so the fallback replaces nothing
    // either.
    if (::linkat(fromFd, from.constData(), toFd, to.constData(), 0) != 0) {
        return -1;
    }
    ::unlinkat(fromFd, from.constData(), 0);
    return 0;
}

bool writeAll(int fd, const char* data, qsizetype size, QString* error) {
    while (size > 0) {
        // A short write continues from where it stopped. If 60 of 100 bytes are written, the next
        // call writes the remaining 40.
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            setError(error, systemError(errno));
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

std::optional<struct stat> statEntry(int folderFd, const QByteArray& name) {
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW describes a link itself, so a link to a regular file is not reported as
    // a regular file.
    if (::fstatat(folderFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    return st;
}

} // namespace

Folder::Folder(const QString& path)
    : m_path(path) {
    if (path.isEmpty()) {
        m_error = QStringLiteral("папка не задана");
        return;
    }
    // O_DIRECTORY makes a path to a non-folder fail. On failure the descriptor stays negative and
    // m_error holds the reason.
    m_fd = ::open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        m_error = systemError(errno);
    }
}

Folder::~Folder() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

Folder::Folder(Folder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
    , m_error(std::move(other.m_error)) {}

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_path = std::move(other.m_path);
        m_error = std::move(other.m_error);
    }
    return *this;
}

Folder Folder::sub(const QString& name, bool create) const {
    Folder result;
    // The path is built even when the parent is not open, so error messages can still name it.
    result.m_path = (m_path.endsWith(u'/') ? m_path : m_path + u'/') + name;
    if (m_fd < 0) {
        result.m_error = m_error;
        return result;
    }
    const QByteArray n = encoded(name);
    // An existing entry is accepted here; the openat below checks that it is a folder and not a
    // link. Mode 0750 is before the umask.
    if (create && ::mkdirat(m_fd, n.constData(), 0750) != 0 && errno != EEXIST) {
        result.m_error = systemError(errno);
        return result;
    }
    result.m_fd = ::openat(m_fd, n.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (result.m_fd < 0) {
        // O_NOFOLLOW makes a link fail with ELOOP and O_DIRECTORY makes a file fail with ENOTDIR;
        // both are reported as not a folder.
        result.m_error = errno == ELOOP || errno == ENOTDIR ? QStringLiteral("это не папка")
                                                            : systemError(errno);
    }
    return result;
}

bool Folder::sync(QString* error) const {
    if (m_fd < 0) {
        setError(error, m_error);
        return false;
    }
    if (::fsync(m_fd) != 0) {
        setError(error, systemError(errno));
        return false;
    }
    return true;
}

EntryKind entryKind(const Folder& folder, const QString& name) {
    const auto st = statEntry(folder.fd(), encoded(name));
    if (!st) {
        // Any stat failure, not only a missing name, yields Missing.
        return EntryKind::Missing;
    }
    if (S_ISREG(st->st_mode)) {
        return EntryKind::File;
    }
    return S_ISDIR(st->st_mode) ? EntryKind::Folder : EntryKind::Other;
}

Writer::Writer(const QString& folder, QString name, int mode)
    : m_folder(folder)
    , m_name(std::move(name))
    , m_mode(mode) {}

Writer::~Writer() {
    discard();
}

// Clears both the descriptor and the temporary name, so a second call, as in the destructor after
// commit or a failed step, does nothing more.
void Writer::discard() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temporary.isEmpty()) {
        ::unlinkat(m_folder.fd(), encoded(m_temporary).constData(), 0);
        m_temporary.clear();
    }
}

bool Writer::open(QString* error) {
    if (!m_folder.isOpen()) {
        setError(error, m_folder.path() + QStringLiteral(": ") + m_folder.error());
        return false;
    }
    // Each attempt draws a new random name.
    for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
        const QString name = temporaryName();
        // O_EXCL: an entry of that name, a link among them, is never opened.
        const int fd = ::openat(m_folder.fd(), encoded(name).constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                static_cast<mode_t>(m_mode));
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = name;
            return true;
        }
        if (errno != EEXIST) {
            setError(error, systemError(errno));
            return false;
        }
    }
    setError(error, QStringLiteral("не удалось создать временный файл"));
    return false;
}

bool Writer::write(const char* data, qsizetype size, QString* error) {
    if (m_fd < 0) {
        setError(error, QStringLiteral("файл не открыт"));
        return false;
    }
    if (!writeAll(m_fd, data, size, error)) {
        return false;
    }
    m_written += size;
    return true;
}

bool Writer::syncContent(QString* error) {
    if (m_fd < 0) {
        setError(error, QStringLiteral("файл не открыт"));
        return false;
    }
    // The data reaches the disk before a rename makes it visible under the final name. On failure
    // the temporary is removed.
    if (::fdatasync(m_fd) != 0) {
        setError(error, systemError(errno));
        discard();
        return false;
    }
    ::close(m_fd);
    m_fd = -1;
    return true;
}

bool Writer::commit(QString* error) {
    if (!syncContent(error)) {
        return false;
    }
    const QByteArray name = encoded(m_name);
    // An existing non-regular entry under the name is refused. A missing name or a regular file is
    // replaced by the rename below.
    if (const auto st = statEntry(m_folder.fd(), name); st && !S_ISREG(st->st_mode)) {
        // A link would not be written through by the rename, but it is not ours to replace.
        setError(error, QStringLiteral("под этим именем уже есть ссылка, папка или устройство"));
        discard();
        return false;
    }
    // renameat swaps an existing regular file in one step, so readers see either the old content
    // or the new.
    if (::renameat(m_folder.fd(), encoded(m_temporary).constData(), m_folder.fd(),
                   name.constData()) != 0) {
        setError(error, systemError(errno));
        discard();
        return false;
    }
    m_temporary.clear();
    // The folder is synced so the rename itself is on disk. If that sync fails, false is returned
    // although the file is already in place.
    return m_folder.sync(error);
}

bool Writer::commitNew(bool* exists, QString* error) {
    *exists = false;
    if (!syncContent(error)) {
        return false;
    }
    if (renameNoReplace(m_folder.fd(), encoded(m_temporary), m_folder.fd(), encoded(m_name)) != 0) {
        *exists = errno == EEXIST;
        setError(error, systemError(errno));
        discard();
        return false;
    }
    m_temporary.clear();
    return m_folder.sync(error);
}

bool writeFile(const QString& folder, const QString& name, const QByteArray& content,
               QString* error) {
    // Each step runs only if the one before succeeded. The Writer's destructor removes the
    // temporary after any failure.
    Writer writer(folder, name);
    return writer.open(error) && writer.write(content.constData(), content.size(), error) &&
           writer.commit(error);
}

bool createFile(const QString& folder, const QString& name, const QByteArray& content, bool* exists,
                QString* error) {
    *exists = false;
    // Mode 0600 gives owner-only access before the umask.
    Writer writer(folder, name, 0600);
    return writer.open(error) && writer.write(content.constData(), content.size(), error) &&
           writer.commitNew(exists, error);
}

namespace {

// The copy of a move across file systems: into a temporary name of the target folder, synced,
// then linked in without replacing.
Moved copyAcross(const Folder& from, const QByteArray& name, const Folder& to,
                 const QByteArray& target, QString* error) {
    // The type is checked on the opened descriptor rather than on the name, so an entry swapped in
    // after moveFile's check is caught.
    const int source = retrying(
        [&] { return ::openat(from.fd(), name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); });
    if (source < 0) {
        setError(error, systemError(errno));
        return Moved::Failed;
    }
    struct stat st {};
    if (::fstat(source, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(source);
        setError(error, QStringLiteral("это не обычный файл"));
        return Moved::Failed;
    }
    QByteArray temporary;
    int copy = -1;
    // Stops on the first success, on an error other than EEXIST, or after kTemporaryAttempts
    // names.
    for (int attempt = 0; attempt < kTemporaryAttempts && copy < 0; ++attempt) {
        temporary = encoded(temporaryName());
        copy = ::openat(to.fd(), temporary.constData(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (copy < 0 && errno != EEXIST) {
            break;
        }
    }
    if (copy < 0) {
        setError(error, systemError(errno));
        ::close(source);
        return Moved::Failed;
    }
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(source, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            setError(error, systemError(errno));
            ok = false;
            break;
        }
        if (n == 0) {
            break;
        }
        if (!writeAll(copy, buffer.constData(), n, error)) {
            ok = false;
            break;
        }
    }
    if (ok && ::fdatasync(copy) != 0) {
        setError(error, systemError(errno));
        ok = false;
    }
    ::close(copy);
    ::close(source);
    // Only a complete, synced copy is linked in. If the target already exists, the result is
    // TargetExists and the copy is removed.
    if (ok && renameNoReplace(to.fd(), temporary, to.fd(), target) != 0) {
        const bool exists = errno == EEXIST;
        setError(error, systemError(errno));
        ::unlinkat(to.fd(), temporary.constData(), 0);
        return exists ? Moved::TargetExists : Moved::Failed;
    }
    if (!ok) {
        ::unlinkat(to.fd(), temporary.constData(), 0);
        return Moved::Failed;
    }
    // The target folder is synced before the source is removed, so the file survives if only one
    // of the two changes reaches the disk.
    if (!to.sync(error)) {
        return Moved::Failed;
    }
    // If the source cannot be removed, the result is Failed while the copy stays under the target
    // name.
    if (::unlinkat(from.fd(), name.constData(), 0) != 0) {
        setError(error, systemError(errno));
        return Moved::Failed;
    }
    return from.sync(error) ? Moved::Done : Moved::Failed;
}

} // namespace

Moved moveFile(const Folder& from, const QString& name, const Folder& to, const QString& target,
               QString* error) {
    if (!from.isOpen() || !to.isOpen()) {
        // Reports whichever folder is not open, checking the source first.
        const Folder& bad = from.isOpen() ? to : from;
        setError(error, bad.path() + QStringLiteral(": ") + bad.error());
        return Moved::Failed;
    }
    const QByteArray source = encoded(name);
    const QByteArray destination = encoded(target);
    const auto st = statEntry(from.fd(), source);
    if (!st) {
        setError(error, systemError(errno));
        return Moved::Failed;
    }
    if (!S_ISREG(st->st_mode)) {
        setError(error, QStringLiteral("это не обычный файл"));
        return Moved::Failed;
    }
    // An existing target of any kind is reported as TargetExists with no error text. The rename
    // below still refuses to replace one that appears meanwhile.
    if (statEntry(to.fd(), destination)) {
        return Moved::TargetExists;
    }
    if (renameNoReplace(from.fd(), source, to.fd(), destination) != 0) {
        if (errno == EEXIST) {
            return Moved::TargetExists;
        }
        // The folders are on different file systems, where a rename cannot work, so the file is
        // copied.
        if (errno == EXDEV) {
            return copyAcross(from, source, to, destination, error);
        }
        setError(error, systemError(errno));
        return Moved::Failed;
    }
    // The new name first: should only one of the two reach the disk, the file is in the
    // archive twice rather than back in the input folder.
    return to.sync(error) && from.sync(error) ? Moved::Done : Moved::Failed;
}

bool removeFile(const Folder& folder, const QString& name, QString* error) {
    if (!folder.isOpen()) {
        setError(error, folder.path() + QStringLiteral(": ") + folder.error());
        return false;
    }
    if (::unlinkat(folder.fd(), encoded(name).constData(), 0) != 0) {
        // A name that is already gone counts as removed, and no folder sync follows.
        if (errno == ENOENT) {
            return true;
        }
        setError(error, systemError(errno));
        return false;
    }
    return folder.sync(error);
}

Read readFile(const Folder& folder, const QString& name, qint64 maxBytes) {
    Read read;
    if (!folder.isOpen()) {
        read.error = folder.path() + QStringLiteral(": ") + folder.error();
        return read;
    }
    const QByteArray n = encoded(name);
    const auto before = statEntry(folder.fd(), n);
    if (!before) {
        read.outcome = errno == ENOENT ? Read::Outcome::Missing : Read::Outcome::Failed;
        read.error = systemError(errno);
        return read;
    }
    // A device or a pipe is not even opened: opening one can wait or have effects of its own.
    if (!S_ISREG(before->st_mode)) {
        read.outcome = Read::Outcome::NotRegular;
        return read;
    }
    // The size is reported even for TooLarge.
    read.size = before->st_size;
    if (before->st_size > maxBytes) {
        read.outcome = Read::Outcome::TooLarge;
        return read;
    }
    const int fd = retrying([&] {
        return ::openat(folder.fd(), n.constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (fd < 0) {
        read.outcome = errno == ENOENT  ? Read::Outcome::Missing
                       : errno == ELOOP ? Read::Outcome::NotRegular
                                        : Read::Outcome::Failed;
        read.error = systemError(errno);
        return read;
    }
    struct stat st {};
    // The entry may have been swapped since it was looked at.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        read.outcome = Read::Outcome::NotRegular;
        return read;
    }
    read.size = st.st_size;
    if (st.st_size > maxBytes) {
        ::close(fd);
        read.outcome = Read::Outcome::TooLarge;
        return read;
    }
    // One byte more than allowed tells a file that grew while it was read.
    const qint64 limit = maxBytes == std::numeric_limits<qint64>::max() ? maxBytes : maxBytes + 1;
    QByteArray content;
    content.reserve(static_cast<qsizetype>(st.st_size));
    QByteArray buffer(kCopyChunk, Qt::Uninitialized);
    for (;;) {
        // Never more than the buffer holds or than the limit leaves.
        const qint64 room = std::min<qint64>(buffer.size(), limit - content.size());
        if (room <= 0) {
            break;
        }
        const ssize_t got = ::read(fd, buffer.data(), static_cast<size_t>(room));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // Returns the error text with no content.
            read.error = systemError(errno);
            ::close(fd);
            return read;
        }
        if (got == 0) {
            break;
        }
        content.append(buffer.constData(), got);
    }
    ::close(fd);
    if (content.size() > maxBytes) {
        read.size = content.size();
        read.outcome = Read::Outcome::TooLarge;
        return read;
    }
    read.outcome = Read::Outcome::Done;
    read.size = content.size();
    read.content = std::move(content);
    return read;
}

// "a/b" gives "a", "/b" gives "/", and "b" gives ".".
QString folderOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(u'/');
    if (slash < 0) {
        return QStringLiteral(".");
    }
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

QString nameOf(const QString& path) {
    // With no slash, lastIndexOf gives -1, so mid(0) returns the whole path. A trailing slash
    // gives an empty name.
    return path.mid(path.lastIndexOf(u'/') + 1);
}

} // namespace safefile
