/*
 * Binds a Unix datagram socket at the given path and reads the messages a program sends to it.
 * next waits for one datagram and splits its text into lines. waitFor calls next with the time
 * left until a message holds the line. drain reads with no wait until nothing more has arrived. If
 * binding fails, m_fd stays -1 and every read returns nullopt.
 */
#include "support/notify_socket.h"

#include <QByteArray>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

NotifySocket::NotifySocket(const QString& path)
    : m_path(path) {
    const QByteArray name = path.toLocal8Bit();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, which the zeroed address provides. A path this
    // long leaves the socket unbound.
    if (size_t(name.size()) >= sizeof(address.sun_path)) {
        return;
    }
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

NotifySocket::~NotifySocket() {
    // The file is unlinked only when the socket was bound.
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(m_path.toLocal8Bit().constData());
    }
}

std::optional<QStringList> NotifySocket::next(std::chrono::milliseconds wait) {
    if (m_fd < 0) {
        return std::nullopt;
    }
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, int(wait.count())) <= 0) {
        return std::nullopt;
    }
    char buffer[4096];
    // A datagram longer than the buffer is cut to 4096 bytes, and the rest is discarded.
    const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
    if (n < 0) {
        return std::nullopt;
    }
    // Empty lines are dropped: "READY=1\nSTATUS=up\n" gives ["READY=1", "STATUS=up"].
    return QString::fromUtf8(buffer, qsizetype(n)).split(u'\n', Qt::SkipEmptyParts);
}

bool NotifySocket::waitFor(const QString& line, std::chrono::milliseconds wait, QStringList* seen) {
    const auto end = std::chrono::steady_clock::now() + wait;
    for (;;) {
        // The time left is recomputed each round, so all the reads together never wait longer than
        // wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        const std::optional<QStringList> message = next(left);
        if (!message) {
            return false;
        }
        if (seen) {
            *seen << *message;
        }
        // contains matches a whole line exactly, not a part of one.
        if (message->contains(line)) {
            return true;
        }
    }
}

void NotifySocket::drain() {
    while (next(std::chrono::milliseconds(0))) {
    }
}
