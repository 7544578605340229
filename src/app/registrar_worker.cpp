#include "app/registrar_worker.h"

#include "fiscal/driver_factory.h"

#include <QThread>
#include <exception>
#include <pthread.h>
#include <stdexcept>
#include <string>

RegistrarWorker::RegistrarWorker(int lane, Hooks hooks)
    : m_lane(lane)
    , m_hooks(std::move(hooks))
    , m_thread([this] { run(); }) {}

RegistrarWorker::~RegistrarWorker() {
    stop();
    m_thread.join();
}

void RegistrarWorker::post(Job job, std::function<void()> done) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_stopping) {
            m_work.push_back({std::move(job), std::move(done)});
            m_wake.notify_all();
            return;
        }
    }
    if (done) {
        done();
    }
}

void RegistrarWorker::postFirst(Job job) {
    std::lock_guard lock(m_mutex);
    if (!m_stopping) {
        m_first.push_back(std::move(job));
        m_wake.notify_all();
    }
}

void RegistrarWorker::pause() {
    std::unique_lock lock(m_mutex);
    // What was put first (a report asked for before the hold) runs before it, so requests keep
    // the order they were made in; under another hold it cannot, and waits for the end of both.
    m_rest.wait(lock, [this] { return m_first.empty() || m_pauses > 0 || m_ended; });
    ++m_pauses;
    m_wake.notify_all();
    m_rest.wait(lock, [this] { return m_resting || m_ended; });
}

void RegistrarWorker::resume() {
    std::lock_guard lock(m_mutex);
    --m_pauses;
    m_wake.notify_all();
}

void RegistrarWorker::waitIdle() {
    std::unique_lock lock(m_mutex);
    // A paused worker counts as idle: it cannot go on before the hold that paused it ends.
    m_rest.wait(lock, [this] {
        return m_ended || (m_resting && (m_pauses > 0 || (m_first.empty() && m_work.empty())));
    });
}

void RegistrarWorker::stop() {
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    dropWaiting(lock);
    m_wake.notify_all();
}

void RegistrarWorker::dropWaiting(std::unique_lock<std::mutex>& lock) {
    std::deque<Work> dropped;
    dropped.swap(m_work);
    m_first.clear();
    lock.unlock();
    for (const Work& work : dropped) {
        if (work.done) {
            work.done();
        }
    }
    lock.lock();
}

void RegistrarWorker::run() {
    const QByteArray name = "lane-" + QByteArray::number(m_lane);
    pthread_setname_np(pthread_self(), name.constData());
    QThread::currentThread()->setObjectName(QString::fromLatin1(name));
    if (m_hooks.open) {
        m_hooks.open(m_ctx);
    }
    bool lineGiven = true;
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (m_pauses == 0 && !m_first.empty()) {
            const Job job = std::move(m_first.front());
            m_first.pop_front();
            lineGiven = false;
            lock.unlock();
            try {
                runJob(job);
            } catch (const std::exception& e) {
                m_ctx.logLine("Ошибка - " + QString::fromUtf8(e.what()));
            }
            lock.lock();
            m_rest.notify_all(); // a hold may wait for the first jobs to be done
            continue;
        }
        if (m_pauses == 0 && !m_work.empty()) {
            const Work work = std::move(m_work.front());
            m_work.pop_front();
            lineGiven = false;
            lock.unlock();
            const bool ok = [&] {
                try {
                    runJob(work.job);
                    return true;
                } catch (const std::exception& e) {
                    if (m_hooks.failed) {
                        m_hooks.failed(QString::fromUtf8(e.what()));
                    }
                    return false;
                }
            }();
            if (work.done) {
                work.done();
            }
            lock.lock();
            if (!ok) {
                // What was handed after it would have waited for the next tick before.
                dropWaiting(lock);
            }
            continue;
        }
        if (!lineGiven) {
            lock.unlock();
            releaseIdleShtrihLine(m_ctx.shtrih.get());
            lock.lock();
            lineGiven = true;
            continue;
        }
        m_resting = true;
        m_rest.notify_all();
        m_wake.wait(lock);
        m_resting = false;
    }
    lock.unlock();
    releaseIdleShtrihLine(m_ctx.shtrih.get());
    if (m_hooks.close) {
        m_hooks.close(m_ctx);
    }
    lock.lock();
    m_ended = true;
    m_rest.notify_all();
}

std::chrono::milliseconds RegistrarWorker::busyFor() const {
    const std::int64_t since = m_jobSince.load();
    if (since == 0) {
        return std::chrono::milliseconds(0);
    }
    const std::int64_t now = std::chrono::steady_clock::now().time_since_epoch().count();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::duration(now - since));
}

void RegistrarWorker::runJob(const Job& job) {
    m_jobSince = std::chrono::steady_clock::now().time_since_epoch().count();
    struct Done {
        std::atomic<std::int64_t>& since;
        ~Done() { since = 0; }
    } done{m_jobSince};
    // No Batch here: lanes' jobs overlap, so the daily file would hardly ever be flushed. A
    // receipt's lines come as one group, written and flushed together.
    if (!m_ctx.db) {
        throw std::runtime_error("Нет соединения с базой данных кассы №" + std::to_string(m_lane));
    }
    job(m_ctx);
}
