/*
 * Collects diagnostic lines. append escapes a line, then either holds it for the thread's open
 * group or stores it under the mutex into the bounded view, stdout and the daily file. It emits
 * lineAppended after the lock is released. Batch and Group both raise m_openBatches, so the daily
 * file is flushed once, when the count falls back to zero. Group uses a per-thread record of the
 * outermost group, so nested groups on one thread share its lines. saveTo writes the view out and
 * empties it.
 */
#include "common/monitor_log.h"

#include "common/clock.h"
#include "common/cp1251.h"
#include "common/text_escape.h"

#include <QSaveFile>
#include <algorithm>
#include <cstdio>

MonitorLog::MonitorLog(QString logsDir, bool echo, int viewLines, QObject* parent)
    : QObject(parent)
    , m_logsDir(std::move(logsDir))
    , m_echo(echo)
    , m_viewLines(size_t(std::max(viewLines, 0))) {}

namespace {

// The group open on this thread: its log and the lines held back for it.
struct OpenGroup {
    MonitorLog* log = nullptr;
    QStringList lines;
};
// Each thread has its own open group; a null log means no group is open on that thread.
thread_local OpenGroup t_group;

} // namespace

void MonitorLog::append(const QString& text) {
    // Lines quote names from outside: a line break in one must not make a line of its own.
    const QString line = escapeControls(text);
    // A line for any log other than the open group's is stored at once.
    if (t_group.log == this) {
        t_group.lines.push_back(line);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        store(line);
    }
    // Emitted after the lock is released, so a directly connected slot that calls lines() does not
    // block on the non-recursive m_mutex.
    emit lineAppended(line);
}

void MonitorLog::store(const QString& line) {
    if (m_viewLines > 0) {
        m_lines.push_back(line);
        // With viewLines 3 and three lines held, a fourth push drops the oldest; with viewLines 0
        // nothing is kept.
        while (m_lines.size() > m_viewLines) {
            m_lines.pop_front();
        }
    }
    if (m_echo) {
        const QByteArray utf8 = line.toUtf8();
        std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
    writeToDailyFile(line);
}

MonitorLog::Group::Group(MonitorLog& log)
    : m_log(log) {
    if (t_group.log == nullptr) {
        t_group.log = &log;
        m_outermost = true;
    }
}

MonitorLog::Group::~Group() {
    if (!m_outermost) {
        return;
    }
    // Moved out and reset before the lock is taken, so a Group made later on this thread starts a
    // new group.
    const QStringList lines = std::move(t_group.lines);
    t_group = {};
    {
        std::lock_guard lock(m_log.m_mutex);
        ++m_log.m_openBatches; // one flush for the group's lines
        for (const QString& line : lines) {
            m_log.store(line);
        }
        if (--m_log.m_openBatches == 0 && m_log.m_file.isOpen()) {
            m_log.m_file.flush();
        }
    }
    for (const QString& line : lines) {
        emit m_log.lineAppended(line);
    }
}

void MonitorLog::writeToDailyFile(const QString& line) {
    if (m_logsDir.isEmpty()) {
        return;
    }
    // The day is taken for each line, so the first line after local midnight closes the old file
    // and opens that day's. If the open fails, the line reaches only the view and stdout, and the
    // next line tries again.
    const QString day = nowLocal().date().toString(u"yyyy-MM-dd");
    if (day != m_fileDay || !m_file.isOpen()) {
        m_file.close();
        QDir().mkpath(m_logsDir);
        m_file.setFileName(QDir(m_logsDir).filePath(QString("monitor-") + day + ".log"));
        if (!m_file.open(QIODevice::Append | QIODevice::Text)) {
            return;
        }
        m_fileDay = day;
    }
    m_file.write(line.toUtf8());
    m_file.write("\n");
    if (m_openBatches == 0)
        m_file.flush();
}

MonitorLog::Batch::Batch(MonitorLog& log)
    : m_log(log) {
    std::lock_guard lock(m_log.m_mutex);
    ++m_log.m_openBatches;
}

MonitorLog::Batch::~Batch() {
    std::lock_guard lock(m_log.m_mutex);
    if (--m_log.m_openBatches == 0 && m_log.m_file.isOpen())
        m_log.m_file.flush();
}

QStringList MonitorLog::lines() const {
    std::lock_guard lock(m_mutex);
    return QStringList(m_lines.begin(), m_lines.end());
}

int MonitorLog::lineCount() const {
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_lines.size());
}

bool MonitorLog::contains(const QString& line) const {
    std::lock_guard lock(m_mutex);
    return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
}

bool MonitorLog::saveTo(const QString& path, QString* error) {
    {
        std::lock_guard lock(m_mutex);
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            if (error) {
                *error = file.errorString();
            }
            return false;
        }
        file.write(cp1251::encodeLines(QStringList(m_lines.begin(), m_lines.end())));
        if (!file.commit()) {
            if (error) {
                *error = file.errorString();
            }
            return false;
        }
        m_lines.clear();
    }
    emit cleared();
    return true;
}
