// The yardstick of the HTTP benchmark: a cpp-httplib server with the same connection handling
// as the receipt servers (a thread per keep-alive connection, no Nagle delay, the same listen
// backlog) that answers every POST with a constant, storing nothing.
//
//   tamblo-bench-bare-server PORT     serves until SIGTERM or SIGINT

#include "net/connection_threads.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

httplib::Server* g_server = nullptr;

void stopServer(int) {
    if (g_server) {
        g_server->stop();
    }
}

} // namespace

int main(int argc, char* argv[]) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    httplib::Server server;
    configureKeepAlive(server, 256);
    server.Post(".*",
                [](const httplib::Request&, httplib::Response& res) { res.body = "result_OK"; });
    g_server = &server;
    std::signal(SIGTERM, stopServer);
    std::signal(SIGINT, stopServer);
    if (!bindServer(server, "0.0.0.0", port)) {
        std::fprintf(stderr, "port %d cannot be bound\n", port);
        return 1;
    }
    server.listen_after_bind();
    return 0;
}
