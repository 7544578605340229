#pragma once

#include "app/server_status.h"
#include "fiscal/server_context.h"

#include <QDateTime>
#include <QObject>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

class MonitorLog;

// What the running server knows about itself between two status requests: when it started,
// the last error line of its log, and what each registrar said when it was last asked. It
// asks the registrars (at start-up, every hour and for each status request), logs a health
// warning (shift older than 23 hours, fiscal storage expiring within 30 days, paper out) when
// it first holds and again once a day while it lasts, and leaves the last status in the data
// folder's status file for when the server is not running.
//
// Owned by the engine's work thread, which calls every method; only the last-error record is
// written from other threads (log lines come from any thread) and is guarded by a mutex.
class StatusMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr int kHealthCheckPeriodMs = 60 * 60 * 1000;
    static constexpr qint64 kWarningRepeatSecs = 24 * 3600;

    explicit StatusMonitor(MonitorLog* log, QObject* parent = nullptr);

    void markStarted();

    // Asks every registrar (with onlyNum, just that one; a number of none asks nobody), keeps
    // the answers, forgets registrars no longer listed, logs the warnings that are due and
    // writes the status file. polling is the engine's, for that file. Returns the answers it
    // got, by num.
    std::map<int, RegistrarReading> refreshRegistrars(ServerContext& ctx, bool polling,
                                                      std::optional<int> onlyNum = std::nullopt);

    // The status as known now, without asking the registrars.
    ServerStatus collect(ServerContext& ctx, bool polling);

    // Writes status to the data folder's status file (whole or not at all).
    static void writeStatusFile(const QString& dataDir, const ServerStatus& status);

private:
    void noteLine(const QString& line);
    void logDueWarnings(ServerContext& ctx, const ServerStatus& status);

    QDateTime m_startedAt;
    std::map<int, std::pair<RegistrarReading, QDateTime>> m_readings; // num -> reading, when
    // (num, issue, subject) -> last logged
    std::map<std::tuple<int, int, qint64>, QDateTime> m_warnedAt;

    mutable std::mutex m_errorMutex;
    QString m_lastError;
    QDateTime m_lastErrorAt;
};
