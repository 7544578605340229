#include "net/connection_threads.h"

#include <sys/socket.h>
#include <thread>

namespace {

// Requests on one connection before the server closes it (the client then opens another).
constexpr size_t kKeepAliveMaxRequests = 100000;

} // namespace

ConnectionThreads::ConnectionThreads(int maxThreads)
    : m_maxThreads(maxThreads) {}

void ConnectionThreads::enqueue(std::function<void()> fn) {
    {
        std::unique_lock lock(m_state->mutex);
        m_state->changed.wait(lock, [this] { return m_state->active < m_maxThreads; });
        ++m_state->active;
    }
    std::thread([state = m_state, fn = std::move(fn)] {
        fn();
        std::lock_guard lock(state->mutex);
        --state->active;
        state->changed.notify_all();
    }).detach();
}

void ConnectionThreads::shutdown() {
    std::unique_lock lock(m_state->mutex);
    m_state->changed.wait(lock, [this] { return m_state->active == 0; });
}

bool bindServer(httplib::Server& server, const char* host, int port) {
    auto listening = std::make_shared<socket_t>(INVALID_SOCKET);
    server.set_socket_options([listening](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listening = sock;
    });
    if (!server.bind_to_port(host, port)) {
        return false;
    }
    // A second listen() on a listening socket only changes its backlog.
    ::listen(*listening, SOMAXCONN);
    return true;
}

void configureKeepAlive(httplib::Server& server, int maxThreads) {
    server.new_task_queue = [maxThreads] { return new ConnectionThreads(maxThreads); };
    server.set_keep_alive_max_count(kKeepAliveMaxRequests);
    // An answer goes out in more than one write; waiting for the peer's acknowledgement
    // between them (Nagle) would add tens of milliseconds to each request.
    server.set_tcp_nodelay(true);
}
