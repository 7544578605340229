#include "app/engine_worker.h"

#include "app/server_startup.h"
#include "app/tick.h"
#include "common/clock.h"
#include "common/number_format.h"
#include "common/wait.h"
#include "fiscal/driver_factory.h"

#include <QDir>
#include <QThread>
#include <algorithm>
#include <exception>
#include <limits>

namespace {

constexpr int kFirstResumeDelayMs = 30 * 1000;
constexpr int kMaxResumeDelayMs = 15 * 60 * 1000;
constexpr int kMinResumeDelayMs = 1000;

QString stamp() {
    const QDateTime now = nowLocal();
    return fmt::formatDate(now.date()) + " - " + fmt::formatTime(now.time());
}

} // namespace

EngineWorker::EngineWorker(Engine* engine, QString dataDir, MonitorLog* log, TickSteps steps)
    : m_engine(engine)
    , m_steps(std::move(steps))
    , m_monitor(new StatusMonitor(log, this)) {
    m_ctx.dataDir = std::move(dataDir);
    m_ctx.log = log;
    m_ctx.setStatus = [engine](const QString& text) { emit engine->statusChanged(text); };
    m_ctx.notify = [engine](const QString& text) { emit engine->notification(text); };
    m_ctx.runWaitingJobs = [this] { drainJobs(); };
}

void EngineWorker::enqueue(Engine::Job job, bool hold) {
    {
        std::lock_guard lock(m_jobsMutex);
        m_jobs.push_back({std::move(job), hold});
    }
    QMetaObject::invokeMethod(
        this, [this] { drainJobs(); }, Qt::QueuedConnection);
}

void EngineWorker::enqueueForRegistrar(int num, Engine::Job job) {
    auto shared = std::make_shared<Engine::Job>(std::move(job));
    Engine::Job route = [this, num, shared](ServerContext& ctx) {
        if (m_lanes) {
            m_lanes->refresh(ctx.sql());
            if (m_lanes->runFirst(num, *shared)) {
                return;
            }
        }
        const auto hold = ctx.holdLanes();
        (*shared)(ctx);
    };
    {
        std::lock_guard lock(m_jobsMutex);
        m_jobs.push_back({std::move(route), false});
    }
    QMetaObject::invokeMethod(
        this, [this] { drainJobs(); }, Qt::QueuedConnection);
}

bool EngineWorker::popJob(Engine::Job* job, bool* hold) {
    std::lock_guard lock(m_jobsMutex);
    if (m_jobs.empty()) {
        return false;
    }
    *job = std::move(m_jobs.front().job);
    *hold = m_jobs.front().hold;
    m_jobs.pop_front();
    return true;
}

void EngineWorker::drainJobs() {
    if (!m_engine->m_startupDone) {
        return; // start-up drains the queue when it has finished
    }
    // Also between the files of a batch: a long batch that moves on is no stuck thread.
    beatIfDue();
    Engine::Job job;
    bool hold = true;
    while (popJob(&job, &hold)) {
        if (!m_finished) {
            runJob(job, hold);
        }
    }
}

void EngineWorker::runJob(const Engine::Job& job, bool hold) {
    {
        const MonitorLog::Batch lines(*m_ctx.log);
        try {
            // A job may reach any registrar: never while a lane has a document open there.
            const auto held = hold ? m_ctx.holdLanes() : nullptr;
            job(m_ctx);
        } catch (const std::exception& e) {
            m_ctx.logLine("Ошибка - " + QString::fromStdString(e.what()));
        }
    }
    releaseLine();
}

void EngineWorker::releaseLine() {
    // A device line stays open through a tick's documents (and the jobs run between them);
    // between ticks the port is free for other programs.
    if (!m_inTick) {
        releaseIdleShtrihLine(m_ctx.shtrih.get());
    }
}

void EngineWorker::runStartup() {
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer, &QTimer::timeout, this, [this] { tick(); });

    m_monitor->markStarted();
    StartupResult result;
    try {
        result = runServerStartup(m_ctx, m_steps);
        releaseLine();
        m_reload.capture(m_ctx);
        if (m_ctx.db) {
            m_lanes =
                std::make_unique<RegistrarWorkers>([this](int lane) { return laneHooks(lane); });
            m_ctx.lanes = m_lanes.get();
        }
        // The health warnings that hold at start-up are logged now.
        m_monitor->refreshRegistrars(m_ctx, result.pollingOn);
        m_logRetention.runIfDue(m_ctx);
    } catch (const std::exception& e) {
        // The server still comes up with what was done, so the operator can see and act.
        m_ctx.logLine("Ошибка запуска сервера - " + QString::fromStdString(e.what()));
    }
    m_intervalMs = result.intervalMs;
    // Shutdown may have begun while start-up ran; it stopped polling for good.
    m_engine->m_polling = result.pollingOn && m_engine->m_accepting;
    m_engine->m_startupDone = true;
    restartTimer();
    m_healthTimer = new QTimer(this);
    m_healthTimer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_healthTimer, &QTimer::timeout, this, [this] {
        runJob([this](ServerContext& ctx) {
            m_monitor->refreshRegistrars(ctx, m_engine->m_polling);
            m_logRetention.runIfDue(ctx);
        });
    });
    m_healthTimer->start(StatusMonitor::kHealthCheckPeriodMs);
    startUpdateTimer();
    if (m_engine->m_heartbeat) {
        beat();
        m_heartbeatTimer = new QTimer(this);
        m_heartbeatTimer->setTimerType(Qt::PreciseTimer);
        connect(m_heartbeatTimer, &QTimer::timeout, this, [this] {
            if (!m_finished) {
                beat();
            }
        });
        m_heartbeatTimer->start(std::max(1, m_engine->m_heartbeatMs));
    }
    emit m_engine->pollingChanged(m_engine->m_polling);
    emit m_engine->startupFinished();
    drainJobs();
    tickSoon();
}

void EngineWorker::tickSoon() {
    if (m_engine->m_polling && m_intervalMs > 0) {
        QMetaObject::invokeMethod(
            this, [this] { tick(); }, Qt::QueuedConnection);
    }
}

void EngineWorker::startUpdateTimer() {
    if (!m_steps.checkUpdate || !m_ctx.db) {
        return;
    }
    m_updateTimer = new QTimer(this);
    m_updateTimer->setTimerType(Qt::CoarseTimer);
    connect(m_updateTimer, &QTimer::timeout, this, [this] { checkUpdate(); });
    // The first check comes shortly after start-up, then one every period.
    QTimer::singleShot(wait::scaled(kFirstUpdateCheckMs), this, [this] {
        if (m_updateTimer) {
            checkUpdate();
            m_updateTimer->start(kUpdateCheckPeriodMs);
        }
    });
}

void EngineWorker::checkUpdate() {
    try {
        if (m_steps.checkUpdate(m_ctx)) {
            emit m_engine->updateAvailable();
        }
    } catch (const std::exception& e) {
        m_ctx.logLine("Ошибка получения информации об обновлении. " +
                      QString::fromStdString(e.what()));
    }
}

void EngineWorker::restartTimer() {
    if (m_engine->m_polling && m_engine->m_startupDone && m_intervalMs > 0) {
        if (!m_timer->isActive() || m_timer->interval() != m_intervalMs) {
            m_timer->start(m_intervalMs);
        }
    } else {
        m_timer->stop();
    }
}

void EngineWorker::applyPolling(bool on, bool logIt) {
    // The operator's word replaces a pending start after an error.
    if (m_resumeTimer) {
        m_resumeTimer->stop();
    }
    if (on && m_ctx.db) {
        // The operator may have changed the period in the settings since start-up.
        const int interval = m_ctx.settings().Interval;
        m_intervalMs = pollingIntervalMs(interval);
        if (m_intervalMs < 0) {
            // Such a period cannot be set: the service does not start.
            m_ctx.logLine("Ошибка. Недопустимый интервал опроса файлов - " +
                          QString::number(interval) + "с. Опрос файлов не запущен.");
            on = false;
            logIt = false;
        }
    }
    const bool wasPolling = m_engine->m_polling;
    m_engine->m_polling = on;
    if (logIt) {
        m_ctx.logLine((on ? "Запустили работу службы - " : "Остановили работу службы - ") +
                      stamp());
    }
    if (m_timer) {
        restartTimer();
        if (on && !wasPolling) {
            tickSoon();
        }
    }
    emit m_engine->pollingChanged(on);
}

void EngineWorker::tick() {
    if (m_finished || m_inTick || !m_engine->m_polling || !m_engine->m_startupDone) {
        return; // after finish() the context is closed
    }
    m_inTick = true;
    {
        const MonitorLog::Batch lines(*m_ctx.log);
        try {
            // In case nobody said that the settings changed.
            reloadSettings();
            if (m_lanes) {
                m_lanes->refresh(m_ctx.sql());
            }
            runTick(m_ctx, m_steps,
                    [this](const QString& hint) { emit m_engine->trayHintChanged(hint); });
        } catch (const std::exception& e) {
            stopAfterError(QString::fromStdString(e.what()));
        }
        if (m_engine->m_polling) {
            m_resumeDelayMs = 0; // a tick without error: the next back-off starts afresh
        }
    }
    m_inTick = false;
    releaseLine();
    // Jobs that waited for the tick run now, before the next tick.
    drainJobs();
}

void EngineWorker::stopAfterError(const QString& message) {
    if (m_finished) {
        return;
    }
    const bool wasPolling = m_engine->m_polling;
    m_engine->m_polling = false;
    if (m_timer) {
        m_timer->stop();
    }
    if (m_engine->m_resumeAfterErrors) {
        m_ctx.logLine("Ошибка при обработке - " + message + ". Опрос остановлен.");
        if (wasPolling) {
            scheduleResume();
        }
    } else {
        m_ctx.logLine("Ошибка при обработке - " + message +
                      ". Опрос остановлен до запуска службы оператором.");
    }
    emit m_engine->pollingChanged(false);
    emit m_engine->errorRaised(message);
}

RegistrarWorker::Hooks EngineWorker::laneHooks(int lane) {
    RegistrarWorker::Hooks hooks;
    const QString dataDir = m_ctx.dataDir;
    MonitorLog* log = m_ctx.log;
    const QString version = m_ctx.programVersion;
    Engine* engine = m_engine;
    const TickSteps steps = m_steps;
    hooks.open = [dataDir, log, version, engine, steps, lane](ServerContext& ctx) {
        ctx.dataDir = dataDir;
        ctx.log = log;
        ctx.programVersion = version;
        ctx.notify = [engine](const QString& text) { emit engine->notification(text); };
        QString error;
        ctx.db = Database::open(QDir(dataDir).filePath(QStringLiteral("db.sqlite")), dataDir,
                                QStringLiteral("lane-%1").arg(lane), &error);
        if (!ctx.db) {
            ctx.logLine("Ошибка. Не удалось открыть базу данных - " + error);
            return;
        }
        ctx.shtrih = createShtrihDriver(ctx, &error);
        ctx.atol = createAtolDriver(QDir(dataDir).filePath(QStringLiteral("registrars")), &error);
        const auto& registerKinds = steps.registerLaneJournalKinds ? steps.registerLaneJournalKinds
                                                                   : steps.registerJournalKinds;
        if (registerKinds) {
            registerKinds(ctx);
        }
    };
    hooks.close = [](ServerContext& ctx) {
        // On the lane's own thread, where the connections were opened.
        ctx.printJournal = PrintJournalResolver();
        ctx.shtrih.reset();
        ctx.atol.reset();
        ctx.db.reset();
    };
    hooks.failed = [this](const QString& message) {
        QMetaObject::invokeMethod(
            this, [this, message] { stopAfterError(message); }, Qt::QueuedConnection);
    };
    return hooks;
}

void EngineWorker::scheduleResume() {
    m_resumeDelayMs = m_resumeDelayMs == 0 ? kFirstResumeDelayMs
                                           : std::min(m_resumeDelayMs * 2, kMaxResumeDelayMs);
    if (!m_resumeTimer) {
        m_resumeTimer = new QTimer(this);
        m_resumeTimer->setSingleShot(true);
        connect(m_resumeTimer, &QTimer::timeout, this, [this] {
            if (m_finished || m_engine->m_polling || !m_engine->m_accepting) {
                return;
            }
            m_ctx.logLine("Опрос возобновлён после ошибки - " + stamp());
            applyPolling(true, false);
        });
    }
    // Scaled like the waits, but never below a second: a fault that stops every tick must not
    // turn into a loop.
    const int delay = std::max(kMinResumeDelayMs, wait::scaled(m_resumeDelayMs));
    m_ctx.logLine("Опрос возобновится через " + QString::number(m_resumeDelayMs / 1000) +
                  " с (tamblo-checkd polling start - сразу, polling stop - не возобновлять)");
    m_resumeTimer->start(delay);
}

void EngineWorker::beatIfDue() {
    if (m_engine->m_heartbeat && !m_finished &&
        std::chrono::steady_clock::now() - m_lastBeat >=
            std::chrono::milliseconds(m_engine->m_heartbeatMs)) {
        beat();
    }
}

void EngineWorker::beat() {
    // A lane held up as long as the watchdog's time (two periods: a driver call that never
    // returns) stops the beat as a held-up work thread does.
    if (m_lanes &&
        m_lanes->longestJob() >= std::chrono::milliseconds(2 * m_engine->m_heartbeatMs)) {
        return;
    }
    m_lastBeat = std::chrono::steady_clock::now();
    try {
        m_engine->m_heartbeat(m_monitor->collect(m_ctx, m_engine->m_polling));
    } catch (const std::exception& e) {
        m_ctx.logLine("Ошибка - " + QString::fromStdString(e.what()));
    }
}

void EngineWorker::finish() {
    m_finished = true;
    // The lanes end after the document at work; what they were handed waits in the folder and
    // the queue for the next start.
    if (m_lanes) {
        m_ctx.lanes = nullptr;
        m_lanes->stopAll();
    }
    if (m_heartbeatTimer) {
        m_heartbeatTimer->stop();
    }
    if (m_resumeTimer) {
        m_resumeTimer->stop();
    }
    if (m_timer) {
        m_timer->stop();
    }
    if (m_healthTimer) {
        m_healthTimer->stop();
    }
    if (m_updateTimer) {
        m_updateTimer->stop();
        delete m_updateTimer;
        m_updateTimer = nullptr;
    }
    if (m_ctx.db) {
        StatusMonitor::writeStatusFile(m_ctx.dataDir, m_monitor->collect(m_ctx, false));
    }
    if (m_steps.stopServers && m_ctx.db) {
        m_steps.stopServers(m_ctx);
    }
    // The cloud connection belongs to this thread too.
    if (m_steps.closeCloud) {
        m_steps.closeCloud(m_ctx);
    }
    // Drop the context on its own thread: the database connection belongs to it.
    m_ctx.shtrih.reset();
    m_ctx.atol.reset();
    m_ctx.db.reset();
}

ServerStatus EngineWorker::status(bool askRegistrars) {
    if (askRegistrars) {
        m_monitor->refreshRegistrars(m_ctx, m_engine->m_polling);
    }
    return m_monitor->collect(m_ctx, m_engine->m_polling);
}

void EngineWorker::reloadSettings() {
    m_reload.apply(m_ctx, m_steps, *m_monitor, m_engine->m_polling,
                   [this](int seconds) { setIntervalSeconds(seconds); });
}

void EngineWorker::setIntervalSeconds(int seconds) {
    m_intervalMs = pollingIntervalMs(seconds);
    if (m_intervalMs < 0) {
        m_ctx.logLine("Ошибка. Недопустимый интервал опроса файлов - " + QString::number(seconds) +
                      "с. Опрос файлов не запущен.");
    } else {
        m_ctx.logLine("Установлен интервал опроса файлов - " + QString::number(seconds) + "с.");
    }
    if (m_timer) {
        restartTimer();
    }
}
