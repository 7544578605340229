#include "net/http_daemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The listening socket, made here rather than by the library so that its address is reusable
// at once after a restart (SO_REUSEADDR) but never shared with another listener (no
// SO_REUSEPORT, which would hand that listener some of the connections). -1 when the port
// cannot be bound.
int listeningSocket(int port, bool ipv6) {
    const int fd =
        ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    const int yes = 1;
    const int no = 0;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    int bound = -1;
    if (ipv6) {
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no); // IPv4 peers too
        sockaddr_in6 address{};
        address.sin6_family = AF_INET6;
        address.sin6_addr = in6addr_any;
        address.sin6_port = htons(static_cast<uint16_t>(port));
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } else {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        address.sin_port = htons(static_cast<uint16_t>(port));
        bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    }
    if (bound != 0 || ::listen(fd, SOMAXCONN) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether fd is still a socket listening on port: the library may have closed it on a failed
// start, and the number may since belong to something else.
bool stillListening(int fd, int port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
        return false;
    }
    const uint16_t bound = address.ss_family == AF_INET6
                               ? reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port
                               : reinterpret_cast<const sockaddr_in*>(&address)->sin_port;
    return ntohs(bound) == port;
}

} // namespace

MHD_Daemon* startHttpDaemon(int port, bool dualStack, const HttpDaemonLimits& limits,
                            MHD_AcceptPolicyCallback accept, void* acceptContext,
                            MHD_AccessHandlerCallback handler, void* handlerContext,
                            std::vector<MHD_OptionItem> extra) {
    if (port <= 0 || port > 65535) {
        return nullptr;
    }
    extra.push_back({MHD_OPTION_END, 0, nullptr});
    int fd = dualStack ? listeningSocket(port, true) : -1;
    const bool ipv6 = fd >= 0;
    if (!ipv6) {
        fd = listeningSocket(port, false); // no IPv6 here, or not asked for
    }
    if (fd < 0) {
        return nullptr;
    }
    const unsigned flags =
        MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | (ipv6 ? MHD_USE_IPv6 : 0);
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, accept, acceptContext, handler, handlerContext, MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_THREAD_POOL_SIZE, limits.pollingThreads, MHD_OPTION_CONNECTION_LIMIT,
        limits.maxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT, limits.maxConnectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, limits.idleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
        limits.connectionMemory, MHD_OPTION_ARRAY, extra.data(), MHD_OPTION_END);
    if (!daemon && stillListening(fd, port)) {
        ::close(fd);
    }
    return daemon;
}
