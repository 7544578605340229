#pragma once

#include <QDateTime>
#include <atomic>

// "Now" for everything that stamps a date or time, so a test can move it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;

    // The process-wide clock: the system clock unless a test installed another one.
    static const Clock& current();
    // Installs a clock for tests; nullptr restores the system clock. Not owned.
    static void install(const Clock* clock);

private:
    static std::atomic<const Clock*> s_installed;
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock a test sets by hand.
class ManualClock final : public Clock {
public:
    explicit ManualClock(QDateTime start)
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void set(QDateTime now) { m_now = std::move(now); }
    void advance(qint64 seconds) { m_now = m_now.addSecs(seconds); }

private:
    QDateTime m_now;
};

// Reads the system's time zone once for the process: without TZ set, the C library looks at
// /etc/localtime again at every conversion of a local time, a file system call each time (a
// receipt makes hundreds). Sets TZ to that file when TZ is not set. Call at the start of main,
// before any thread starts; a change of the system's zone then takes effect at the next start.
void loadLocalTimeZoneOnce();

inline QDateTime nowLocal() {
    return Clock::current().now();
}
