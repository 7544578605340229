#pragma once

#include "net/access_policy.h"
#include "net/http_message.h"

#include <QString>
#include <memory>

class MonitorLog;

// One HTTP server on a port of its own (cpp-httplib underneath): every connection gets a
// thread of its own and stays open between requests (keep-alive). Each POST or GET is checked
// against the access policy (refused: status 403, no body, one monitor line a minute per
// address), its body read up to kMaxBodyBytes (a larger one is skipped, never held whole in
// memory, and the handler sees bodyTooLarge), and handed to the handler. Other methods get
// the library's own answers.
//
// Owned by whoever starts it; start() and stop() from one thread at a time (the work thread at
// start-up and exit). The handler and the log must outlive the server.
class HttpServer {
public:
    static constexpr qsizetype kMaxBodyBytes = 1 << 20;
    // Connections served at once; further ones wait in the listen backlog.
    static constexpr int kMaxConnections = 256;

    // name: how the refusal lines call the server ("web сервер").
    HttpServer(QString name, HttpHandler* handler, MonitorLog* log);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the port on every IPv4 address and starts serving. False, with nothing left
    // running, when the port is out of range or cannot be bound. A running server is stopped
    // first.
    bool start(int port, const AccessPolicy& policy);
    // Stops accepting and returns when every connection has ended (an idle keep-alive
    // connection ends within its time-out).
    void stop();
    bool isRunning() const;
    int port() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};
