#include "common/icmp_echo.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::uint16_t checksum(const void* data, size_t length) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::uint32_t sum = 0;
    for (size_t i = 0; i + 1 < length; i += 2) {
        sum += static_cast<std::uint32_t>(bytes[i] << 8 | bytes[i + 1]);
    }
    if (length % 2 != 0) {
        sum += static_cast<std::uint32_t>(bytes[length - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return htons(static_cast<std::uint16_t>(~sum));
}

class Socket {
public:
    explicit Socket(int fd)
        : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    int fd() const { return m_fd; }

private:
    int m_fd;
};

int echoV4(const QHostAddress& address, int timeoutMs) {
    // Unprivileged ICMP sockets first; raw sockets where only root may ping.
    bool raw = false;
    Socket sock(::socket(AF_INET, SOCK_DGRAM, IPPROTO_ICMP));
    Socket rawSock(sock.fd() < 0 ? ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP) : -1);
    int fd = sock.fd();
    if (fd < 0) {
        fd = rawSock.fd();
        raw = true;
    }
    if (fd < 0) {
        return 0;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_addr.s_addr = htonl(address.toIPv4Address());

    icmphdr request{};
    request.type = ICMP_ECHO;
    request.un.echo.id = htons(static_cast<std::uint16_t>(::getpid()));
    request.un.echo.sequence = htons(1);
    request.checksum = checksum(&request, sizeof request);
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) < 0) {
        return 0;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return 0;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            return 0;
        }
        char buffer[1500];
        char control[256];
        iovec iov{buffer, sizeof buffer};
        msghdr msg{};
        sockaddr_in from{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &msg, 0);
        if (n <= 0 || from.sin_addr.s_addr != target.sin_addr.s_addr) {
            continue;
        }
        int ttl = 0;
        const char* icmp = buffer;
        ssize_t icmpLength = n;
        if (raw) {
            const auto* ip = reinterpret_cast<const iphdr*>(buffer);
            const int headerLength = ip->ihl * 4;
            if (n < headerLength + static_cast<ssize_t>(sizeof(icmphdr))) {
                continue;
            }
            ttl = ip->ttl;
            icmp = buffer + headerLength;
            icmpLength = n - headerLength;
        }
        if (icmpLength < static_cast<ssize_t>(sizeof(icmphdr))) {
            continue;
        }
        icmphdr reply;
        std::memcpy(&reply, icmp, sizeof reply);
        if (reply.type != ICMP_ECHOREPLY) {
            continue;
        }
        if (raw && reply.un.echo.id != request.un.echo.id) {
            continue;
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TTL) {
                std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
            }
        }
        // A reply whose TTL could not be read still proves the host answered.
        return ttl > 0 ? ttl : 64;
    }
}

// ICMPv6: the reply carries no IP header; the hop limit comes as ancillary data.
int echoV6(const QHostAddress& address, int timeoutMs) {
    bool raw = false;
    Socket sock(::socket(AF_INET6, SOCK_DGRAM, IPPROTO_ICMPV6));
    Socket rawSock(sock.fd() < 0 ? ::socket(AF_INET6, SOCK_RAW, IPPROTO_ICMPV6) : -1);
    int fd = sock.fd();
    if (fd < 0) {
        fd = rawSock.fd();
        raw = true;
    }
    if (fd < 0) {
        return 0;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);

    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&target.sin6_addr, &bytes, sizeof target.sin6_addr);
    target.sin6_scope_id = address.scopeId().toUInt();

    icmp6_hdr request{};
    request.icmp6_type = ICMP6_ECHO_REQUEST;
    request.icmp6_id = htons(static_cast<std::uint16_t>(::getpid()));
    request.icmp6_seq = htons(1);
    // The kernel computes the ICMPv6 checksum (it covers the IPv6 pseudo-header).
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) < 0) {
        return 0;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return 0;
        }
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            return 0;
        }
        char buffer[1500];
        char control[256];
        iovec iov{buffer, sizeof buffer};
        msghdr msg{};
        sockaddr_in6 from{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &msg, 0);
        if (n < static_cast<ssize_t>(sizeof(icmp6_hdr)) ||
            std::memcmp(&from.sin6_addr, &target.sin6_addr, sizeof target.sin6_addr) != 0) {
            continue;
        }
        icmp6_hdr reply;
        std::memcpy(&reply, buffer, sizeof reply);
        if (reply.icmp6_type != ICMP6_ECHO_REPLY) {
            continue;
        }
        if (raw && reply.icmp6_id != request.icmp6_id) {
            continue;
        }
        int hops = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) {
                std::memcpy(&hops, CMSG_DATA(c), sizeof hops);
            }
        }
        return hops > 0 ? hops : 64;
    }
}

} // namespace

int icmpEchoTtl(const QString& host, int timeoutMs, bool* resolved) {
    if (resolved) {
        *resolved = true;
    }
    const QString name = host.trimmed();
    QList<QHostAddress> addresses;
    QHostAddress literal;
    if (literal.setAddress(name)) {
        addresses << literal;
    } else if (!name.isEmpty()) {
        const QHostInfo info = QHostInfo::fromName(name);
        if (info.error() == QHostInfo::NoError) {
            addresses = info.addresses();
        }
    }
    if (addresses.isEmpty()) {
        if (resolved) {
            *resolved = false;
        }
        return 0;
    }
    for (const QHostAddress& address : std::as_const(addresses)) {
        const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
        const int ttl = v4 ? echoV4(address, timeoutMs) : echoV6(address, timeoutMs);
        if (ttl > 0) {
            return ttl;
        }
    }
    return 0;
}
