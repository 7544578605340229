#include "app/engine.h"

#include "app/engine_worker.h"

#include <QEventLoop>
#include <QThread>
#include <pthread.h>
#include <utility>

Engine::Engine(QString dataDir, MonitorLog* log, TickSteps steps, QObject* parent)
    : QObject(parent)
    , m_steps(steps) {
    m_worker = new EngineWorker(this, std::move(dataDir), log, std::move(steps));
}

Engine::~Engine() {
    shutdown();
    // The work thread deletes the worker as it ends; an engine that never started does it here.
    delete m_worker;
}

void Engine::start() {
    if (m_thread.joinable()) {
        return;
    }
    std::promise<std::pair<QThread*, QEventLoop*>> ready;
    std::future<std::pair<QThread*, QEventLoop*>> started = ready.get_future();
    m_thread = std::thread([this, ready = std::move(ready)]() mutable {
        pthread_setname_np(pthread_self(), "engine");
        QThread::currentThread()->setObjectName(QStringLiteral("engine"));
        QEventLoop loop;
        ready.set_value({QThread::currentThread(), &loop});
        loop.exec();
        delete m_worker; // on the thread it lives in
    });
    const auto [thread, loop] = started.get();
    m_loop = loop;
    m_worker->moveToThread(thread);
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->runStartup(); }, Qt::QueuedConnection);
}

void Engine::shutdown() {
    m_accepting = false;
    if (!m_thread.joinable()) {
        return;
    }
    m_polling = false;
    // Blocking: the job at work ends, then the context is dropped on its own thread before
    // the loop stops, so the database connection and drivers close where they were used.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { w->finish(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        m_loop, [loop = m_loop] { loop->quit(); }, Qt::QueuedConnection);
    m_thread.join();
    m_loop = nullptr;
    m_worker = nullptr;
}

bool Engine::post(Job job, bool reachesRegistrars) {
    if (!m_accepting) {
        return false;
    }
    m_worker->enqueue(std::move(job), reachesRegistrars);
    return true;
}

bool Engine::postToRegistrar(int num, Job job) {
    if (!m_accepting) {
        return false;
    }
    m_worker->enqueueForRegistrar(num, std::move(job));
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
    // The status as known reaches no registrar: the lanes need not rest for it.
    post([worker, askRegistrars,
          done = std::move(done)](ServerContext&) { done(worker->status(askRegistrars)); },
         askRegistrars);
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
