/*
 * Runs supervisor actions as engine jobs and turns a std::exception thrown by the work into a
 * Failed outcome. The job queues done back to this object's thread. The shared Target outlives the
 * object because each job holds its own pointer to it. The destructor clears Target::object under
 * the same mutex the job takes before queuing.
 */
#include "app/supervisor_jobs.h"

#include "app/engine.h"

SupervisorJobs::SupervisorJobs(Engine* engine, QObject* parent)
    : QObject(parent)
    , m_engine(engine)
    , m_target(std::make_shared<Target>()) {
    m_target->object = this;
}

SupervisorJobs::~SupervisorJobs() {
    std::lock_guard lock(m_target->mutex);
    m_target->object = nullptr;
}

bool SupervisorJobs::run(Work work, Done done) {
    return m_engine->post(
        [target = m_target, work = std::move(work), done = std::move(done)](ServerContext& ctx) {
            DeskOutcome outcome;
            try {
                outcome = work(ctx);
            } catch (const std::exception& e) {
                outcome.status = DeskOutcome::Status::Failed;
                outcome.message = QString::fromUtf8(e.what());
            }
            std::lock_guard lock(target->mutex);
            if (target->object) {
                // Queued to the object's thread; Qt drops it if the object is deleted first.
                QMetaObject::invokeMethod(
                    target->object, [done, outcome] { done(outcome); }, Qt::QueuedConnection);
            }
        });
}
