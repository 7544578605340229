#pragma once

#include "app/tick_steps.h"
#include "fiscal/server_context.h"

struct StartupResult {
    int intervalMs = -1; // the polling period; 0 never ticks, -1 the setting was invalid
    bool pollingOn = false;
};

// The polling period for an Interval in seconds: -1 when it is negative or its milliseconds
// do not fit a signed 32-bit integer.
int pollingIntervalMs(int intervalSeconds);

// Server start-up on the work thread: opens the work database connection, creates the driver
// objects, logs the start-up lines, settles the print journal by the registrars' fiscal
// storages, opens every registrar once, synchronises clocks, starts the enabled servers and
// probes the maker's server. Errors of one step are logged and the
// remaining steps still run, so the server comes up with what works.
StartupResult runServerStartup(ServerContext& ctx, const TickSteps& steps);

// The reachability probe: the steps' own probe when given, else an ICMP echo to the
// deployment setting CLOUD_HOST, an address or a name (empty: no reply). A name that
// cannot be resolved is logged once.
bool probeStatisticsServer(ServerContext& ctx, const TickSteps& steps);
