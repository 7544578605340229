#pragma once

#include "app/tick_steps.h"
#include "net/http_server.h"
#include "net/intake_writer.h"
#include "net/mobile_cashier_handler.h"
#include "net/report_runner.h"
#include "net/status_source.h"
#include "net/web_receipt_handler.h"

#include <QString>
#include <atomic>
#include <memory>

class Engine;
class MonitorLog;
struct ServerContext;

// The web receipt server and the mobile cashier server of the running program, with what they
// share: the intake writer (their own database connection), the report runner, which hands
// Z and X reports to the engine as jobs and waits for them, and the status of GET /status and
// GET /metrics, which the engine gathers from the one source of server status
// (server_status.h) and the receipt counts (receipt_counters.h).
//
// Owned by main() and outliving the engine. startWeb(), startMobile(), stopAll(), pauseIntake()
// and resumeIntake() run on the engine's work thread (start-up and exit steps, jobs). A request
// waiting for a report gives up once stopAll() has begun, so the work thread can stop the servers
// without waiting for itself.
class HttpServers final : public ReportRunner, public StatusSource {
public:
    HttpServers(QString dataDir, MonitorLog* log);
    ~HttpServers() override;

    // The engine that runs the reports, and the report steps it runs them with.
    void attach(Engine* engine, const TickSteps& steps);

    // Each starts its server on the port of the settings; a port that cannot be bound leaves
    // that server off. Both read the access rules afresh: HTTP_ALLOW, and the server's token
    // (HTTP_TOKEN for the web receipt server, MOBILE_TOKEN for the mobile cashier server).
    void startWeb(ServerContext& ctx);
    void startMobile(ServerContext& ctx);
    void stopAll();
    // The settings window's port test of one server with the port and activity flag the
    // window holds (edited or not): the server listens on that port, then stays on only when
    // active is set. A server already listening on that port passes without a restart. A port
    // that cannot be bound (or lies outside 1 to 65535) fails and leaves that server off.
    bool testPort(ServerContext& ctx, bool mobile, int port, bool active);
    // Around a repair of the database file: the intake writer closes its connection, and a
    // request that stores or reads meanwhile waits for resumeIntake() (see IntakeWriter).
    // resumeIntake() logs and is false with *error when the connection could not be opened
    // again.
    void pauseIntake() { m_writer.pause(); }
    bool resumeIntake(ServerContext& ctx, QString* error);
    bool webRunning() const { return m_web.isRunning(); }
    bool mobileRunning() const { return m_mobile.isRunning(); }

    bool runReport(Kind kind, int num) override;
    std::optional<QByteArray> statusJson(bool askRegistrars) override;
    std::optional<QByteArray> metricsText() override;

private:
    bool startServer(ServerContext& ctx, HttpServer& server, int port);
    void stopServer(HttpServer& server);
    // Waits for a job of the engine; false when exit began first.
    template <class T> bool waitForEngine(std::future<T>& done) const;

    QString m_dataDir;
    MonitorLog* m_log;
    Engine* m_engine = nullptr;
    std::function<void(ServerContext&, int)> m_zReport;
    std::function<void(ServerContext&, int)> m_xReport;
    std::atomic<bool> m_stopping{false};

    IntakeWriter m_writer;
    WebReceiptHandler m_webHandler;
    MobileCashierHandler m_mobileHandler;
    HttpServer m_web;
    HttpServer m_mobile;
};
