#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// A request and its answer as the handlers see them, free of the HTTP library, so that unit
// tests call a handler without a socket.
struct HttpRequest {
    std::string method; // "POST", "GET", …
    std::string path;   // compared exactly and case-sensitively by the handlers
    std::vector<std::pair<std::string, std::string>> headers;
    std::vector<std::pair<std::string, std::string>> params; // of the query string
    // The body as received; empty when the request carried none. A body over the server's
    // limit is not kept: bodyTooLarge is set and body stays empty.
    QByteArray body;
    bool bodyTooLarge = false;
    QString remoteAddress;

    bool hasBody() const { return !body.isEmpty(); }
    // The first header of that name (letter case ignored); empty when there is none.
    std::string header(const std::string& name) const;
    // The first query parameter of that name; empty when there is none.
    std::string param(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    QByteArray body;
    // Extra headers; without a Content-Type the server's default applies.
    std::vector<std::pair<std::string, std::string>> headers;

    static HttpResponse text(const QByteArray& body) { return HttpResponse{200, body, {}}; }
    // What a server answers for a method or path it does not serve: no body of its own.
    static HttpResponse notServed() { return HttpResponse{404, {}, {}}; }
};

// Answers the requests of one server. Called on the server's threads, several at a time:
// implementations are thread-safe.
class HttpHandler {
public:
    using Done = std::function<void(HttpResponse)>;

    virtual ~HttpHandler() = default;
    // Called on a worker thread: may wait (for a database, for the engine).
    virtual HttpResponse handle(const HttpRequest& request) = 0;
    // Called first, on the server's event loop, which must not wait: a handler that can answer
    // the request without waiting on this thread (its answer comes from another thread) takes
    // it and returns true, and calls done once, from any thread. By default, and when it
    // returns false, the request goes to handle() on a worker.
    virtual bool handleLater(const HttpRequest& request, Done& done) {
        (void)request;
        (void)done;
        return false;
    }
};

// The plain-text answers of both servers.
inline const QByteArray kResultOk = QByteArrayLiteral("result_OK");
inline const QByteArray kResultError = QByteArrayLiteral("result_Error");
