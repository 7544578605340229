#pragma once

#include <QDate>
#include <QString>
#include <QStringList>

struct ServerContext;

// Keeps the data folder's logs/ from growing without end: the daily files of the monitor log
// ("monitor-2024-05-17.log") and of the registrar wire trace ("trace-2024-05-17.log",
// "trace-<line>-2024-05-17.log") dated more than LOG_DAYS days (a deployment setting, 90 by
// default; 0 keeps every file) before today are removed. The date is the one in the name, so
// a file touched later still goes on time; anything else in the folder is left alone.
//
// Owned by the engine's work thread, which runs it at start-up and hourly: it does its work
// once a day, on the first run of each day ("now" from the clock, clock.h).
class LogRetention {
public:
    // Removes what is due when this day has not been done yet; the files removed.
    QStringList runIfDue(ServerContext& ctx);

private:
    QDate m_doneOn;
};

// The files of logsDir dated before `before` (by the date in their name) are removed; the
// names removed. Files that cannot be removed are left and named in *failed.
QStringList removeLogsBefore(const QString& logsDir, const QDate& before,
                             QStringList* failed = nullptr);
