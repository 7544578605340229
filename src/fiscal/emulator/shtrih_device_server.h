#pragma once

#include "fiscal/emulator/shtrih_wire_device.h"

#include <QString>
#include <atomic>
#include <memory>

// An emulated Shtrih-M registrar on a line of its own: a pseudo-terminal whose slave side is
// reachable under a symbolic link (a serial port for the host), or a TCP port. It serves one
// host at a time; a line cut by a fault is made anew (a new pseudo-terminal behind the same
// link, or the next connection). `tamblo-registrar serve` runs it on its main thread, tests on
// a thread of their own. One thread runs it; `stop` may be set from any.
class ShtrihDeviceServer {
public:
    ShtrihDeviceServer(const QString& registrarsDir, int ld, ShtrihWireDevice::Options options);
    ~ShtrihDeviceServer();
    ShtrihDeviceServer(const ShtrihDeviceServer&) = delete;
    ShtrihDeviceServer& operator=(const ShtrihDeviceServer&) = delete;

    // A pseudo-terminal, its slave linked at `link` (an existing link there is replaced; any
    // other file is left alone and refused).
    bool listenPty(const QString& link, QString* error);
    // A TCP port on host (0: any free port, see port()).
    bool listenTcp(const QString& host, int port, QString* error);

    int port() const { return m_port; }
    QString ptyPath() const { return m_ptyPath; }

    // Serves until `stop` is set.
    void run(const std::atomic<bool>& stop);

    const ShtrihWireDevice::Counters& counters() const { return m_device.counters(); }

private:
    bool makePty(QString* error);
    void runPty(const std::atomic<bool>& stop);
    void runTcp(const std::atomic<bool>& stop);

    ShtrihWireDevice m_device;
    QString m_link;
    QString m_ptyPath;
    std::unique_ptr<ShtrihTransport> m_master;
    int m_listener = -1;
    int m_port = 0;
};
