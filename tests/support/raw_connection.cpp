/*
 * Opens a TCP connection to the loopback at a port, from a chosen loopback source address. send
 * reports whether every byte went out in one call. receive collects bytes until the end of the
 * first header block, the deadline, or the server closing.
 */
#include "support/raw_connection.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

RawConnection::RawConnection(int port, const char* from) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    m_connected = ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    const int yes = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    timeval limit{3, 0}; // a server that holds the connection without reading
    ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

RawConnection::~RawConnection() {
    ::close(m_fd);
}

bool RawConnection::send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE. A partial
    // write counts as failure.
    return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
}

std::string RawConnection::receive(std::chrono::milliseconds within) {
    using Clock = std::chrono::steady_clock;
    std::string answer;
    const auto until = Clock::now() + within;
    char buf[4096];
    // Stops at the first blank line, so the answer's body may be only partly included or missing.
    while (Clock::now() < until && answer.find("\r\n\r\n") == std::string::npos) {
        pollfd p{m_fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        // Once the deadline has passed, the wait is 0, and a poll with nothing to read ends the
        // loop.
        if (::poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
            break;
        }
        const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
        // Both an orderly close (0) and a read error mark the answer "<closed>".
        if (n <= 0) {
            answer += "<closed>";
            break;
        }
        answer.append(buf, static_cast<size_t>(n));
    }
    return answer;
}
