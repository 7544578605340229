#pragma once

#include <QMetaObject>
#include <QStringList>
#include <memory>

class MonitorLog;

// The lines one engine job writes to the monitor log, kept so that the window that posted the
// job can show its outcome where the operator is. Made at the start of the job, on the work
// thread; lines other threads append meanwhile (the HTTP servers) are not the job's and are
// left out. Work thread only.
class JobLines {
public:
    explicit JobLines(MonitorLog* log);
    ~JobLines();
    JobLines(const JobLines&) = delete;
    JobLines& operator=(const JobLines&) = delete;

    // The lines so far, without the log line of registrar selection, which every registrar
    // action writes first and which tells the operator nothing they did not choose.
    QStringList lines() const;

private:
    std::shared_ptr<QStringList> m_lines; // written on the work thread only
    QMetaObject::Connection m_connection;
};
