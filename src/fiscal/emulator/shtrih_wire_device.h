#pragma once

#include "fiscal/emulator/shtrih_wire_commands.h"
#include "fiscal/wire/shtrih_transport.h"

#include <QByteArray>
#include <QHash>
#include <atomic>
#include <functional>
#include <optional>

// The device's half of the standard lower level for one emulated Shtrih-M registrar: it
// answers ENQ (NAK when idle, ACK and its answer again while one is held), acknowledges a good
// frame, refuses a damaged one with NAK, runs the command once (shtrih_wire_commands.h) and
// holds the answer until the host acknowledges it. `tamblo-registrar serve` puts it on a
// pseudo-terminal or a TCP port; tests run it on a thread of their own.
//
// Faults at the byte level come from the device's state like every other fault (tamblo-registrar
// set shtrih LD KEY METHOD), each used up by the next command of that driver method:
//   nak            the good frame is refused with NAK, the command not run (the host resends)
//   drop-answer    the command runs, its answer is held but not sent (the host fetches it)
//   bad-lrc        the answer goes with a damaged check byte (the host NAKs and fetches it)
//   split-answer   the answer goes in two parts with a pause between them
//   delay-answer   the answer goes after 1.5 s, ENQ meanwhile answered with ACK
//   busy           the answer goes after 6 s (Options::busyMs): a device that stays busy
//   stray-ff       an FFh follows the host's ACK of the answer
//   drop-ack       the host's ACK of the answer is lost: the answer stays held, the next
//                  frame is ignored, and ENQ brings the answer again
//   cut-after      the command runs, then the line is cut before its answer; the answer stays
//                  held, as a device that lost its cable keeps it, for the next ENQ
// The faults of the driver methods keep their meaning: raise and fail-after cut the line (before
// and after the device acted), die and die-after end the serving process like a power cut.
//
// One thread; the object outlives the connections it serves, so an answer held when a line
// was cut is still there for the next one.
class ShtrihWireDevice {
public:
    static constexpr int kDelayedAnswerMs = 1500;
    static constexpr int kBusyMs = 6000;
    static constexpr int kSplitPauseMs = 30;

    struct Options {
        bool tcp = false; // the status names port 128; an FFh follows every acknowledged answer
        // How long a command takes on the device, by lower-case method name ("*": every
        // command not named), for benchmarks; ENQ is answered with ACK meanwhile.
        QHash<QString, int> executionMs;
        int busyMs = kBusyMs; // how long the busy fault holds the answer
        // Called after each command's answer went out (the benchmark's figures).
        std::function<void()> afterCommand;
    };

    struct Counters {
        qint64 framesIn = 0;
        qint64 framesOut = 0;
        qint64 bytesIn = 0;
        qint64 bytesOut = 0;
        qint64 enqs = 0;
        qint64 commands = 0;
        qint64 executionMs = 0; // spent in execution times and injected delays
        double workMs = 0;      // from a command's frame to its answer sent: the device's time
    };

    enum class End {
        Closed,  // the host closed the line
        Cut,     // a fault cut the line: close it and serve the next one
        Stopped, // `stop` was set
    };

    ShtrihWireDevice(const QString& registrarsDir, int ld, Options options);

    // Serves the line until it ends. `stop` is looked at every 100 ms at the latest.
    End serve(ShtrihTransport& line, const std::atomic<bool>& stop);

    const Counters& counters() const { return m_counters; }

private:
    bool fill(int timeoutMs);
    void write(QByteArrayView bytes, bool frame = false);
    // Reads the frame at the front of the input; nullopt after the byte time-out.
    std::optional<QByteArray> readFrame(bool* damaged);
    // Runs a command frame and answers it (answer() does), timing the device's work; false
    // when the line is to be cut.
    bool handle(const QByteArray& body);
    bool answer(const QByteArray& body);
    // Lets `ms` pass as a device at work: ENQ answered with ACK, frames dropped.
    void work(int ms);
    QString takeWireFault(const QString& method);

    QString m_dir;
    int m_ld;
    Options m_options;
    shtrih_emu::ShtrihWireCommands m_commands;
    ShtrihTransport* m_line = nullptr;
    QByteArray m_in;
    bool m_closed = false;
    std::optional<QByteArray> m_held; // the answer not acknowledged yet
    bool m_strayAfterAck = false;
    bool m_ackLost = false; // the host's next ACK of the held answer does not arrive
    Counters m_counters;
};
