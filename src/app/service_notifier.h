#pragma once

#include "app/server_status.h"

#include <QString>
#include <atomic>
#include <mutex>

class Engine;

// tamblo-checkd's part of systemd's notify protocol (sd_notify): "READY=1" once start-up is
// over (the print journal settled, the registrars opened, the servers listening), "STATUS=" a
// one-line summary kept up to date, "WATCHDOG=1" from the engine's work thread itself every
// half of the unit's WatchdogSec (so a work thread held up by a driver call or a job that never
// ends gets the service restarted), and "STOPPING=1" when the service begins to stop. Without
// NOTIFY_SOCKET in the environment (not started by systemd as Type=notify) it sends nothing
// and the engine gets no heartbeat.
//
// Made by main() before the engine starts and outliving it; beats come from the work thread,
// stopping() from the main thread.
class ServiceNotifier {
public:
    // Reads NOTIFY_SOCKET and WATCHDOG_USEC (WATCHDOG_PID, when set, must be this process).
    ServiceNotifier();

    bool enabled() const { return m_enabled; }
    bool watchdog() const { return m_watchdogMs > 0; }
    // How often the engine beats: half the watchdog's time, else once a minute for the status.
    int beatPeriodMs() const;

    // Gives the engine its heartbeat; does nothing when the notifier is not enabled.
    void attach(Engine& engine);

    // The first beat says READY=1; every one says WATCHDOG=1 (with the watchdog on) and the
    // status line when it changed.
    void beat(const ServerStatus& status);
    void stopping();

    // "Опрос включён. Файлов во входной папке - 2, чеков в очереди - 0, касс на связи - 1 из 1"
    static QString statusLine(const ServerStatus& status);

private:
    bool send(const QString& text);

    bool m_enabled = false;
    int m_watchdogMs = 0;
    std::atomic<bool> m_ready{false};
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex; // guards what follows
    QString m_lastStatus;
};
