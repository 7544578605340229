#pragma once

#include "fiscal/wire/shtrih_codec.h"
#include "fiscal/wire/shtrih_commands.h"
#include "fiscal/wire/shtrih_transport.h"

#include <QString>

class ShtrihTrace;

// One session with a registrar over its line: the host's half of the standard lower level
// (ENQ, STX frames, ACK, NAK). It sends one command at a time and brings back its answer.
//
// What it may repeat: a frame the device refused with NAK (the device never took it), and a
// query (a command that changes nothing). What it never repeats: any other command once the
// device may have taken it. A lost or damaged answer to a frame the device acknowledged is
// fetched again with ENQ (the device keeps its answer until the host acknowledges it, and
// resends it on ENQ without running the command again). When even that fails the session is
// over: the command may or may not have run, and only the fiscal storage can tell (the print
// journal asks it once the line is back). Every later exchange of the session then fails at
// once, without a byte sent.
//
// An answer found held when our frame got no ACK is never taken for the command's: it may be
// an earlier command's, kept because the device missed our ACK of it (it then ignores frames
// until asked with ENQ), and the same code gives the same answer. It is read and dropped; a
// query goes again, any other command ends the session as above.
//
// One thread; the transport and the trace outlive the object.
class ShtrihLink {
public:
    // What crossed the line in this session, for the benchmark and the trace.
    struct Counters {
        qint64 framesOut = 0;
        qint64 framesIn = 0;
        qint64 bytesOut = 0;
        qint64 bytesIn = 0;
        qint64 roundTrips = 0; // frames and ENQs sent, each waiting for the device
    };

    enum class Outcome {
        Answered, // `answer` holds the device's answer to this command
        NotSent,  // the device did not take the command (or the session was over already)
        Lost,     // the device may have taken it; its answer could not be had
    };
    struct Result {
        Outcome outcome = Outcome::NotSent;
        shtrih_wire::Answer answer;
        QString error; // why, when not answered
    };

    ShtrihLink(ShtrihTransport& transport, ShtrihTrace* trace, int byteTimeoutMs);

    // The session's first step: the device must be waiting for a command. An answer it still
    // holds from an earlier session's command is read, acknowledged and dropped (that command's
    // fate is the print journal's to settle). False, with *error, when the device does not
    // answer.
    bool start(QString* error);

    // Sends the command of `body` and returns its answer.
    Result exchange(QByteArrayView body);
    // The same with a longer answer time (a command whose execution time is known to exceed
    // the default of its kind).
    Result exchange(QByteArrayView body, int answerTimeoutMs);

    bool isBroken() const { return m_broken; }
    // Ends the session: the device said something that cannot be believed.
    void abandon() { m_broken = true; }
    const Counters& counters() const { return m_counters; }

    // Times of the lower level. Choice: the notes give the device's ACK "2 byte times" after
    // its byte time-out (50 or 100 ms); a second is left for a loaded host and device.
    static constexpr int kAckTimeoutMs = 1000;
    // While a long answer is prepared the host asks with ENQ this often whether the device
    // still works on it.
    static constexpr int kBusyPollMs = 1000;
    // An answer still held at the start of a session: how long it may take to arrive.
    static constexpr int kHeldAnswerMs = 15000;
    // Resends of a refused frame and re-reads of a damaged answer (the notes' chart: 10).
    static constexpr int kMaxSends = 10;
    static constexpr int kMaxRereads = 10;

private:
    enum class Control { Ack, Nak, Stx, Timeout, Closed };
    enum class FrameRead { Frame, Damaged, Timeout, Closed };
    enum class DeviceState { Idle, Holding, NoLink };

    // Waits for ACK, NAK or STX (STX is left unread); stray FFh and other bytes are skipped.
    Control awaitControl(int timeoutMs);
    // Waits up to timeoutMs for STX, then reads the frame with the byte time-out.
    FrameRead readFrame(int timeoutMs, QByteArray* body);
    // ENQ: Idle (NAK), Holding (ACK: an answer is ready or being made), NoLink.
    DeviceState probe();
    // After an answer taken while an ENQ was on its way: the device's reply to that ENQ (ACK
    // and the same answer again, or NAK) is read and dropped.
    void drainEnqReply();
    // After ENQ found the device holding an answer: reads it, acknowledges it and drops it.
    // False when it could not be had within timeoutMs or the line is gone.
    bool dropHeldAnswer(int timeoutMs);
    void dropStray();
    bool fill(int timeoutMs);
    bool send(QByteArrayView bytes, bool frame);
    void sendControl(quint8 byte);
    Result fail(Outcome outcome, const QString& error);

    ShtrihTransport& m_transport;
    ShtrihTrace* m_trace;
    int m_byteTimeoutMs;
    QByteArray m_in; // received, not yet read
    bool m_closed = false;
    bool m_broken = false;
    bool m_enqUnanswered = false; // an ENQ whose reply has not been read yet
    Counters m_counters;
};
