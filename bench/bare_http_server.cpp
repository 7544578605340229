// The yardstick of the HTTP benchmarks: a libmicrohttpd daemon run as the receipt servers run
// theirs (the same event loop, polling threads and limits), that answers every request with a
// constant on the event loop itself, storing nothing.
//
//   tamblo-bench-bare-server PORT     serves until SIGTERM or SIGINT

#include "net/http_daemon.h"
#include "net/http_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t g_stop = 0;

void stopServer(int) {
    g_stop = 1;
}

MHD_Result answer(void*, MHD_Connection* c, const char*, const char*, const char*, const char*,
                  size_t* size, void** context) {
    static int seen;
    if (!*context) {
        *context = &seen; // the headers: wait for the body
        return MHD_YES;
    }
    if (*size > 0) {
        *size = 0;
        return MHD_YES;
    }
    static const char kBody[] = "result_OK";
    MHD_Response* response = MHD_create_response_from_buffer(
        std::strlen(kBody), const_cast<char*>(kBody), MHD_RESPMEM_PERSISTENT);
    const MHD_Result queued = MHD_queue_response(c, 200, response);
    MHD_destroy_response(response);
    return queued;
}

} // namespace

int main(int argc, char* argv[]) {
    const int port = argc > 1 ? std::atoi(argv[1]) : 0;
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    const HttpDaemonLimits limits{HttpServer::kPollingThreads, HttpServer::kMaxConnections,
                                  HttpServer::kMaxConnectionsPerAddress,
                                  unsigned(HttpServer::kIdleTime.count()),
                                  HttpServer::kConnectionMemory};
    MHD_Daemon* daemon = startHttpDaemon(port, false, limits, nullptr, nullptr, &answer, nullptr);
    if (!daemon) {
        std::fprintf(stderr, "port %d cannot be bound\n", port);
        return 1;
    }
    std::signal(SIGTERM, stopServer);
    std::signal(SIGINT, stopServer);
    while (!g_stop) {
        ::pause();
    }
    MHD_stop_daemon(daemon);
    return 0;
}
