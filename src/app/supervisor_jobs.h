#pragma once

#include "exchange/supervisor_outcome.h"

#include <QObject>
#include <functional>
#include <memory>
#include <mutex>

class Engine;
struct ServerContext;

// Runs the supervisor window's registrar actions as engine jobs and hands each outcome back
// to the thread this object lives on (the GUI thread), which never waits for the engine: the
// job posts the outcome to that thread's event loop when it ends.
//
// Owned by the window. run() is for this object's thread; the delivery is made from the work
// thread, under a lock that the destructor takes too, so an outcome arriving after this object
// is gone is dropped rather than delivered to a dead window.
class SupervisorJobs : public QObject {
public:
    using Work = std::function<DeskOutcome(ServerContext&)>;
    using Done = std::function<void(const DeskOutcome&)>;

    explicit SupervisorJobs(Engine* engine, QObject* parent = nullptr);
    ~SupervisorJobs() override;

    // Posts work as one engine job, after the jobs already waiting; done runs on this object's
    // thread with its outcome (a Failed one when work threw). False when the engine takes no
    // more jobs (it is shutting down); done never runs then.
    bool run(Work work, Done done);

private:
    struct Target {
        std::mutex mutex;
        SupervisorJobs* object = nullptr;
    };

    Engine* m_engine;
    std::shared_ptr<Target> m_target;
};
