#pragma once

#include "common/monitor_log.h"
#include "db/database.h"
#include "db/settings_record.h"
#include "fiscal/atol_driver.h"
#include "fiscal/journal_resolution.h"
#include "fiscal/registrar_lanes.h"
#include "fiscal/shtrih_driver.h"

#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

// Everything the work thread owns: its database connection, both driver objects and the
// facts server start-up found out. Only the work thread touches it (jobs receive it).
struct ServerContext {
    QString dataDir;
    MonitorLog* log = nullptr;
    std::unique_ptr<Database> db;
    std::unique_ptr<ShtrihDriver> shtrih; // null when the backend could not be created
    std::unique_ptr<AtolDriver> atol;     // likewise
    // Settles print-journal entries by the fiscal storage; print paths register their kinds.
    PrintJournalResolver printJournal;
    QString programVersion;
    // The statistics host whose name did not resolve at the last probe (logged once).
    QString unresolvedStatisticsHost;
    // Entries of the input folder refused at the last scan as not plain files (logged once).
    QSet<QString> refusedInputs;
    // Shows a text in the start-up status line (the splash of the desktop app).
    std::function<void(const QString&)> setStatus = [](const QString&) {};
    // Tells the operator something that must not wait for an answer (a tray balloon in the
    // desktop app); the text is in the monitor log too.
    std::function<void(const QString&)> notify = [](const QString&) {};
    // The registrars' lanes, when this context dispatches work to them (the server's work
    // thread); null where the work is done in place.
    RegistrarLanes* lanes = nullptr;
    // Lets jobs that wait (an HTTP request, a window's command) run between two items of a
    // long batch.
    std::function<void()> runWaitingJobs = [] {};

    // Keeps the registrars' lanes at rest while it lives (RegistrarLanes::holdAll), after
    // what they were handed when handed is set; null without lanes. When it ends, this
    // context's driver gives back a device line it kept, before the lanes go on: a lane then
    // finds the port free.
    std::unique_ptr<RegistrarLanes::Hold> holdLanes(bool handed = false) const;

    bool shtrihAvailable() const { return shtrih != nullptr; }
    bool atolAvailable() const { return atol != nullptr; }
    void logLine(const QString& line) const { log->append(line); }
    QSqlDatabase sql() const { return db->connection(); }
    // The settings record, read again only when the database changed since the last read
    // (another connection or process committed, or this process wrote the settings).
    SettingsRecord settings() const;
    int adminPassword() const;

private:
    struct KeptSettings {
        const Database* database = nullptr;
        qint64 dataVersion = -1;
        quint64 writes = 0;
        SettingsRecord record;
    };
    mutable std::optional<KeptSettings> m_settings;
};
