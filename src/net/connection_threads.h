#pragma once

#include <httplib.h>

#include <condition_variable>
#include <memory>
#include <mutex>

// The task queue of a cpp-httplib server that gives every connection a thread of its own, as
// keep-alive clients need: a fixed pool would leave a connection waiting until another one
// closes. At most maxThreads connections are served at once; accepting waits for a free
// place. shutdown() returns when every connection thread has ended.
class ConnectionThreads final : public httplib::TaskQueue {
public:
    explicit ConnectionThreads(int maxThreads);
    void enqueue(std::function<void()> fn) override;
    void shutdown() override;

private:
    // Shared with the threads, which may still be on their way out after shutdown().
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int active = 0;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
    int m_maxThreads;
};

// Binds host:port for the server: the address reusable at once after a restart but never
// shared with another listener (the library's default would share it through SO_REUSEPORT and
// hand that listener some of the connections), with a listen backlog that takes a burst of new
// connections (the library asks for 5). False when the port cannot be bound.
bool bindServer(httplib::Server& server, const char* host, int port);

// Connections as the servers use them: a thread each, open for as many requests as the client
// sends (closed after the library's idle time-out), answers sent without delay.
void configureKeepAlive(httplib::Server& server, int maxThreads);
