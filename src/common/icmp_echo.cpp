/*
 * Pings a host once and returns the time-to-live (IPv4) or hop limit (IPv6) of its echo reply, or
 * 0 when no reply came. icmpEchoTtl resolves the name, then tries its addresses one at a time
 * through echoV4 or echoV6. Each opens its own ICMP socket through icmpSocket, sends one bare echo
 * request and hands awaitReply a lambda that accepts only a reply from that address. The TTL comes
 * from ancillary data when the kernel supplies it, or from the IP header on a raw IPv4 socket, and
 * is otherwise kUnknownTtl, so any accepted reply gives a number above 0.
 */
#include "common/icmp_echo.h"

#include <QByteArray>
#include <QHostAddress>
#include <QHostInfo>
#include <QList>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Sums the data as 16-bit big-endian words, padding an odd last byte with a zero byte, folds the
// carries back into the low 16 bits and inverts. The bytes 08 00 00 00 sum to 0x0800 and give
// 0xF7FF, returned in network byte order so it can be stored straight into the header.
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

// Owns a descriptor and closes it on destruction, so every return path of the echo functions
// releases the socket. A negative descriptor is not closed.
class Socket {
public:
    explicit Socket(int fd)
        : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// An ICMP socket of the family: an unprivileged datagram socket first, a raw one where only
// root may ping (*raw then says so). fd() is -1 when neither can be had.
std::unique_ptr<Socket> icmpSocket(int family, int protocol, bool* raw) {
    *raw = false;
    // *raw is set true before the raw attempt, so it is also true when both attempts fail.
    auto sock = std::make_unique<Socket>(::socket(family, SOCK_DGRAM, protocol));
    if (sock->fd() < 0) {
        *raw = true;
        sock = std::make_unique<Socket>(::socket(family, SOCK_RAW, protocol));
    }
    return sock;
}

// One datagram as it came in: its bytes, the ancillary data and the sender.
struct Datagram {
    // Points into awaitReply's receive buffer and is valid only during the accept call.
    const char* data = nullptr;
    ssize_t size = 0;
    msghdr* header = nullptr;
};

// Reads datagrams until `accept` gives a time-to-live above 0 for one (it gives 0 for any
// other) or the time-out runs out (0).
int awaitReply(int fd, int timeoutMs, void* from, socklen_t fromSize,
               const std::function<int(const Datagram&)>& accept) {
    // One deadline covers the whole wait, so discarded datagrams do not extend it. With 1000 ms
    // and a foreign datagram after 300 ms, the next poll waits about 700 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            return 0;
        }
        pollfd pfd{fd, POLLIN, 0};
        // A poll error ends the wait just like a time-out.
        if (::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            return 0;
        }
        char buffer[1500];
        char control[256];
        iovec iov{buffer, sizeof buffer};
        msghdr msg{};
        // recvmsg writes the sender into from, which the accept lambda captured by reference and
        // reads.
        msg.msg_name = from;
        msg.msg_namelen = fromSize;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(fd, &msg, 0);
        // A failed or empty read is skipped, and the wait goes on until the deadline.
        if (n <= 0) {
            continue;
        }
        if (const int ttl = accept({buffer, n, &msg})) {
            return ttl;
        }
    }
}

// The integer of one kind of ancillary data (the TTL or hop limit), 0 when it is missing.
int ancillaryInt(msghdr* msg, int level, int type) {
    int value = 0;
    // Walks all control messages; when several match, the last one's value is kept.
    for (cmsghdr* c = CMSG_FIRSTHDR(msg); c != nullptr; c = CMSG_NXTHDR(msg, c)) {
        if (c->cmsg_level == level && c->cmsg_type == type) {
            std::memcpy(&value, CMSG_DATA(c), sizeof value);
        }
    }
    return value;
}

// A reply whose TTL could not be read still proves the host answered.
constexpr int kUnknownTtl = 64;

int echoV4(const QHostAddress& address, int timeoutMs) {
    bool raw = false;
    const auto sock = icmpSocket(AF_INET, IPPROTO_ICMP, &raw);
    const int fd = sock->fd();
    if (fd < 0) {
        return 0;
    }
    // Asks the kernel to attach each reply's TTL as ancillary data. A failure is ignored, which
    // leaves the IP header or kUnknownTtl as the source.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    // toIPv4Address gives host byte order, hence htonl.
    target.sin_addr.s_addr = htonl(address.toIPv4Address());

    icmphdr request{};
    request.type = ICMP_ECHO;
    // Only the low 16 bits of the process id fit into the identifier.
    request.un.echo.id = htons(static_cast<std::uint16_t>(::getpid()));
    request.un.echo.sequence = htons(1);
    // Computed while the checksum field is still zero, since request was value-initialized. Only
    // the 8-byte header is sent, with no payload.
    request.checksum = checksum(&request, sizeof request);
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) < 0) {
        return 0;
    }
    sockaddr_in from{};
    return awaitReply(fd, timeoutMs, &from, sizeof from, [&](const Datagram& d) {
        if (from.sin_addr.s_addr != target.sin_addr.s_addr) {
            return 0;
        }
        int ttl = 0;
        const char* icmp = d.data;
        ssize_t icmpLength = d.size;
        if (raw) { // a raw IPv4 socket hands over the IP header too
            const auto* ip = reinterpret_cast<const iphdr*>(d.data);
            // ihl counts 32-bit words: an ihl of 5 means a 20-byte header, so the datagram must
            // hold at least 28 bytes.
            const int headerLength = ip->ihl * 4;
            if (d.size < headerLength + static_cast<ssize_t>(sizeof(icmphdr))) {
                return 0;
            }
            ttl = ip->ttl;
            icmp = d.data + headerLength;
            icmpLength = d.size - headerLength;
        }
        if (icmpLength < static_cast<ssize_t>(sizeof(icmphdr))) {
            return 0;
        }
        icmphdr reply;
        std::memcpy(&reply, icmp, sizeof reply);
        // The identifier is compared only on a raw socket, which receives every ICMP message
        // reaching the host. Replies on a datagram socket are not checked here.
        if (reply.type != ICMP_ECHOREPLY || (raw && reply.un.echo.id != request.un.echo.id)) {
            return 0;
        }
        // A nonzero ancillary TTL overrides the one read from the IP header.
        if (const int fromHeader = ancillaryInt(d.header, IPPROTO_IP, IP_TTL)) {
            ttl = fromHeader;
        }
        return ttl > 0 ? ttl : kUnknownTtl;
    });
}

// ICMPv6: the reply carries no IP header; the hop limit comes as ancillary data, and the
// kernel computes the checksum (it covers the IPv6 pseudo-header).
int echoV6(const QHostAddress& address, int timeoutMs) {
    bool raw = false;
    const auto sock = icmpSocket(AF_INET6, IPPROTO_ICMPV6, &raw);
    const int fd = sock->fd();
    if (fd < 0) {
        return 0;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on);

    sockaddr_in6 target{};
    target.sin6_family = AF_INET6;
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&target.sin6_addr, &bytes, sizeof target.sin6_addr);
    // The scope id picks the interface for a link-local address; an empty scope gives 0 through
    // toUInt.
    target.sin6_scope_id = address.scopeId().toUInt();

    icmp6_hdr request{};
    request.icmp6_type = ICMP6_ECHO_REQUEST;
    request.icmp6_id = htons(static_cast<std::uint16_t>(::getpid()));
    request.icmp6_seq = htons(1);
    if (::sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&target),
                 sizeof target) < 0) {
        return 0;
    }
    sockaddr_in6 from{};
    return awaitReply(fd, timeoutMs, &from, sizeof from, [&](const Datagram& d) {
        // There is no IP header to skip here, so the size and the sender are checked together
        // before the reply is read.
        if (d.size < static_cast<ssize_t>(sizeof(icmp6_hdr)) ||
            std::memcmp(&from.sin6_addr, &target.sin6_addr, sizeof target.sin6_addr) != 0) {
            return 0;
        }
        icmp6_hdr reply;
        std::memcpy(&reply, d.data, sizeof reply);
        if (reply.icmp6_type != ICMP6_ECHO_REPLY || (raw && reply.icmp6_id != request.icmp6_id)) {
            return 0;
        }
        const int hops = ancillaryInt(d.header, IPPROTO_IPV6, IPV6_HOPLIMIT);
        // Without an ancillary hop limit there is no other source, so kUnknownTtl is returned for
        // any accepted reply.
        return hops > 0 ? hops : kUnknownTtl;
    });
}

} // namespace

int icmpEchoTtl(const QString& host, int timeoutMs, bool* resolved) {
    if (resolved) {
        *resolved = true;
    }
    const QString name = host.trimmed();
    QList<QHostAddress> addresses;
    QHostAddress literal;
    // An address literal is used as it is, with no name lookup. An empty name skips the lookup and
    // ends as unresolved.
    if (literal.setAddress(name)) {
        addresses << literal;
    } else if (!name.isEmpty()) {
        const QHostInfo info = QHostInfo::fromName(name);
        // A lookup error leaves the list empty, which is reported as unresolved.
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
    // Each address gets the full timeoutMs, so two silent addresses at 1000 ms take about 2 s
    // before 0 is returned. The first address that answers ends the loop.
    for (const QHostAddress& address : std::as_const(addresses)) {
        // Every address that is not IPv4 goes to echoV6.
        const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
        const int ttl = v4 ? echoV4(address, timeoutMs) : echoV6(address, timeoutMs);
        if (ttl > 0) {
            return ttl;
        }
    }
    return 0;
}
