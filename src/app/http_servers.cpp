#include "app/http_servers.h"

#include "app/engine.h"
#include "app/metrics_text.h"
#include "common/monitor_log.h"
#include "db/deployment_settings.h"

#include <QDir>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <chrono>

namespace {

constexpr auto kEnginePoll = std::chrono::milliseconds(100);

// The token that lets requests in; each server has its own, so that a shop can guard web
// receipts without shutting its mobile cashiers out. One written into the database in clear is
// refused (start-up says how to store it); the server then answers no request rather than every
// one: a token nobody knows stands in for it.
QString serverToken(ServerContext& ctx, DeploymentKey token) {
    if (isRefusedSecret(ctx.sql(), token)) {
        QByteArray unknown(32, Qt::Uninitialized);
        QRandomGenerator::system()->generate(unknown.begin(), unknown.end());
        return QString::fromLatin1(unknown.toHex());
    }
    return deploymentValue(ctx.sql(), token);
}

AccessPolicy accessPolicy(ServerContext& ctx, DeploymentKey token) {
    AccessPolicy policy(deploymentValue(ctx.sql(), DeploymentKey::HttpAllow),
                        serverToken(ctx, token),
                        QString::fromLatin1(deploymentSetting(token).name));
    for (const QString& entry : policy.invalidEntries()) {
        ctx.logLine("Ошибка в настройке HTTP_ALLOW - не адрес и не сеть: " + entry);
    }
    return policy;
}

void logIntakeFailure(ServerContext& ctx, const QString& error) {
    ctx.logLine("Ошибка. Не удалось открыть базу данных для приёма чеков - " + error);
}

} // namespace

HttpServers::HttpServers(QString dataDir, MonitorLog* log)
    : m_dataDir(std::move(dataDir))
    , m_log(log)
    , m_writer(QDir(m_dataDir).filePath("db.sqlite"), m_dataDir)
    , m_webHandler(&m_writer, this, this, log)
    , m_mobileHandler(&m_writer, log)
    , m_web(QStringLiteral("web серверу"), &m_webHandler, log)
    , m_mobile(QStringLiteral("серверу мобильных касс"), &m_mobileHandler, log) {}

HttpServers::~HttpServers() {
    stopAll();
}

void HttpServers::attach(Engine* engine, const TickSteps& steps) {
    m_engine = engine;
    m_zReport = steps.zReport;
    m_xReport = steps.xReport;
}

bool HttpServers::startServer(ServerContext& ctx, HttpServer& server, int port) {
    stopServer(server);
    QString error;
    if (!m_writer.isRunning() && !m_writer.start(&error)) {
        logIntakeFailure(ctx, error);
        return false;
    }
    // A port that cannot be bound leaves the server off without a line, as the settings
    // window's test button shows.
    return server.start(port, accessPolicy(ctx, &server == &m_web ? DeploymentKey::HttpToken
                                                                  : DeploymentKey::MobileToken));
}

void HttpServers::stopServer(HttpServer& server) {
    // A request of that server waiting for the engine gives up, so that the work thread, which
    // stops the server, does not wait for itself.
    m_stopping = true;
    server.stop();
    m_stopping = false;
}

void HttpServers::startWeb(ServerContext& ctx) {
    startServer(ctx, m_web, ctx.settings().webPort);
}

void HttpServers::startMobile(ServerContext& ctx) {
    startServer(ctx, m_mobile, ctx.settings().webPosPort);
}

void HttpServers::stopAll() {
    m_stopping = true;
    m_web.stop();
    m_mobile.stop();
    m_writer.stop();
}

bool HttpServers::resumeIntake(ServerContext& ctx, QString* error) {
    QString failure;
    if (m_writer.resume(&failure)) {
        return true;
    }
    logIntakeFailure(ctx, failure);
    if (error) {
        *error = failure;
    }
    return false;
}

bool HttpServers::testPort(ServerContext& ctx, bool mobile, int port, bool active) {
    HttpServer& server = mobile ? m_mobile : m_web;
    bool ok = server.isRunning() && server.port() == port;
    if (!ok) {
        ok = startServer(ctx, server, port);
    }
    if (!ok || !active) {
        stopServer(server);
    }
    return ok;
}

template <class T> bool HttpServers::waitForEngine(std::future<T>& done) const {
    while (done.wait_for(kEnginePoll) != std::future_status::ready) {
        if (m_stopping) {
            return false;
        }
    }
    return true;
}

std::optional<QByteArray> HttpServers::statusJson(bool askRegistrars) {
    if (!m_engine || m_stopping) {
        return std::nullopt;
    }
    std::future<ServerStatus> status = m_engine->status(askRegistrars);
    if (!waitForEngine(status)) {
        return std::nullopt;
    }
    return QJsonDocument(status.get().toJson()).toJson(QJsonDocument::Compact);
}

std::optional<QByteArray> HttpServers::metricsText() {
    if (!m_engine || m_stopping) {
        return std::nullopt;
    }
    std::future<ServerStatus> status = m_engine->status(false);
    std::future<receipt_counters::Counts> counts = m_engine->call(
        [](ServerContext& ctx) {
            return ctx.db ? receipt_counters::read(ctx.sql()) : receipt_counters::Counts{};
        },
        false); // counters only: the lanes go on printing
    if (!waitForEngine(status) || !waitForEngine(counts)) {
        return std::nullopt;
    }
    try {
        return ::metricsText(status.get(), counts.get());
    } catch (const std::future_error&) {
        return std::nullopt; // shutdown began before the jobs ran
    }
}

bool HttpServers::runReport(Kind kind, int num) {
    if (!m_engine || m_stopping) {
        return false;
    }
    const auto step = kind == Kind::Z ? m_zReport : m_xReport;
    std::future<void> done = m_engine->callOnRegistrar(num, [step, num](ServerContext& ctx) {
        if (step) {
            step(ctx, num);
        }
    });
    if (!waitForEngine(done)) {
        return false;
    }
    try {
        done.get();
        return true;
    } catch (const std::exception& e) {
        m_log->append("Ошибка - " + QString::fromUtf8(e.what()));
        return false;
    }
}
