#pragma once

#include <microhttpd.h>
#include <vector>

// The libmicrohttpd daemon as both HTTP servers (and the benchmark's bare server) run it: an
// epoll event loop on a pool of polling threads, connections capped per address and in all, a
// fixed memory per connection, an idle time-out, suspend and resume allowed, the address
// reusable at once after a restart but never shared with another listener.
//
// Starts listening on port (IPv4, or IPv4 and IPv6 when dualStack; should the IPv6 socket not
// be had, IPv4 alone), with extra options of the caller's (MHD_OPTION_END not needed). Null
// when the port cannot be bound. Stopped with MHD_quiesce_daemon(), whose socket the caller
// closes after MHD_stop_daemon().
struct HttpDaemonLimits {
    unsigned pollingThreads;
    unsigned maxConnections;
    unsigned maxConnectionsPerAddress;
    unsigned idleSeconds;
    size_t connectionMemory;
};

MHD_Daemon* startHttpDaemon(int port, bool dualStack, const HttpDaemonLimits& limits,
                            MHD_AcceptPolicyCallback accept, void* acceptContext,
                            MHD_AccessHandlerCallback handler, void* handlerContext,
                            std::vector<MHD_OptionItem> extra = {});
