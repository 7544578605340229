/*
 * Serves one emulated registrar from a background thread, on a pseudo-terminal or on a loopback
 * TCP port, for wire-level tests. The registrar is device 1 in a fresh temporary registrars
 * folder. The constructor prepares the device, listens, then starts the server thread. link()
 * builds settings that reach the server, set() and status() act on the device's saved state while
 * it runs, and the destructor stops the thread through a shared atomic flag.
 */
#pragma once

#include "fiscal/emulator/shtrih_admin.h"
#include "fiscal/emulator/shtrih_device_server.h"
#include "fiscal/wire/shtrih_link_settings.h"
#include "support/temp_dir.h"

#include <QDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

// An emulated Shtrih-M registrar (logical device 1 of its own registrars folder) served on a
// pseudo-terminal or a TCP port of the loopback by a thread of the test, and the link settings
// that reach it.
class ServedRegistrar {
public:
    enum class Line { Pty, Tcp };

    explicit ServedRegistrar(Line line, ShtrihWireDevice::Options options = {})
        : m_line(line) {
        m_dir = m_data.filePath(QStringLiteral("registrars"));
        shtrih_emu::ensureDefaultDevice(m_dir);
        // The caller's tcp option is overwritten, so the served device always matches the chosen
        // line.
        options.tcp = line == Line::Tcp;
        m_server = std::make_unique<ShtrihDeviceServer>(m_dir, 1, options);
        QString error;
        const bool listening =
            line == Line::Tcp
                ? m_server->listenTcp(QStringLiteral("127.0.0.1"), 0, &error)
                : m_server->listenPty(m_data.filePath(QStringLiteral("ttyShtrih")), &error);
        EXPECT_TRUE(listening) << error.toStdString();
        m_thread = std::thread([this] { m_server->run(m_stop); });
    }
    ~ServedRegistrar() {
        // The flag is set before the join, and join blocks until run returns. Members are then
        // destroyed in reverse order, so the server goes before the temporary folder it uses.
        m_stop = true;
        m_thread.join();
    }

    ShtrihLinkSettings link(int num = 1) const {
        ShtrihLinkSettings s;
        s.num = num;
        s.name = QStringLiteral("Штрих-М на линии");
        s.comPort = 1;
        s.tcp = m_line == Line::Tcp;
        s.path = m_data.filePath(QStringLiteral("ttyShtrih"));
        s.baudIndex = 6;
        s.host = QStringLiteral("127.0.0.1");
        s.port = m_server->port();
        return s;
    }
    const QString& dir() const { return m_dir; }
    QString logsDir() const { return m_data.filePath(QStringLiteral("logs")); }
    const ShtrihWireDevice::Counters& counters() const { return m_server->counters(); }
    void set(const QString& key, const QString& value = QString()) {
        QString error;
        ASSERT_TRUE(shtrih_emu::setState(m_dir, 1, key, value, &error)) << error.toStdString();
    }
    QJsonObject status() const { return shtrih_emu::status(m_dir, 1).value_or(QJsonObject()); }

private:
    Line m_line;
    TempDataDir m_data;
    QString m_dir;
    std::unique_ptr<ShtrihDeviceServer> m_server;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

inline const char* lineName(ServedRegistrar::Line line) {
    return line == ServedRegistrar::Line::Pty ? "Pty" : "Tcp";
}
