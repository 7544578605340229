/*
 * Serves one emulated registrar either on a pseudo-terminal reached through a symlink or on a TCP
 * port. listenPty or listenTcp must succeed first. Then run, usually on a worker thread, chooses
 * TCP when a listener socket exists and the pseudo-terminal otherwise, and loops until the stop
 * flag is set. Each line or connection goes to ShtrihWireDevice::serve, and the End it returns
 * decides whether to stop, wait for a host or make a new line. The destructor closes the listener
 * and removes the link only while it is still a symlink.
 */
#include "fiscal/emulator/shtrih_device_server.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Bounds how long a stop request waits while no TCP client connects.
constexpr int kAcceptPollMs = 100;
// No host has the pseudo-terminal open: look again this often.
constexpr int kIdlePtyMs = 20;

QString errnoText() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

ShtrihDeviceServer::ShtrihDeviceServer(const QString& registrarsDir, int ld,
                                       ShtrihWireDevice::Options options)
    : m_device(registrarsDir, ld, std::move(options)) {}

ShtrihDeviceServer::~ShtrihDeviceServer() {
    if (m_listener >= 0) {
        ::close(m_listener);
    }
    if (!m_link.isEmpty() && QFileInfo(m_link).isSymLink()) {
        QFile::remove(m_link);
    }
}

// Moving the old transport into a local keeps its line open until this function returns, by which
// time the link names the new line. On success, m_master is the new master and m_ptyPath is its
// slave's name.
bool ShtrihDeviceServer::makePty(QString* error) {
    // The old line, if any, closes only once the link points at the new one: a host that
    // opens the link in between finds a line.
    std::unique_ptr<ShtrihTransport> old = std::move(m_master);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    // Each step's failure closes the new master and leaves m_master empty, so runPty retries after
    // a pause.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        *error = QStringLiteral("псевдотерминал не создан: ") + errnoText();
        if (master >= 0) {
            ::close(master);
        }
        return false;
    }
    char name[128] = {};
    if (::ptsname_r(master, name, sizeof name) != 0) {
        *error = QStringLiteral("псевдотерминал без имени: ") + errnoText();
        ::close(master);
        return false;
    }
    m_ptyPath = QString::fromLocal8Bit(name);
    // The line is raw from the start, as a registrar's port is: nothing echoed or translated.
    if (const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC); slave >= 0) {
        termios tio{};
        if (::tcgetattr(slave, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(slave, TCSANOW, &tio);
        }
        ::close(slave);
    }
    m_master = std::make_unique<ShtrihTransport>(master, m_ptyPath, false);
    // The link is replaced in one step: a new link beside it renamed over it.
    const QByteArray link = QFile::encodeName(m_link);
    // A stale spare link from an earlier run is unlinked first, because symlink fails on an
    // existing name. rename then swaps the link in one step.
    const QByteArray spare = link + ".new";
    ::unlink(spare.constData());
    if (::symlink(name, spare.constData()) != 0 ||
        ::rename(spare.constData(), link.constData()) != 0) {
        *error = QStringLiteral("ссылка %1 не создана: %2").arg(m_link, errnoText());
        return false;
    }
    return true;
}

// A regular file or directory at the link path is refused so that it is never overwritten. An
// existing symlink is replaced by makePty.
bool ShtrihDeviceServer::listenPty(const QString& link, QString* error) {
    const QFileInfo info(link);
    if (info.exists() && !info.isSymLink()) {
        *error = QStringLiteral("%1 уже есть и это не ссылка").arg(link);
        return false;
    }
    m_link = link;
    return makePty(error);
}

// An empty host with AI_PASSIVE binds the wildcard address. Only the first address getaddrinfo
// returns is tried.
bool ShtrihDeviceServer::listenTcp(const QString& host, int port, QString* error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo* found = nullptr;
    const QByteArray portText = QByteArray::number(port);
    if (::getaddrinfo(host.isEmpty() ? nullptr : host.toUtf8().constData(), portText.constData(),
                      &hints, &found) != 0 ||
        !found) {
        *error = QStringLiteral("адрес %1 не найден").arg(host);
        return false;
    }
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (fd >= 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    // The backlog of 4 holds clients that connect while another is being served.
    if (fd < 0 || ::bind(fd, found->ai_addr, found->ai_addrlen) != 0 || ::listen(fd, 4) != 0) {
        *error = QStringLiteral("порт %1:%2 не занят: %3").arg(host).arg(port).arg(errnoText());
        ::freeaddrinfo(found);
        if (fd >= 0) {
            ::close(fd);
        }
        return false;
    }
    ::freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &len);
    // getsockname gives the port actually bound, so port 0 reports the one the kernel chose.
    m_port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                         : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    m_listener = fd;
    return true;
}

void ShtrihDeviceServer::run(const std::atomic<bool>& stop) {
    if (m_listener >= 0) {
        runTcp(stop);
    } else if (m_master) {
        runPty(stop);
    }
}

// Closed means no host has opened the slave yet, so the loop sleeps and serves the same line
// again. Cut means the host hung up; a new line is made behind the link, and if that fails,
// m_master is reset so the top of the loop keeps retrying.
void ShtrihDeviceServer::runPty(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        if (!m_master) {
            QString error;
            if (!makePty(&error)) {
                QThread::msleep(kIdlePtyMs);
                continue;
            }
        }
        switch (m_device.serve(*m_master, stop)) {
        case ShtrihWireDevice::End::Stopped:
            return;
        case ShtrihWireDevice::End::Closed:
            // No host holds the line: a pseudo-terminal reports that until one opens it.
            QThread::msleep(kIdlePtyMs);
            break;
        case ShtrihWireDevice::End::Cut: {
            // The host's side hangs up; a new line waits behind the link.
            QString error;
            if (!makePty(&error)) {
                m_master.reset();
            }
            break;
        }
        }
    }
}

// Serves one connection at a time: serve blocks until it ends, and others wait in the backlog.
// TCP_NODELAY sends short replies at once. Only Stopped ends the loop; a connection that ends in
// any other way goes back to accepting.
void ShtrihDeviceServer::runTcp(const std::atomic<bool>& stop) {
    while (!stop.load()) {
        pollfd p{m_listener, POLLIN, 0};
        if (::poll(&p, 1, kAcceptPollMs) <= 0) {
            continue;
        }
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ShtrihTransport connection(fd, QStringLiteral("tcp"), false);
        if (m_device.serve(connection, stop) == ShtrihWireDevice::End::Stopped) {
            return;
        }
    }
}
