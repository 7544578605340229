#pragma once

#include "fiscal/server_context.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// One registrar's lane (registrar_lanes.h): a thread of its own with its own work context
// (database connection, driver objects, print journal), running the jobs handed to it one at a
// time, in the order handed. Between two jobs it runs what was put first (a report asked for
// over HTTP), so such a request waits for at most one document. When it runs out of work it
// gives its device line back, so the port is free between ticks as before.
//
// Thread use: post, postFirst, pause, resume, waitIdle and stop from any thread but the
// worker's own; the jobs and the hooks run on the worker's thread.
class RegistrarWorker {
public:
    using Job = std::function<void(ServerContext&)>;
    struct Hooks {
        // Fills the context (database, drivers, journal kinds) before the first job; a context
        // left without a database fails every job.
        std::function<void(ServerContext&)> open;
        // Closes what open made, after the last job.
        std::function<void(ServerContext&)> close;
        // An error escaped a job; the work that waited behind it was dropped.
        std::function<void(const QString& message)> failed;
    };

    RegistrarWorker(int lane, Hooks hooks);
    // Stops (below) and joins the thread.
    ~RegistrarWorker();
    RegistrarWorker(const RegistrarWorker&) = delete;
    RegistrarWorker& operator=(const RegistrarWorker&) = delete;

    // Runs job after the work handed before it; done runs on the worker's thread once the job
    // has run or was dropped (an error before it, a stop).
    void post(Job job, std::function<void()> done);
    // Runs job before any work that waits; nothing done when it is dropped.
    void postFirst(Job job);

    // Returns once the worker has run what was put first and rests (between two jobs, its line
    // given back), and keeps it resting until as many resume() calls came. Counted: holds may
    // overlap.
    void pause();
    void resume();
    // Returns once nothing waits and nothing runs, or at once while the worker is paused.
    void waitIdle();
    // Drops what has not begun and ends the thread after the job at work.
    void stop();
    // How long the job at work has run, 0 when none runs. Any thread.
    std::chrono::milliseconds busyFor() const;

private:
    struct Work {
        Job job;
        std::function<void()> done;
    };

    void run();
    void runJob(const Job& job);
    void dropWaiting(std::unique_lock<std::mutex>& lock);

    const int m_lane;
    const Hooks m_hooks;
    ServerContext m_ctx; // the worker's thread only

    std::mutex m_mutex;
    std::condition_variable m_wake; // work, a resume or the stop for the worker
    std::condition_variable m_rest; // the worker came to rest, for pause() and waitIdle()
    std::deque<Job> m_first;
    std::deque<Work> m_work;
    int m_pauses = 0;
    bool m_resting = false;
    bool m_stopping = false;
    bool m_ended = false;
    // When the job at work began (steady clock, ns); 0 while none runs.
    std::atomic<std::int64_t> m_jobSince{0};
    std::thread m_thread; // last: starts once everything above is made
};
