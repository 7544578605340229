#include "common/icmp_echo.h"

#include <QByteArray>
#include <QHostAddress>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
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

} // namespace

int icmpEchoTtl(const QString& host, int timeoutMs) {
    QHostAddress address;
    if (!address.setAddress(host.trimmed()) ||
        address.protocol() != QAbstractSocket::IPv4Protocol) {
        return 0;
    }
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
