#include "net/http_server.h"

#include "common/monitor_log.h"
#include "net/http_daemon.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kRefusalLogPeriod = std::chrono::minutes(1);
constexpr size_t kMaxRememberedPeers = 4096;
// How often the deadlines are looked at: a connection outlives its deadline by at most this.
constexpr auto kDeadlineSweep = std::chrono::milliseconds(250);
// At a stop, how long the answers of the last requests may take to go out.
constexpr auto kAnswerGrace = std::chrono::milliseconds(500);

// One TCP connection, in libmicrohttpd's socket context from its start to its close.
struct Connection {
    int fd = -1;
    // When the connection is cut unless it has moved on (steady clock ticks); 0: none, while
    // a handler works on it. Set by the event loop and the handlers' threads without a lock,
    // several times a request; the sweeper takes it back only if nobody moved it meanwhile.
    std::atomic<Clock::rep> deadline{0};
};

Clock::rep ticksOf(std::optional<Clock::time_point> deadline) {
    return deadline ? std::max<Clock::rep>(deadline->time_since_epoch().count(), 1) : 0;
}

// One request and its answer, in libmicrohttpd's request context.
struct Exchange {
    HttpRequest request;
    HttpResponse response;
    MHD_Connection* connection = nullptr;
    bool answered = false; // the handler's answer is in response
    bool dropped = false;  // the server stopped before a worker took it
};

QHostAddress peerAddress(const sockaddr* address) {
    return address ? plainAddress(QHostAddress(address)) : QHostAddress();
}

MHD_Result collect(void* into, MHD_ValueKind, const char* key, const char* value) {
    static_cast<std::vector<std::pair<std::string, std::string>>*>(into)->emplace_back(
        key, value ? value : "");
    return MHD_YES;
}

// How the body is framed, or the status that refuses the request.
struct Framing {
    int refusal = 0; // 0: none
    std::optional<qint64> length;
};

Framing framingOf(const HttpRequest& request) {
    Framing f;
    QByteArray coding;
    bool hasLength = false;
    for (const auto& [name, value] : request.headers) {
        if (strcasecmp(name.c_str(), "Transfer-Encoding") == 0) {
            if (!coding.isEmpty()) {
                coding += ',';
            }
            coding += QByteArray::fromStdString(value).trimmed().toLower();
        } else if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            bool ok = false;
            const qint64 length = QByteArray::fromStdString(value).trimmed().toLongLong(&ok);
            if (!ok || length < 0 || (hasLength && f.length != length)) {
                f.refusal = 400; // two lengths could be read two ways
                return f;
            }
            hasLength = true;
            f.length = length;
        }
    }
    if (!coding.isEmpty() && coding != "chunked") {
        f.refusal = 501; // a coding this server does not undo
    } else if (!coding.isEmpty() && hasLength) {
        f.refusal = 400;
    }
    return f;
}

} // namespace

struct HttpServer::Impl {
    QString name;
    HttpHandler* handler;
    MonitorLog* log;
    MHD_Daemon* daemon = nullptr;
    std::optional<AccessPolicy> policy; // set before the daemon starts, read-only after
    int port = 0;
    Clock::duration requestTime = kRequestTime;
    std::chrono::seconds idleTime = kIdleTime;

    std::mutex refusalsMutex;
    std::map<QString, Clock::time_point> lastRefusalLine; // per address

    // Neither of the two locks below is ever held while calling into the library, whose
    // callbacks (which may run under its own locks) take them.
    std::mutex connectionsMutex; // guards the set
    std::set<Connection*> connections;
    std::condition_variable sweepWake;
    bool sweeping = false;
    std::thread sweeper;

    std::mutex workMutex; // guards what follows
    std::condition_variable workAvailable;
    std::condition_variable resumed;
    std::deque<Exchange*> waiting;
    std::vector<std::thread> workers;
    int idleWorkers = 0;
    int suspended = 0;  // connections suspended for a handler, not resumed yet
    int unfinished = 0; // requests handed to the handler whose answer has not gone out yet
    bool stopping = false;

    // --- callbacks of the event loop -------------------------------------------------------

    static MHD_Result onAccept(void* self, const sockaddr* address, socklen_t) {
        Impl* impl = static_cast<Impl*>(self);
        const QHostAddress peer = peerAddress(address);
        if (impl->policy->allows(peer)) {
            return MHD_YES;
        }
        impl->noteRefusal(peer.toString(), AccessPolicy::Verdict::AddressRefused);
        return MHD_NO;
    }

    static void onConnection(void* self, MHD_Connection* c, void** context,
                             MHD_ConnectionNotificationCode code) {
        Impl* impl = static_cast<Impl*>(self);
        std::lock_guard lock(impl->connectionsMutex);
        if (code == MHD_CONNECTION_NOTIFY_STARTED) {
            auto* connection = new Connection;
            const MHD_ConnectionInfo* info =
                MHD_get_connection_info(c, MHD_CONNECTION_INFO_CONNECTION_FD);
            connection->fd = info ? info->connect_fd : -1;
            connection->deadline = ticksOf(Clock::now() + impl->requestTime);
            impl->connections.insert(connection);
            *context = connection;
        } else {
            // The socket is still open here: the sweeper, which holds the lock while it cuts,
            // never reaches a descriptor that has been closed and perhaps reused.
            auto* connection = static_cast<Connection*>(*context);
            impl->connections.erase(connection);
            delete connection;
            *context = nullptr;
        }
    }

    // The request line has arrived: the rest of the request has kRequestTime.
    static void* onRequestLine(void* self, const char*, MHD_Connection* c) {
        Impl* impl = static_cast<Impl*>(self);
        impl->setDeadline(c, Clock::now() + impl->requestTime);
        return nullptr;
    }

    static void onCompleted(void* self, MHD_Connection* c, void** context,
                            MHD_RequestTerminationCode) {
        Impl* impl = static_cast<Impl*>(self);
        auto* exchange = static_cast<Exchange*>(*context);
        if (exchange && exchange->connection) {
            std::lock_guard lock(impl->workMutex);
            --impl->unfinished;
            impl->resumed.notify_all();
        }
        delete exchange;
        *context = nullptr;
        impl->setDeadline(c, Clock::now() + impl->idleTime);
    }

    static MHD_Result onRequest(void* self, MHD_Connection* c, const char* url, const char* method,
                                const char*, const char* data, size_t* size, void** context) {
        Impl* impl = static_cast<Impl*>(self);
        auto* exchange = static_cast<Exchange*>(*context);
        if (!exchange) {
            exchange = new Exchange;
            *context = exchange;
            return impl->begin(*exchange, c, url, method);
        }
        if (exchange->dropped) {
            return MHD_NO; // closes the connection
        }
        if (exchange->answered) {
            return queue(c, exchange->response);
        }
        if (*size > 0) {
            HttpRequest& r = exchange->request;
            if (!r.bodyTooLarge && r.body.size() + qsizetype(*size) <= kMaxBodyBytes) {
                r.body.append(data, qsizetype(*size));
            } else if (!r.bodyTooLarge) {
                r.bodyTooLarge = true; // read on to the end, keeping nothing
                r.body = QByteArray();
            }
            *size = 0;
            return MHD_YES;
        }
        return impl->dispatch(exchange, c);
    }

    // --- the steps of a request --------------------------------------------------------

    // The headers are in: what can be answered without the body is answered now, the rest
    // waits for the body.
    MHD_Result begin(Exchange& exchange, MHD_Connection* c, const char* url, const char* method) {
        HttpRequest& r = exchange.request;
        r.method = method;
        r.path = url;
        MHD_get_connection_values(c, MHD_HEADER_KIND, &collect, &r.headers);
        MHD_get_connection_values(c, MHD_GET_ARGUMENT_KIND, &collect, &r.params);
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        r.remoteAddress = peerAddress(info ? info->client_addr : nullptr).toString();

        const Framing framing = framingOf(r);
        if (framing.refusal != 0) {
            return queue(c, HttpResponse{framing.refusal, {}, {{"Connection", "close"}}});
        }
        if (r.method != "POST" && r.method != "GET") {
            return queue(c, HttpResponse::notServed());
        }
        if (!policy->tokenAccepted(r.header("Authorization"))) {
            noteRefusal(r.remoteAddress, AccessPolicy::Verdict::TokenRefused);
            return queue(c, HttpResponse{403, {}, {}});
        }
        if (framing.length && *framing.length > kMaxBodyBytes) {
            r.bodyTooLarge = true; // the body is read and dropped as it comes
        }
        return MHD_YES;
    }

    // The request is whole: the connection rests until its answer is there, which the handler
    // gives from another thread, or a worker runs the handler.
    MHD_Result dispatch(Exchange* exchange, MHD_Connection* c) {
        setDeadline(c, std::nullopt);
        {
            std::lock_guard lock(workMutex);
            if (stopping) {
                return MHD_NO;
            }
            exchange->connection = c;
            ++suspended;
            ++unfinished;
        }
        MHD_suspend_connection(c);
        HttpHandler::Done done = [this, exchange](HttpResponse answer) {
            answered(exchange, std::move(answer));
        };
        if (handler->handleLater(exchange->request, done)) {
            return MHD_YES; // the exchange may be answered and gone already
        }
        {
            std::lock_guard lock(workMutex);
            if (!stopping) {
                waiting.push_back(exchange);
                // A worker woken but not yet running still counts as idle, so the queue is
                // compared with the idle ones rather than asking whether there is one.
                if (waiting.size() > size_t(idleWorkers) && int(workers.size()) < kMaxWorkers) {
                    workers.emplace_back([this] { work(); });
                }
                workAvailable.notify_one();
                return MHD_YES;
            }
        }
        // The server began to stop meanwhile and no worker will take it: dropped as the
        // waiting ones are.
        exchange->dropped = true;
        resume(exchange);
        return MHD_YES;
    }

    void work() {
        for (;;) {
            Exchange* exchange = nullptr;
            {
                std::unique_lock lock(workMutex);
                ++idleWorkers;
                workAvailable.wait(lock, [this] { return stopping || !waiting.empty(); });
                --idleWorkers;
                if (waiting.empty()) {
                    return; // stopping
                }
                exchange = waiting.front();
                waiting.pop_front();
            }
            HttpResponse answer;
            try {
                answer = handler->handle(exchange->request);
            } catch (const std::exception& e) {
                log->append(QStringLiteral("Ошибка обработки запроса к ") + name + " - " +
                            QString::fromUtf8(e.what()));
                answer = HttpResponse{500, {}, {}};
            }
            answered(exchange, std::move(answer));
        }
    }

    void answered(Exchange* exchange, HttpResponse answer) {
        exchange->response = std::move(answer);
        exchange->answered = true;
        // The client has kRequestTime to take the answer.
        setDeadline(exchange->connection, Clock::now() + requestTime);
        resume(exchange);
    }

    // Gives the connection back to the event loop, which answers (or drops) it; the exchange
    // belongs to the event loop again from here on.
    void resume(Exchange* exchange) {
        MHD_resume_connection(exchange->connection);
        std::lock_guard lock(workMutex);
        --suspended;
        resumed.notify_all();
    }

    static MHD_Result queue(MHD_Connection* c, const HttpResponse& answer) {
        MHD_Response* response = MHD_create_response_from_buffer(
            size_t(answer.body.size()), const_cast<char*>(answer.body.constData()),
            MHD_RESPMEM_MUST_COPY);
        if (!response) {
            return MHD_NO;
        }
        bool typed = false;
        for (const auto& [header, value] : answer.headers) {
            MHD_add_response_header(response, header.c_str(), value.c_str());
            typed = typed || strcasecmp(header.c_str(), "Content-Type") == 0;
        }
        if (!typed && !answer.body.isEmpty()) {
            MHD_add_response_header(response, "Content-Type", "text/plain");
        }
        const MHD_Result queued = MHD_queue_response(c, unsigned(answer.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    // --- deadlines -----------------------------------------------------------------------

    void setDeadline(MHD_Connection* c, std::optional<Clock::time_point> deadline) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(c, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
        if (!info || !info->socket_context) {
            return;
        }
        // The connection lives while libmicrohttpd calls us for it: no lock needed.
        static_cast<Connection*>(info->socket_context)->deadline = ticksOf(deadline);
    }

    // Cuts the connections past their deadline: the event loop then finds them at their end
    // and closes them as it closes any other.
    void sweep() {
        std::unique_lock lock(connectionsMutex);
        while (sweeping) {
            sweepWake.wait_for(lock, kDeadlineSweep);
            const Clock::rep now = Clock::now().time_since_epoch().count();
            for (Connection* connection : connections) {
                Clock::rep deadline = connection->deadline;
                if (deadline != 0 && deadline <= now &&
                    connection->deadline.compare_exchange_strong(deadline, 0)) {
                    ::shutdown(connection->fd, SHUT_RDWR);
                }
            }
        }
    }

    // --- refusals ------------------------------------------------------------------------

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
        const QString reason =
            verdict == AccessPolicy::Verdict::AddressRefused
                ? QStringLiteral("адрес не входит в список разрешённых (HTTP_ALLOW)")
                : QStringLiteral("нет верного ключа доступа (") + policy->tokenName() + u')';
        log->append(QStringLiteral("Отклонён запрос к ") + name + QStringLiteral(" с адреса ") +
                    address + QStringLiteral(": ") + reason);
    }

    void shutDown() {
        const MHD_socket listener = MHD_quiesce_daemon(daemon);
        {
            std::lock_guard lock(connectionsMutex);
            sweeping = false;
        }
        sweepWake.notify_all();
        sweeper.join();
        std::deque<Exchange*> dropped;
        {
            std::lock_guard lock(workMutex);
            stopping = true;
            dropped.swap(waiting);
        }
        workAvailable.notify_all();
        for (Exchange* exchange : dropped) {
            exchange->dropped = true;
            resume(exchange);
        }
        {
            // Every connection must be back in the event loop before it is stopped, and the
            // answers of the requests handled meanwhile get a moment to go out.
            std::unique_lock lock(workMutex);
            resumed.wait(lock, [this] { return suspended == 0; });
            resumed.wait_for(lock, kAnswerGrace, [this] { return unfinished == 0; });
        }
        for (std::thread& worker : workers) {
            worker.join();
        }
        workers.clear();
        MHD_stop_daemon(daemon);
        daemon = nullptr;
        if (listener != MHD_INVALID_SOCKET) {
            ::close(listener);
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
    Impl* impl = m_impl.get();
    impl->policy = policy;
    impl->stopping = false;
    impl->sweeping = true;
    const HttpDaemonLimits limits{kPollingThreads, kMaxConnections, kMaxConnectionsPerAddress,
                                  static_cast<unsigned>(impl->idleTime.count()), kConnectionMemory};
    impl->daemon = startHttpDaemon(
        port, policy.namesIPv6(), limits, &Impl::onAccept, impl, &Impl::onRequest, impl,
        {{MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::onConnection), impl},
         {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::onCompleted), impl},
         {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::onRequestLine), impl}});
    if (!impl->daemon) {
        impl->sweeping = false;
        return false;
    }
    impl->port = port;
    impl->sweeper = std::thread([impl] { impl->sweep(); });
    return true;
}

void HttpServer::setTimeLimits(std::chrono::milliseconds requestTime,
                               std::chrono::seconds idleTime) {
    m_impl->requestTime = requestTime;
    m_impl->idleTime = idleTime;
}

void HttpServer::stop() {
    if (!m_impl->daemon) {
        return;
    }
    m_impl->shutDown();
    m_impl->port = 0;
}

bool HttpServer::isRunning() const {
    return m_impl->daemon != nullptr;
}

int HttpServer::port() const {
    return m_impl->port;
}
