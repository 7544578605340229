#pragma once

#include "app/server_status.h"
#include "app/tick_steps.h"
#include "fiscal/server_context.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <type_traits>

class EngineWorker;
class QEventLoop;

// The engine: one work thread that owns the server context, the polling timer and the
// registrars' lanes (registrar_lanes.h). Each tick hands the receipts it finds to the lane of
// the registrar they name, where they print at that registrar's pace while the other lanes
// print theirs. Jobs posted from any thread (HTTP connections, windows) run on the work thread
// one at a time, in order, never overlap a tick, and keep the lanes at rest while they run
// (each lane after the document at work), so a job may reach any registrar.
//
// Thread use: every public method may be called from any thread; signals are emitted from
// the work thread, so receivers in other threads get them queued.
class Engine : public QObject {
    Q_OBJECT
public:
    using Job = std::function<void(ServerContext&)>;

    Engine(QString dataDir, MonitorLog* log, TickSteps steps = {}, QObject* parent = nullptr);
    ~Engine() override;

    // Starts the work thread; server start-up runs there as the first job. Ticks are held off
    // until it has finished; the first one then runs at once, the next ones every Interval.
    void start();
    // Stops polling, deactivates the servers and ends the work thread after the job at work.
    // From the moment it is called, new jobs are refused.
    void shutdown();

    // Runs job on the work thread after the jobs already waiting. False, and the job is
    // dropped unrun, once shutdown has begun: the database and drivers are being closed.
    // The registrars' lanes rest while it runs, unless reachesRegistrars is false (a job that
    // only reads or writes tables).
    bool post(Job job, bool reachesRegistrars = true);

    // Runs job on the lane of registrar num, before the work waiting there; where num has no
    // lane, on the work thread as post() does. False once shutdown has begun.
    bool postToRegistrar(int num, Job job);

    // Runs f on the work thread and returns its result through a future. Never wait on the
    // future from the GUI thread. After shutdown has begun the future holds a
    // std::future_error (broken promise) instead of a result.
    template <class F>
    auto call(F f, bool reachesRegistrars = true)
        -> std::future<std::invoke_result_t<F, ServerContext&>> {
        using R = std::invoke_result_t<F, ServerContext&>;
        auto task = std::make_shared<std::packaged_task<R(ServerContext&)>>(std::move(f));
        auto future = task->get_future();
        post([task](ServerContext& ctx) { (*task)(ctx); }, reachesRegistrars);
        return future;
    }

    // Like call(), on the lane of registrar num (postToRegistrar).
    template <class F>
    auto callOnRegistrar(int num, F f) -> std::future<std::invoke_result_t<F, ServerContext&>> {
        using R = std::invoke_result_t<F, ServerContext&>;
        auto task = std::make_shared<std::packaged_task<R(ServerContext&)>>(std::move(f));
        auto future = task->get_future();
        postToRegistrar(num, [task](ServerContext& ctx) { (*task)(ctx); });
        return future;
    }

    // The server's status (server_status.h), gathered on the work thread after the jobs
    // already waiting; with askRegistrars every registrar is asked first. done runs on the
    // work thread.
    void collectStatus(bool askRegistrars, std::function<void(const ServerStatus&)> done);
    // The same for a caller that may wait (an HTTP connection thread; never the GUI thread).
    std::future<ServerStatus> status(bool askRegistrars);

    // Re-reads the settings and registrar records and puts what changed into effect (see
    // settings_reload.h); done, when given, runs on the work thread afterwards.
    void reload(std::function<void()> done = {});

    // The steps the engine was made with; fixed from construction on, so any thread may read
    // them. A step itself runs only on the work thread, inside a job.
    const TickSteps& steps() const { return m_steps; }

    // The operator's service start and stop ("Запустить", "Остановить").
    void startService();
    void stopService();
    // A headless server has no operator at hand: after an error that stops polling, polling
    // starts again on its own after a back-off (30 s, doubling up to 15 minutes, back to 30 s
    // after a tick without error), unless the operator stopped it meanwhile. Set before start().
    void resumePollingAfterErrors(bool on) { m_resumeAfterErrors = on; }
    bool isPolling() const { return m_polling.load(); }

    // A sign of life from the work thread itself, for a watchdog: beat runs on the work thread
    // once start-up has finished, then at least every periodMs while the thread is free to
    // work (from its event loop, and between the files of a batch and the receipts of a queue
    // pass). A work thread held up (a driver call that never returns, a job that never ends)
    // beats no more, and so does a registrar's lane held up in one document for two periods.
    // beat gets the status as known (no registrar is asked). Set before start().
    void setHeartbeat(int periodMs, std::function<void(const ServerStatus&)> beat) {
        m_heartbeatMs = periodMs;
        m_heartbeat = std::move(beat);
    }
    bool isStarted() const { return m_startupDone.load(); }

signals:
    void statusChanged(const QString& text);
    void startupFinished();
    void trayHintChanged(const QString& hint);
    // An error escaped a tick; polling stopped until the operator starts the service again.
    void errorRaised(const QString& message);
    void pollingChanged(bool on);
    // Something the operator should see without being asked to answer (a tray balloon).
    void notification(const QString& text);
    // The update check found a version other than this one on the update server.
    void updateAvailable();

private:
    friend class EngineWorker;

    const TickSteps m_steps;
    // A thread of our own rather than a QThread: QThread::wait() returns before the thread has
    // run its thread-local destructors (the C++ ones and those of libraries such as the TLS
    // library the cloud drivers use), so the program's exit could free global state those
    // destructors still use. join() waits for the very end.
    std::thread m_thread;
    QEventLoop* m_loop = nullptr;     // the work thread's event loop, while it runs
    EngineWorker* m_worker = nullptr; // lives in m_thread
    std::atomic<bool> m_polling{false};
    std::atomic<bool> m_startupDone{false};
    std::atomic<bool> m_accepting{true};
    bool m_resumeAfterErrors = false; // fixed before start()
    int m_heartbeatMs = 0;            // fixed before start(), like the beat
    std::function<void(const ServerStatus&)> m_heartbeat;
};
