#pragma once

#include "app/engine.h"
#include "app/log_retention.h"
#include "app/registrar_workers.h"
#include "app/settings_reload.h"
#include "app/status_monitor.h"

#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <mutex>

// The part of the engine that lives on the work thread. Only the work thread touches its
// members, except the job queue, which m_jobsMutex guards.
class EngineWorker : public QObject {
    Q_OBJECT
public:
    EngineWorker(Engine* engine, QString dataDir, MonitorLog* log, TickSteps steps);

    // hold: the lanes rest while it runs; false only for a job that reaches no registrar.
    void enqueue(Engine::Job job, bool hold = true);
    // A job for registrar num's lane; routed from the work thread.
    void enqueueForRegistrar(int num, Engine::Job job);

    // Work thread only.
    void drainJobs();
    void runStartup();
    void tick();
    void applyPolling(bool on, bool logIt);
    void finish();
    ServerStatus status(bool askRegistrars);
    void reloadSettings();

private:
    bool popJob(Engine::Job* job, bool* hold);
    // hold: the lanes rest while the job runs (every job but a routing one).
    void runJob(const Engine::Job& job, bool hold = true);
    // The lanes' work context, on the lane's thread.
    RegistrarWorker::Hooks laneHooks(int lane);
    // An error escaped a tick or a lane: polling stops (and resumes later, when so set).
    void stopAfterError(const QString& message);
    void releaseLine();
    void restartTimer();
    void setIntervalSeconds(int seconds);
    // The first tick after polling starts runs at once, not an Interval later.
    void tickSoon();
    void startUpdateTimer();
    void checkUpdate();
    // After an error stopped polling: a later start, when the engine resumes by itself.
    void scheduleResume();
    // The engine's heartbeat, when one is set and its period has passed since the last one.
    void beatIfDue();
    void beat();

    Engine* m_engine;
    ServerContext m_ctx;
    TickSteps m_steps;
    QTimer* m_timer = nullptr;
    QTimer* m_updateTimer = nullptr; // on from start-up, whatever the polling does
    int m_intervalMs = -1;           // -1: no valid interval, the timer never runs
    bool m_inTick = false;
    StatusMonitor* m_monitor; // a child: it moves to the work thread with this object
    SettingsReload m_reload;
    QTimer* m_healthTimer = nullptr; // hourly: the registrars' health, the old logs
    LogRetention m_logRetention;
    bool m_finished = false;         // the context is closed: jobs that still arrive are dropped
    QTimer* m_resumeTimer = nullptr; // pending start after an error, headless server only
    int m_resumeDelayMs = 0;         // the back-off of the next one
    QTimer* m_heartbeatTimer = nullptr;
    std::chrono::steady_clock::time_point m_lastBeat;

    std::unique_ptr<RegistrarWorkers> m_lanes; // from start-up on, while the database is open

    struct Queued {
        Engine::Job job;
        bool hold = true;
    };
    std::mutex m_jobsMutex;
    std::deque<Queued> m_jobs;
};
