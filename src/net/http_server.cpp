#include "net/http_server.h"

#include "common/monitor_log.h"
#include "net/connection_threads.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRefusalLogPeriod = std::chrono::minutes(1);
constexpr size_t kMaxRememberedPeers = 4096;

bool hasBodyFraming(const httplib::Request& req) {
    // A request without either has no body (RFC 9112); the library would wait for the
    // connection to close instead.
    return req.has_header("Content-Length") ||
           req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
}

HttpRequest toRequest(const httplib::Request& req) {
    HttpRequest r;
    r.method = req.method;
    r.path = req.path;
    r.remoteAddress = QString::fromStdString(req.remote_addr);
    r.headers.reserve(req.headers.size());
    for (const auto& [name, value] : req.headers) {
        r.headers.emplace_back(name, value);
    }
    for (const auto& [name, value] : req.params) {
        r.params.emplace_back(name, value);
    }
    return r;
}

void apply(const HttpResponse& from, httplib::Response& to) {
    to.status = from.status;
    to.body = from.body.toStdString();
    for (const auto& [name, value] : from.headers) {
        to.set_header(name.c_str(), value);
    }
}

} // namespace

struct HttpServer::Impl {
    QString name;
    HttpHandler* handler;
    MonitorLog* log;
    std::unique_ptr<httplib::Server> server;
    std::thread listener;
    std::atomic<bool> listenerEnded{false};
    std::optional<AccessPolicy> policy; // set before the listener starts, read-only after
    int port = 0;

    std::mutex refusalsMutex;
    std::map<QString, Clock::time_point> lastRefusalLine; // per address

    // Reads the body, keeping at most kMaxBodyBytes. False when the connection failed.
    bool readBody(const httplib::Request& req, httplib::Response& res,
                  const httplib::ContentReader& reader, HttpRequest& into) {
        if (!hasBodyFraming(req)) {
            return true;
        }
        const bool ok = reader([&into](const char* data, size_t size) {
            if (into.bodyTooLarge) {
                return true; // read on to the end, keeping nothing
            }
            if (into.body.size() + static_cast<qsizetype>(size) > kMaxBodyBytes) {
                into.bodyTooLarge = true;
                into.body.clear();
                return true;
            }
            into.body.append(data, static_cast<qsizetype>(size));
            return true;
        });
        if (!ok && res.status == 413) {
            // A declared length over the limit: the library skipped the body unread.
            into.bodyTooLarge = true;
            into.body.clear();
            res.status = -1;
            return true;
        }
        return ok;
    }

    bool admitted(const HttpRequest& request, httplib::Response& res) {
        const AccessPolicy::Verdict verdict =
            policy->check(request.remoteAddress, request.header("Authorization"));
        if (verdict == AccessPolicy::Verdict::Allowed) {
            return true;
        }
        res.status = 403;
        res.body.clear();
        noteRefusal(request.remoteAddress, verdict);
        return false;
    }

    void noteRefusal(const QString& address, AccessPolicy::Verdict verdict) {
        const Clock::time_point now = Clock::now();
        {
            std::lock_guard lock(refusalsMutex);
            const auto it = lastRefusalLine.find(address);
            if (it != lastRefusalLine.end() && now - it->second < kRefusalLogPeriod) {
                return;
            }
            if (lastRefusalLine.size() >= kMaxRememberedPeers) {
                std::erase_if(lastRefusalLine, [&](const auto& entry) {
                    return now - entry.second >= kRefusalLogPeriod;
                });
            }
            lastRefusalLine[address] = now;
        }
        const QString reason = verdict == AccessPolicy::Verdict::AddressRefused
                                   ? QStringLiteral("адрес не входит в список разрешённых "
                                                    "(HTTP_ALLOW)")
                                   : QStringLiteral("нет верного ключа доступа (HTTP_TOKEN)");
        log->append(QStringLiteral("Отклонён запрос к ") + name + QStringLiteral(" с адреса ") +
                    address + QStringLiteral(": ") + reason);
    }

    void servePost(const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& reader) {
        HttpRequest request = toRequest(req);
        const bool read = readBody(req, res, reader, request);
        if (!admitted(request, res)) {
            return;
        }
        if (!read) {
            res.status = 400; // the client broke off; it reads no answer
            return;
        }
        apply(handler->handle(request), res);
    }

    void serveGet(const httplib::Request& req, httplib::Response& res) {
        const HttpRequest request = toRequest(req);
        if (admitted(request, res)) {
            apply(handler->handle(request), res);
        }
    }
};

HttpServer::HttpServer(QString name, HttpHandler* handler, MonitorLog* log)
    : m_impl(std::make_unique<Impl>()) {
    m_impl->name = std::move(name);
    m_impl->handler = handler;
    m_impl->log = log;
}

HttpServer::~HttpServer() {
    stop();
}

bool HttpServer::start(int port, const AccessPolicy& policy) {
    stop();
    if (port <= 0 || port > 65535) {
        return false;
    }
    auto server = std::make_unique<httplib::Server>();
    configureKeepAlive(*server, kMaxConnections);
    server->set_payload_max_length(static_cast<size_t>(kMaxBodyBytes));
    Impl* impl = m_impl.get();
    server->Post(
        ".*", [impl](const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader& reader) { impl->servePost(req, res, reader); });
    server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
        impl->serveGet(req, res);
    });
    if (!bindServer(*server, "0.0.0.0", port)) {
        return false;
    }
    m_impl->policy = policy;
    m_impl->port = port;
    m_impl->server = std::move(server);
    m_impl->listenerEnded = false;
    m_impl->listener = std::thread([impl] {
        impl->server->listen_after_bind();
        impl->listenerEnded = true;
    });
    // The library's stop() does nothing until the listener runs.
    while (!m_impl->server->is_running() && !m_impl->listenerEnded) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void HttpServer::stop() {
    if (!m_impl->server) {
        return;
    }
    m_impl->server->stop();
    if (m_impl->listener.joinable()) {
        m_impl->listener.join();
    }
    m_impl->server.reset();
    m_impl->port = 0;
}

bool HttpServer::isRunning() const {
    return m_impl->server != nullptr;
}

int HttpServer::port() const {
    return m_impl->port;
}
