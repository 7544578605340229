#pragma once

#include <functional>

struct ServerContext;

// The work that server start-up and each polling tick call, supplied by the features that
// own it. An empty step does nothing.
struct TickSteps {
    // Start-up
    // Registers the print paths' journal kinds (ctx.printJournal) before start-up settles
    // the journal.
    std::function<void(ServerContext&)> registerJournalKinds;
    // The same for the context of a registrar's lane (registrar_lanes.h), which keeps what it
    // needs on its own thread; empty: registerJournalKinds.
    std::function<void(ServerContext&)> registerLaneJournalKinds;
    std::function<void(ServerContext&)> startWebServer;    // when webActiv is set
    std::function<void(ServerContext&)> startMobileServer; // when webPosActiv is set
    std::function<void(ServerContext&)> writeStartupStatistics;
    std::function<void(ServerContext&)> checkCloudAccount; // when Num_dog_cloud is not empty
    std::function<void(ServerContext&)> closeCloud;        // also at exit, on the work thread
    std::function<void(ServerContext&)> stopServers;       // exit

    // Shift reports on registrar num, asked for by the web server.
    std::function<void(ServerContext&, int num)> zReport;
    std::function<void(ServerContext&, int num)> xReport;

    // Tick
    std::function<void(ServerContext&)> runQueue;
    std::function<void(ServerContext&)> scanFolder;
    std::function<void(ServerContext&)> printCloudOrders;

    // Reachability of the maker's statistics server; empty: an ICMP echo to the deployment
    // setting CLOUD_HOST (the statistics and the cloud share one server) with a 100 ms
    // time-out.
    std::function<bool(ServerContext&)> probe;

    // Update timer: shortly after start-up, then every 30 minutes. True when the update server
    // offers a version other than this one.
    std::function<bool(ServerContext&)> checkUpdate;
};

inline constexpr int kUpdateCheckPeriodMs = 1800000;
// The first update check after start-up; scaled by TAMBLO_CHECK_WAIT_SCALE like the waits.
inline constexpr int kFirstUpdateCheckMs = 10000;
