#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

// A datagram socket standing in for systemd's notify socket: a program given its path as
// NOTIFY_SOCKET sends its sd_notify messages here. Not thread-safe: one reader.
class NotifySocket {
public:
    // Bound to path (a file in a test's temporary folder; at most 107 bytes).
    explicit NotifySocket(const QString& path);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool isBound() const { return m_fd >= 0; }
    QString path() const { return m_path; }

    // The next message (its "NAME=value" lines), nullopt when none came within wait.
    std::optional<QStringList> next(std::chrono::milliseconds wait);
    // Reads messages until one holds `line`; every message read is added to *seen. False
    // when none did within wait.
    bool waitFor(const QString& line, std::chrono::milliseconds wait, QStringList* seen = nullptr);
    // Reads and drops what has arrived so far.
    void drain();

private:
    int m_fd = -1;
    QString m_path;
};
