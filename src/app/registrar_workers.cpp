#include "app/registrar_workers.h"

#include "db/pos_record.h"
#include "db/pos_rules.h"

#include <algorithm>

// Every worker is paused once for each hold that lives, those made during a hold too, so the
// end of a hold resumes each of them once.
class RegistrarWorkers::PausedWorkers final : public RegistrarLanes::Hold {
public:
    PausedWorkers(RegistrarWorkers& owner, bool handed)
        : m_owner(owner) {
        ++m_owner.m_holds;
        for (const auto& [lane, worker] : m_owner.m_workers) {
            if (handed) {
                worker->waitIdle(); // nothing is handed meanwhile: that is this thread's to do
            }
            worker->pause();
        }
    }
    ~PausedWorkers() override {
        --m_owner.m_holds;
        for (const auto& [lane, worker] : m_owner.m_workers) {
            worker->resume();
        }
    }

private:
    RegistrarWorkers& m_owner;
};

RegistrarWorkers::RegistrarWorkers(HooksFor hooks)
    : m_hooks(std::move(hooks)) {}

RegistrarWorkers::~RegistrarWorkers() {
    stopAll();
}

void RegistrarWorkers::refresh(const QSqlDatabase& db) {
    std::map<int, int> lanes = deviceGroups(loadAllPos(db));
    if (lanes == m_lanes || m_holds > 0) {
        return;
    }
    // A record moved to another device (or joined one): the old lanes finish first.
    for (const auto& [lane, worker] : m_workers) {
        worker->waitIdle();
    }
    m_workers.clear();
    m_lanes = std::move(lanes);
}

RegistrarWorker* RegistrarWorkers::workerFor(int num) {
    const auto lane = m_lanes.find(num);
    if (m_stopped || lane == m_lanes.end()) {
        return nullptr;
    }
    std::unique_ptr<RegistrarWorker>& worker = m_workers[lane->second];
    if (!worker) {
        worker = std::make_unique<RegistrarWorker>(lane->second, m_hooks(lane->second));
        for (int hold = 0; hold < m_holds; ++hold) {
            worker->pause();
        }
    }
    return worker.get();
}

bool RegistrarWorkers::hand(int num, const QString& item, Job job) {
    RegistrarWorker* worker = workerFor(num);
    if (!worker) {
        return false;
    }
    {
        std::lock_guard lock(m_inHandMutex);
        m_inHand.insert(item);
    }
    worker->post(std::move(job), [this, item] {
        std::lock_guard lock(m_inHandMutex);
        m_inHand.erase(item);
    });
    return true;
}

bool RegistrarWorkers::inHand(const QString& item) const {
    std::lock_guard lock(m_inHandMutex);
    return m_inHand.count(item) != 0;
}

std::unique_ptr<RegistrarLanes::Hold> RegistrarWorkers::holdAll(bool handed) {
    return std::make_unique<PausedWorkers>(*this, handed);
}

bool RegistrarWorkers::runFirst(int num, Job job) {
    RegistrarWorker* worker = workerFor(num);
    if (!worker) {
        return false;
    }
    worker->postFirst(std::move(job));
    return true;
}

std::chrono::milliseconds RegistrarWorkers::longestJob() const {
    std::chrono::milliseconds longest(0);
    for (const auto& [lane, worker] : m_workers) {
        longest = std::max(longest, worker->busyFor());
    }
    return longest;
}

void RegistrarWorkers::closeAll() {
    for (const auto& [lane, worker] : m_workers) {
        worker->stop();
    }
    m_workers.clear(); // joins each after its job at work, its context closed
}

void RegistrarWorkers::stopAll() {
    m_stopped = true;
    closeAll();
}
