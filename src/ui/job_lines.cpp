#include "ui/job_lines.h"

#include "common/monitor_log.h"

#include <QThread>

JobLines::JobLines(MonitorLog* log)
    : m_lines(std::make_shared<QStringList>()) {
    if (log) {
        // Direct: the slot runs on the appending thread, at once, in the order of the lines.
        // Other threads only compare their own with the captured one, which is theirs to read
        // even while this object goes away.
        m_connection = QObject::connect(
            log, &MonitorLog::lineAppended, log,
            [thread = QThread::currentThread(), lines = m_lines](const QString& line) {
                if (QThread::currentThread() == thread) {
                    *lines << line;
                }
            },
            Qt::DirectConnection);
    }
}

JobLines::~JobLines() {
    QObject::disconnect(m_connection);
}

QStringList JobLines::lines() const {
    QStringList shown;
    for (const QString& line : *m_lines) {
        if (!line.startsWith(QStringLiteral("Установили кассу текущей - "))) {
            shown << line;
        }
    }
    return shown;
}
