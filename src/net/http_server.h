#pragma once

#include "net/access_policy.h"
#include "net/http_message.h"

#include <QString>
#include <chrono>
#include <memory>

class MonitorLog;

// One HTTP server on a port of its own, on libmicrohttpd's event loop (epoll, a small pool of
// polling threads), so that no client can stall another by holding a connection:
//   - A peer whose address the access policy refuses is closed as it connects, before a byte
//     of it is read (one monitor line a minute per address). Every request then needs the
//     policy's token (refused: status 403, no body, the same line).
//   - Connections are capped per address and in all; further ones are closed at once.
//   - A request must arrive whole (headers and body) within kRequestTime of its first line, a
//     new connection must bring its first request within kRequestTime, a kept-alive one the
//     next within kIdleTime of the last answer, and an answer must be taken by the client
//     within kRequestTime; otherwise the connection is closed. Headers share a fixed memory of
//     kConnectionMemory bytes per connection.
//   - A body is kept up to kMaxBodyBytes; a larger one is read on to its end and dropped (the
//     handler sees bodyTooLarge). Bodies are never decompressed. A transfer coding other than
//     chunked (in any letter case) is answered 501, a request with both a length and a
//     transfer coding or with two lengths 400, and the connection closed.
//   - Each whole POST or GET request goes to the handler, first to handleLater() on the event
//     loop (for an answer that comes from another thread), else to handle() on a worker
//     thread (at most kMaxWorkers at once; further ones wait); meanwhile the event loop serves
//     the other connections. Other methods are answered 404 with no body.
//
// Owned by whoever starts it; start() and stop() from one thread at a time (the work thread at
// start-up and exit). The handler and the log must outlive the server.
class HttpServer {
public:
    static constexpr qsizetype kMaxBodyBytes = 1 << 20;
    static constexpr unsigned kPollingThreads = 2;
    static constexpr unsigned kMaxConnections = 512;
    static constexpr unsigned kMaxConnectionsPerAddress = 128;
    static constexpr std::chrono::seconds kRequestTime{10};
    static constexpr std::chrono::seconds kIdleTime{10};
    static constexpr size_t kConnectionMemory = 32 * 1024;
    static constexpr int kMaxWorkers = 64;

    // name: how the refusal lines call the server ("web серверу").
    HttpServer(QString name, HttpHandler* handler, MonitorLog* log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the port on every IPv4 address, and on every IPv6 address as well when the policy
    // names an IPv6 network, and starts serving. False, with nothing left running, when the
    // port is out of range or cannot be bound. A running server is stopped first.
    bool start(int port, const AccessPolicy& policy);
    // Other times than kRequestTime and kIdleTime from the next start() on (for tests).
    void setTimeLimits(std::chrono::milliseconds requestTime, std::chrono::seconds idleTime);
    // Stops accepting, lets the requests already in a handler finish (a request waiting for
    // a worker is dropped), then closes every connection at once.
    void stop();
    bool isRunning() const;
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
