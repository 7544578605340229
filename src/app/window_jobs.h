#pragma once

#include "app/engine.h"

#include <QObject>
#include <QString>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// What a window's engine job gave back: its value, or why it failed (an exception escaped it).
template <class R> struct JobReply {
    std::optional<R> value;
    QString error;
    bool ok() const { return value.has_value(); }
};

// Runs a window's writes and driver commands as engine jobs and hands each result back to the
// thread this object lives on (the GUI thread), which never waits for the engine: the job
// queues the reply to that thread's event loop when it ends.
//
// Owned by the window (a child object). run() is for this object's thread; the reply is queued
// from the work thread under a lock that the destructor takes too, so a reply arriving after
// the window is gone is dropped.
class WindowJobs : public QObject {
public:
    explicit WindowJobs(Engine* engine, QObject* parent = nullptr)
        : QObject(parent)
        , m_engine(engine)
        , m_target(std::make_shared<Target>()) {
        m_target->object = this;
    }
    ~WindowJobs() override {
        std::lock_guard lock(m_target->mutex);
        m_target->object = nullptr;
    }

    // Posts work after the jobs already waiting; done runs on this object's thread. False when
    // the engine takes no more jobs (it is shutting down); done never runs then. With
    // registrar, work is that registrar's own (a report, a receipt on it) and runs on its lane
    // (Engine::postToRegistrar), so it waits for no other registrar's printing.
    template <class R>
    bool run(std::function<R(ServerContext&)> work, std::function<void(const JobReply<R>&)> done,
             std::optional<int> registrar = std::nullopt) {
        if (!m_engine) {
            return false;
        }
        Engine::Job job = [target = m_target, work = std::move(work),
                           done = std::move(done)](ServerContext& ctx) {
            JobReply<R> reply;
            try {
                reply.value = work(ctx);
            } catch (const std::exception& e) {
                reply.error = QString::fromUtf8(e.what());
            }
            std::lock_guard lock(target->mutex);
            if (target->object && done) {
                QMetaObject::invokeMethod(
                    target->object, [done, reply] { done(reply); }, Qt::QueuedConnection);
            }
        };
        return registrar ? m_engine->postToRegistrar(*registrar, std::move(job))
                         : m_engine->post(std::move(job));
    }

private:
    struct Target {
        std::mutex mutex;
        WindowJobs* object = nullptr;
    };

    Engine* m_engine;
    std::shared_ptr<Target> m_target;
};
