#include "app/engine.h"

#include "app/engine_worker.h"

Engine::Engine(QString dataDir, MonitorLog* log, TickSteps steps, QObject* parent)
    : QObject(parent)
    , m_steps(steps) {
    m_thread.setObjectName("engine");
    m_worker = new EngineWorker(this, std::move(dataDir), log, std::move(steps));
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
}

Engine::~Engine() {
    shutdown();
    // The thread's end deletes the worker; an engine that never started has to do it here.
    if (!m_thread.isFinished()) {
        delete m_worker;
    }
}

void Engine::start() {
    if (m_thread.isRunning()) {
        return;
    }
    m_thread.start();
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->runStartup(); }, Qt::QueuedConnection);
}

void Engine::shutdown() {
    m_accepting = false;
    if (!m_thread.isRunning()) {
        return;
    }
    m_polling = false;
    // Blocking: the job at work ends, then the context is dropped on its own thread before
    // the loop stops, so the database connection and drivers close where they were used.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->finish(); }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

bool Engine::post(Job job) {
    if (!m_accepting) {
        return false;
    }
    m_worker->enqueue(std::move(job));
    return true;
}

void Engine::startService() {
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->applyPolling(true, true); }, Qt::QueuedConnection);
}

void Engine::stopService() {
    // Takes effect for the next tick at once; the job at work is not interrupted.
    m_polling = false;
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->applyPolling(false, true); }, Qt::QueuedConnection);
}

void Engine::collectStatus(bool askRegistrars, std::function<void(const ServerStatus&)> done) {
    EngineWorker* worker = m_worker;
    post([worker, askRegistrars, done = std::move(done)](ServerContext&) {
        done(worker->status(askRegistrars));
    });
}

std::future<ServerStatus> Engine::status(bool askRegistrars) {
    auto promise = std::make_shared<std::promise<ServerStatus>>();
    collectStatus(askRegistrars,
                  [promise](const ServerStatus& status) { promise->set_value(status); });
    return promise->get_future();
}

void Engine::reload(std::function<void()> done) {
    EngineWorker* worker = m_worker;
    post([worker, done = std::move(done)](ServerContext&) {
        worker->reloadSettings();
        if (done) {
            done();
        }
    });
}
