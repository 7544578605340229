#pragma once

#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <mutex>

// The system's diagnostic channel: an append-only list of lines that every part writes to.
// Thread-safe: lines come from any thread and keep the order in which append() was called.
// The in-memory view (for the monitor window) keeps the newest kMaxViewLines lines so a
// program running for months does not grow without end; the daily files under logs/ keep
// every line.
class MonitorLog : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxViewLines = 20000;

    // logsDir empty: no files (tests). echo: print each line to stdout as it comes. viewLines:
    // how many of the newest lines the in-memory view keeps; a process without a monitor
    // window (the server daemon) keeps none, its daily files hold every line.
    explicit MonitorLog(QString logsDir = {}, bool echo = false, int viewLines = kMaxViewLines,
                        QObject* parent = nullptr);

    // One line: control characters in it (a line break in a file name it quotes) are escaped
    // (text_escape.h), so a line never turns into two.
    void append(const QString& line);
    QStringList lines() const;
    int lineCount() const;
    bool contains(const QString& line) const;

    // While a Batch lives, appended lines wait in the daily file's buffer and reach the file
    // together when the last open batch ends; at any other time a line reaches it at once. The
    // engine holds one over each job and tick, so a crash loses at most the lines of the job
    // at work (the print journal knows what that job did), while lines from elsewhere (start-up,
    // the HTTP servers, the windows) never wait for a tick that may not come. Any thread.
    class Batch {
    public:
        explicit Batch(MonitorLog& log);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        MonitorLog& m_log;
    };

    // While a Group lives, the lines its thread appends are held back and then appended one
    // after another when it ends, so the lines of one document printed on one registrar are not
    // interleaved with another registrar's in the view or the daily file. Only lines of the
    // thread that made it; nested groups end with the outermost. Lines are seen when the group
    // ends: hold one over a single document, not over a batch.
    class Group {
    public:
        explicit Group(MonitorLog& log);
        ~Group();
        Group(const Group&) = delete;
        Group& operator=(const Group&) = delete;

    private:
        MonitorLog& m_log;
        bool m_outermost = false;
    };

    // Writes the view to path in Windows-1251 with CR LF and empties the view. On failure
    // returns false with the reason in error, and the view is kept.
    bool saveTo(const QString& path, QString* error = nullptr);

signals:
    // Emitted after each append, from the appending thread; receivers use queued connections.
    void lineAppended(const QString& line);
    void cleared();

private:
    void writeToDailyFile(const QString& line);
    // Adds an escaped line to the view, stdout and the daily file; m_mutex held.
    void store(const QString& line);

    mutable std::mutex m_mutex;
    std::deque<QString> m_lines;
    QString m_logsDir;
    bool m_echo;
    size_t m_viewLines;
    QFile m_file;          // guarded by m_mutex
    QString m_fileDay;     // the day m_file belongs to
    int m_openBatches = 0; // guarded by m_mutex
};
