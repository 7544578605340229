/*
 * Serves one emulated registrar on a byte line. serve pulls bytes into m_in and dispatches on the
 * first one: an STX frame goes through readFrame to handle and answer, while ENQ and ACK are
 * answered from the held answer. answer uses up one byte-level fault from the store, acknowledges
 * the frame, runs the command, waits out its execution time in work, holds the reply and sends it
 * in the form the fault asks for. work keeps answering ENQ with ACK and drops frames while time
 * passes. m_held and the counters outlive each serve call; m_in and m_closed are reset by it.
 */
#include "fiscal/emulator/shtrih_wire_device.h"

#include "fiscal/emulator/shtrih_store.h"
#include "fiscal/wire/shtrih_codec.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>

namespace {

using namespace shtrih_wire;

// The device drops a frame whose bytes stop coming for this long.
constexpr int kByteTimeoutMs = 500;
// How long serve waits for a byte before it looks at `stop` again.
constexpr int kStopPollMs = 100;

// The `when` value that marks a fault as byte-level, apart from driver-method faults in the same
// list.
const QString kWhen = QStringLiteral("wire");

} // namespace

// m_options is declared before m_commands, so m_options.tcp is already moved in when m_commands
// reads it.
ShtrihWireDevice::ShtrihWireDevice(const QString& registrarsDir, int ld, Options options)
    : m_dir(registrarsDir)
    , m_ld(ld)
    , m_options(std::move(options))
    , m_commands(registrarsDir, ld, m_options.tcp) {
    // A command that waits for the device's print to end is a device at work: ENQ is answered.
    m_commands.setPrintWait([this](int ms) { work(ms); });
}

bool ShtrihWireDevice::fill(int timeoutMs) {
    return fillFrom(*m_line, &m_in, timeoutMs, &m_closed, &m_counters.bytesIn);
}

// Once a write fails the line counts as closed, and later writes do nothing, so the serve and work
// loops end.
void ShtrihWireDevice::write(QByteArrayView bytes, bool frame) {
    if (m_closed) {
        return;
    }
    if (!m_line->write(bytes)) {
        m_closed = true;
        return;
    }
    m_counters.bytesOut += bytes.size();
    if (frame) {
        ++m_counters.framesOut;
    }
}

std::optional<QByteArray> ShtrihWireDevice::readFrame(bool* damaged) {
    *damaged = false;
    // The length byte m_in[1] counts only the body; STX, length and check byte add 3. A length of
    // 5 needs 8 bytes, and each fill waits up to 500 ms for more.
    while (m_in.size() < 2 || m_in.size() < quint8(m_in[1]) + 3) {
        if (!fill(kByteTimeoutMs)) {
            m_in.clear(); // an incomplete frame is dropped without a reply
            return std::nullopt;
        }
    }
    const FrameScan scan = scanFrame(m_in);
    // The scanned size is removed even for a damaged frame, so parsing resumes after it.
    m_in.remove(0, scan.size);
    ++m_counters.framesIn;
    if (scan.status != FrameScan::Status::Complete) {
        *damaged = true;
        return std::nullopt;
    }
    return scan.body;
}

void ShtrihWireDevice::work(int ms) {
    if (ms <= 0) {
        return;
    }
    m_counters.executionMs += ms;
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired() && !m_closed) {
        // A fill that gets nothing just loops back to the deadline check.
        if (!fill(int(deadline.remainingTime()))) {
            continue;
        }
        while (!m_in.isEmpty()) {
            const quint8 byte = quint8(m_in[0]);
            if (byte == kStx) {
                bool damaged = false;
                readFrame(&damaged); // a device at work takes no command
                continue;
            }
            m_in.remove(0, 1);
            if (byte == kEnq) {
                ++m_counters.enqs;
                write(QByteArray(1, char(kAck)));
            }
        }
    }
}

// The first matching fault is removed inside the same store change that finds it, so each fault
// fires once; with no match the result is empty.
QString ShtrihWireDevice::takeWireFault(const QString& method) {
    const QString name = method.toLower();
    QString effect;
    shtrih_emu::ShtrihStore(m_dir).modify(
        m_ld, [&](shtrih_emu::ShtrihDevice& device, QStringList&) {
            for (qsizetype i = 0; i < device.faults.size(); ++i) {
                if (device.faults[i].when == kWhen && device.faults[i].method == name) {
                    effect = device.faults[i].effect;
                    device.faults.removeAt(i);
                    return true;
                }
            }
            return false;
        });
    return effect;
}

bool ShtrihWireDevice::handle(const QByteArray& body) {
    QElapsedTimer work;
    work.start();
    const bool goesOn = answer(body);
    // workMs is converted from nanoseconds and includes the execution wait and any injected delay.
    m_counters.workMs += double(work.nsecsElapsed()) / 1e6;
    if (m_options.afterCommand) {
        m_options.afterCommand();
    }
    return goesOn;
}

bool ShtrihWireDevice::answer(const QByteArray& body) {
    const QString method = shtrih_emu::ShtrihWireCommands::methodOf(body);
    // The fault is taken before the ACK, so nak refuses the frame without running the command.
    const QString fault = takeWireFault(method);
    if (fault == u"nak") {
        write(QByteArray(1, char(kNak)));
        return true;
    }
    write(QByteArray(1, char(kAck)));
    ++m_counters.commands;
    const std::optional<QByteArray> reply = m_commands.run(body);
    if (!reply) {
        return false;
    }
    const int execution =
        m_options.executionMs.value(method.toLower(), m_options.executionMs.value(u"*"_qs, 0));
    work(execution);
    // The reply is held before anything is sent, so drop-answer, bad-lrc and cut-after leave it
    // for the next ENQ.
    m_held = *reply;
    const QByteArray bytes = frame(*reply);
    if (fault == u"cut-after") {
        return false;
    }
    if (fault == u"drop-answer") {
        return true;
    }
    if (fault == u"bad-lrc") {
        QByteArray damaged = bytes;
        // XOR with 0x5A always changes the check byte.
        damaged[damaged.size() - 1] = char(quint8(damaged.back()) ^ 0x5A);
        write(damaged, true);
        return true;
    }
    if (fault == u"split-answer") {
        // A 9-byte frame goes as 4 bytes, a pause, then 5.
        write(bytes.first(bytes.size() / 2));
        QThread::msleep(kSplitPauseMs);
        write(bytes.sliced(bytes.size() / 2), true);
        return true;
    }
    if (fault == u"delay-answer") {
        work(kDelayedAnswerMs);
    } else if (fault == u"busy") {
        work(m_options.busyMs);
    } else if (fault == u"stray-ff") {
        m_strayAfterAck = true;
    } else if (fault == u"drop-ack") {
        m_ackLost = true;
    }
    write(bytes, true);
    return true;
}

ShtrihWireDevice::End ShtrihWireDevice::serve(ShtrihTransport& line,
                                              const std::atomic<bool>& stop) {
    m_line = &line;
    // The held answer is deliberately kept, so a new connection can still fetch it with ENQ.
    m_in.clear();
    m_closed = false;
    for (;;) {
        if (stop.load()) {
            return End::Stopped;
        }
        if (m_in.isEmpty() && !fill(kStopPollMs)) {
            if (m_closed) {
                return End::Closed;
            }
            continue;
        }
        const quint8 byte = quint8(m_in[0]);
        if (byte == kStx) {
            bool damaged = false;
            const std::optional<QByteArray> body = readFrame(&damaged);
            // The frame is taken off the input either way; only its command is ignored.
            if (m_held) {
                continue; // waiting for the host to acknowledge or ask again: no command taken
            }
            if (damaged) {
                write(QByteArray(1, char(kNak)));
            } else if (body && !handle(*body)) {
                return End::Cut;
            }
            continue;
        }
        m_in.remove(0, 1);
        if (byte == kEnq) {
            ++m_counters.enqs;
            if (m_held) {
                write(QByteArray(1, char(kAck)));
                write(frame(*m_held), true);
            } else {
                write(QByteArray(1, char(kNak)));
            }
        } else if (byte == kAck && m_held) {
            if (m_ackLost) {
                // The lost ACK uses up the flag, so the host's next ACK releases the answer.
                m_ackLost = false; // garbled on the line: the answer stays held
                continue;
            }
            m_held.reset();
            if (m_options.tcp || m_strayAfterAck) {
                write(QByteArray(1, char(kStray)));
            }
            m_strayAfterAck = false;
        }
    }
}
