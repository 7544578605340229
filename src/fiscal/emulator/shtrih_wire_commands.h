#pragma once

#include "fiscal/emulator/shtrih_emulated_driver.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The commands of the wire protocol as an emulated Shtrih-M registrar answers them: each
// request is decoded into the emulated driver's property set and run by the same method the
// in-process emulator runs (or, for what the driver interface has no method for, by a command
// body with the same checks), and the answer is encoded from what it returned. So a registrar
// served on a line behaves exactly like the one in the server's process.
// One thread; the state lives in the registrars folder as for the in-process emulator.
namespace shtrih_emu {

class ShtrihWireCommands {
public:
    // tcp: the port number the status reports (128 for the network, else serial port 0).
    ShtrihWireCommands(const QString& registrarsDir, int ld, bool tcp);

    // The answer to a request frame's body, or nullopt when the device cannot answer: it is
    // gone, or a fault injected at the command's method (raise, fail-after) cut the line.
    // A fault that kills the process (die, die-after) does so.
    std::optional<QByteArray> run(QByteArrayView request);

    // The name under which a command's faults are injected: its driver method.
    static QString methodOf(QByteArrayView request);

    // How a command that needs the printer waits for a print in progress to end.
    void setPrintWait(EmulatedShtrihDriver::PrintWait wait) {
        m_driver.setPrintWait(std::move(wait));
    }

private:
    bool connected();

    QString m_dir;
    int m_ld;
    bool m_tcp;
    EmulatedShtrihDriver m_driver;
};

} // namespace shtrih_emu
