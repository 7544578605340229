/*
 * Keeps the server's picture of itself between status requests and turns it into a ServerStatus.
 * Log lines arrive through noteLine on whatever thread appends them, and only error lines replace
 * the last-error record, under m_errorMutex. refreshRegistrars asks the listed registrars and
 * stores each reading with its time in m_readings. It then calls collect to merge those readings
 * into the status built from the data folder, logDueWarnings to throttle health warnings through
 * m_warnedAt, and writeStatusFile to leave the result on disk.
 */
#include "app/status_monitor.h"

#include "common/clock.h"
#include "common/monitor_log.h"
#include "db/pos_record.h"

#include <QJsonDocument>
#include <QSaveFile>
#include <set>

StatusMonitor::StatusMonitor(MonitorLog* log, QObject* parent)
    : QObject(parent) {
    if (log) {
        // Direct: the line is noted on the thread that appends it, under the mutex.
        connect(
            log, &MonitorLog::lineAppended, this, [this](const QString& line) { noteLine(line); },
            Qt::DirectConnection);
    }
}

void StatusMonitor::markStarted() {
    m_startedAt = nowLocal();
}

void StatusMonitor::noteLine(const QString& line) {
    // The system's error lines begin with "Ошибка" ("Ошибка формата чека…", "Ошибка при
    // обработке…", "Ошибка. Не зарегистрирован драйвер…").
    if (!line.startsWith(QStringLiteral("Ошибка"))) {
        return;
    }
    // Only error lines take the lock, so ordinary log traffic never contends with collect for the
    // mutex.
    std::lock_guard lock(m_errorMutex);
    m_lastError = line;
    m_lastErrorAt = nowLocal();
}

ServerStatus StatusMonitor::collect(ServerContext& ctx, bool polling) {
    ServerStatus status;
    status.running = true;
    status.version = QStringLiteral(TAMBLO_VERSION);
    status.dataDir = ctx.dataDir;
    status.startedAt = m_startedAt;
    status.collectedAt = nowLocal();
    if (ctx.db) {
        fillFromDataFolder(status, ctx.sql());
    }
    status.polling = polling;
    {
        std::lock_guard lock(m_errorMutex);
        status.lastError = m_lastError;
        status.lastErrorAt = m_lastErrorAt;
    }
    // Registrars come from fillFromDataFolder; one that was never asked, or was forgotten, keeps
    // no reading here instead of showing an old one.
    for (RegistrarStatus& r : status.registrars) {
        const auto it = m_readings.find(r.num);
        if (it == m_readings.end()) {
            continue;
        }
        r.reading = it->second.first;
        r.checkedAt = it->second.second;
        // An invalid expiry in the reading keeps whatever expiry the data folder gave.
        if (r.reading->fnExpiry.isValid()) {
            r.fnExpiry = r.reading->fnExpiry;
        }
    }
    return status;
}

std::map<int, RegistrarReading> StatusMonitor::refreshRegistrars(ServerContext& ctx, bool polling,
                                                                 std::optional<int> onlyNum) {
    std::map<int, RegistrarReading> answers;
    if (!ctx.db) {
        return answers;
    }
    std::set<int> present;
    for (const PosRecord& pos : loadAllPos(ctx.sql())) {
        present.insert(pos.num);
        // With onlyNum, the other registrars still count as present, so their earlier readings and
        // warnings survive the clean-up below.
        if (onlyNum && pos.num != *onlyNum) {
            continue;
        }
        const RegistrarReading reading = readRegistrar(ctx, pos);
        answers.emplace(pos.num, reading);
        m_readings[pos.num] = {reading, nowLocal()};
    }
    // Registrars removed from the list are forgotten, with their warnings.
    std::erase_if(m_readings, [&](const auto& entry) { return !present.contains(entry.first); });
    // Journal warnings are exempt from this clean-up; logDueWarnings drops them once they stop
    // holding.
    std::erase_if(m_warnedAt, [&](const auto& entry) {
        return std::get<1>(entry.first) != int(HealthIssue::Journal) &&
               !present.contains(std::get<0>(entry.first));
    });

    const ServerStatus status = collect(ctx, polling);
    logDueWarnings(ctx, status);
    writeStatusFile(ctx.dataDir, status);
    return answers;
}

void StatusMonitor::logDueWarnings(ServerContext& ctx, const ServerStatus& status) {
    std::set<std::tuple<int, int, qint64>> holding;
    std::vector<HealthWarning> due;
    for (const RegistrarStatus& r : status.registrars) {
        for (const HealthWarning& w : healthWarnings(r, status.collectedAt)) {
            due.push_back(w);
        }
    }
    for (const HealthWarning& w : journalWarnings(status)) {
        due.push_back(w);
    }
    {
        for (const HealthWarning& w : due) {
            const std::tuple<int, int, qint64> key{w.num, int(w.issue), w.subject};
            holding.insert(key);
            const auto it = m_warnedAt.find(key);
            // A key logged less than kWarningRepeatSecs ago is skipped: a warning first logged at
            // 10:00 is logged again no earlier than 10:00 the next day, and only if it still holds
            // then.
            if (it != m_warnedAt.end() &&
                it->second.secsTo(status.collectedAt) < kWarningRepeatSecs) {
                continue;
            }
            m_warnedAt[key] = status.collectedAt;
            ctx.logLine(w.text);
            ctx.notify(w.text);
        }
    }
    // A warning that no longer holds is logged again as soon as it comes back.
    std::erase_if(m_warnedAt, [&](const auto& entry) { return !holding.contains(entry.first); });
}

void StatusMonitor::writeStatusFile(const QString& dataDir, const ServerStatus& status) {
    // QSaveFile replaces the file only on commit, so a reader never sees a half-written status; if
    // open fails, the old file stays.
    QSaveFile file(statusFilePath(dataDir));
    if (file.open(QIODevice::WriteOnly)) {
        file.write(QJsonDocument(status.toJson()).toJson(QJsonDocument::Indented));
        file.commit();
    }
}
