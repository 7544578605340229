#pragma once

#include "app/status_monitor.h"
#include "app/tick_steps.h"
#include "db/pos_record.h"
#include "db/settings_record.h"
#include "fiscal/server_context.h"

#include <QStringList>
#include <functional>
#include <map>
#include <vector>

// Bringing a running server in line with settings and registrar records that the operator
// changed in the database (the command line, or another editor): the polling interval takes
// effect at once, the HTTP servers restart on new ports or switches or a changed allow-list or
// token (stored in the database: the environment and the settings file are read at start), the
// cloud account is
// checked again after a change of account, and a registrar added or reconnected is opened
// once as at start-up. Everything else the server reads from the database when it uses it.
//
// The server runs this when it is told that something changed and, in case nobody told it,
// at the start of every tick. Work thread only.
class SettingsReload {
public:
    // What the server has put into effect: called at the end of start-up.
    void capture(ServerContext& ctx);

    // Compares the database with what is in effect and applies the differences.
    // setInterval receives the new polling interval in seconds when it changed.
    void apply(ServerContext& ctx, const TickSteps& steps, StatusMonitor& monitor, bool polling,
               const std::function<void(int seconds)>& setInterval);

private:
    bool m_captured = false;
    SettingsRecord m_settings;
    std::map<int, PosRecord> m_registrars; // by num
    QStringList m_access; // the HTTP servers' allow-list and tokens as the database holds them
};
