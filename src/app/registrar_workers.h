#pragma once

#include "app/registrar_worker.h"
#include "fiscal/registrar_lanes.h"

#include <QSqlDatabase>
#include <map>
#include <memory>
#include <mutex>
#include <set>

// The server's registrar lanes: a RegistrarWorker for each device the registrar records reach
// (records that share a device, a fiscal storage, a port or an address, share a lane, named
// by the lowest record number among them). Workers are made when first handed work.
//
// Thread use: the dispatching thread (the engine's work thread) calls everything but inHand,
// which any thread may call; the workers clear the items they finish.
class RegistrarWorkers final : public RegistrarLanes {
public:
    // hooks.open receives the lane's number through laneOf(): the hook is made per lane.
    using HooksFor = std::function<RegistrarWorker::Hooks(int lane)>;
    explicit RegistrarWorkers(HooksFor hooks);
    ~RegistrarWorkers() override;

    // Reads which record reaches which device again. When that changed, the workers finish
    // what they have and are made anew, so no two lanes ever reach one device.
    void refresh(const QSqlDatabase& db);

    bool hand(int num, const QString& item, Job job) override;
    bool inHand(const QString& item) const override;
    std::unique_ptr<Hold> holdAll(bool handed) override;
    void closeAll() override;

    // Runs job on registrar num's lane before the work waiting there (a report asked for
    // while the lane prints); false when num has no lane.
    bool runFirst(int num, Job job);
    // Ends every worker after the job at work; what waited is dropped.
    void stopAll();
    // The longest time a lane's job at work has run so far, 0 when none runs.
    std::chrono::milliseconds longestJob() const;

private:
    class PausedWorkers;
    RegistrarWorker* workerFor(int num);

    const HooksFor m_hooks;
    std::map<int, int> m_lanes;                                // record -> lane
    std::map<int, std::unique_ptr<RegistrarWorker>> m_workers; // lane -> worker
    bool m_stopped = false;
    int m_holds = 0; // holds alive
    mutable std::mutex m_inHandMutex;
    std::set<QString> m_inHand;
};
