/*
 * Builds AF_UNIX addresses for a name in a folder and uses them to listen, connect and remove.
 * Address holds the sockaddr_un and, when the plain path is too long, the folder's open descriptor
 * that the "/proc/self/fd" path goes through. Each function keeps its Address alive until its last
 * use of the path, because closing the descriptor would leave that path naming nothing. peerUid
 * asks the kernel who is at the other end of a connected socket.
 */
#include "common/folder_socket.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace foldersocket {
namespace {

QString systemError(int error) {
    return QString::fromStdString(std::system_category().message(error));
}

// The folder open for the address, when the plain path does not fit into one; closed with the
// object once the address has been used.
class Address {
public:
    Address(const QString& folder, const QString& name) {
        const QByteArray full = QFile::encodeName(folder + u'/' + name);
        // Strictly less than the field's size, so the zero-filled m_addr keeps a terminating zero
        // after the path.
        if (full.size() < qsizetype(sizeof(m_addr.sun_path))) {
            set(full);
            return;
        }
        m_folder = ::open(QFile::encodeName(folder).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_folder < 0) {
            m_error = errno;
            return;
        }
        const QByteArray viaFd =
            "/proc/self/fd/" + QByteArray::number(m_folder) + '/' + QFile::encodeName(name);
        // Even through the descriptor, the name itself may be too long; ENAMETOOLONG is reported
        // then.
        if (viaFd.size() >= qsizetype(sizeof(m_addr.sun_path))) {
            m_error = ENAMETOOLONG;
            return;
        }
        set(viaFd);
    }
    ~Address() {
        if (m_folder >= 0) {
            ::close(m_folder);
        }
    }
    Address(const Address&) = delete;
    Address& operator=(const Address&) = delete;

    bool ok() const { return m_error == 0; }
    int error() const { return m_error; }
    const sockaddr* addr() const { return reinterpret_cast<const sockaddr*>(&m_addr); }
    socklen_t size() const { return sizeof m_addr; }
    const char* path() const { return m_addr.sun_path; }

private:
    void set(const QByteArray& path) {
        m_addr.sun_family = AF_UNIX;
        std::memcpy(m_addr.sun_path, path.constData(), size_t(path.size()));
    }

    sockaddr_un m_addr{};
    int m_folder = -1;
    int m_error = 0;
};

} // namespace

int listenIn(const QString& folder, const QString& name, QString* error) {
    const Address address(folder, name);
    // When the address cannot be built, the function stops here. Otherwise any earlier entry of
    // the name is unlinked first, because bind refuses a name that already exists.
    if (!address.ok()) {
        *error = systemError(address.error());
        return -1;
    }
    ::unlink(address.path());
    // Non-blocking, so accept on it returns at once when no client is queued.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = systemError(errno);
        return -1;
    }
    // Nobody can connect before listen(), so the mode is set before anyone could.
    if (::bind(fd, address.addr(), address.size()) != 0 || ::chmod(address.path(), 0600) != 0 ||
        ::listen(fd, SOMAXCONN) != 0) {
        *error = systemError(errno);
        ::close(fd);
        return -1;
    }
    return fd;
}

void removeFrom(const QString& folder, const QString& name) {
    const Address address(folder, name);
    if (address.ok()) {
        ::unlink(address.path());
    }
}

Connect connectTo(const QString& folder, const QString& name, int timeoutMs, int* fd,
                  QString* error) {
    const Address address(folder, name);
    if (!address.ok()) {
        *error = systemError(address.error());
        // A missing folder (ENOENT while opening it) also counts as no server.
        return address.error() == ENOENT ? Connect::NoServer : Connect::Failed;
    }
    *fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (*fd < 0) {
        *error = systemError(errno);
        return Connect::Failed;
    }
    // A server whose queue of connections is full makes connect() wait: not for ever.
    const timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    ::setsockopt(*fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int result;
    do {
        result = ::connect(*fd, address.addr(), address.size());
    } while (result != 0 && errno == EINTR);
    if (result == 0) {
        return Connect::Connected;
    }
    // Saved before close, because close may change errno.
    const int failure = errno;
    ::close(*fd);
    *fd = -1;
    *error = systemError(failure);
    // ECONNREFUSED means a socket file is there but nothing listens on it, such as one left by a
    // server that died.
    return failure == ENOENT || failure == ECONNREFUSED ? Connect::NoServer : Connect::Failed;
}

std::optional<uid_t> peerUid(int fd) {
    ucred credentials{};
    socklen_t size = sizeof credentials;
    // Fails on a descriptor that is not a connected local socket, giving nullopt.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) {
        return std::nullopt;
    }
    return credentials.uid;
}

} // namespace foldersocket
