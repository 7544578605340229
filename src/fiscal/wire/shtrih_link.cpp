/*
 * Runs the host's side of the ENQ/STX/ACK/NAK exchange over a transport. Received bytes gather in
 * m_in through fill, and awaitControl and readFrame both consume from its front, so whatever one
 * leaves unread is what the next finds. exchange sends a frame and waits for ACK, asking with an
 * ENQ probe when none comes. It then reads the answer in slices, probing between them.
 * m_enqUnanswered carries a pending ENQ reply to the next answer read, and a Lost outcome sets
 * m_broken, which stops every later exchange.
 */
#include "fiscal/wire/shtrih_link.h"

#include "fiscal/wire/shtrih_trace.h"

#include <QDeadlineTimer>

namespace {

using namespace shtrih_wire;

// start gives up after this many ENQs in a row with no reply at all; any reply resets the count.
constexpr int kSilentProbes = 3;

int remaining(const QDeadlineTimer& deadline) {
    return int(std::max<qint64>(0, deadline.remainingTime()));
}

} // namespace

ShtrihLink::ShtrihLink(ShtrihTransport& transport, ShtrihTrace* trace, int byteTimeoutMs)
    : m_transport(transport)
    , m_trace(trace)
    , m_byteTimeoutMs(byteTimeoutMs) {}

bool ShtrihLink::fill(int timeoutMs) {
    return fillFrom(m_transport, &m_in, timeoutMs, &m_closed, &m_counters.bytesIn);
}

bool ShtrihLink::send(QByteArrayView bytes, bool frame) {
    // The bytes are traced before the write, so the trace shows them even when the write fails.
    // Once the line is closed, no further write is tried.
    if (m_trace) {
        m_trace->sent(bytes);
    }
    if (m_closed || !m_transport.write(bytes)) {
        m_closed = true;
        return false;
    }
    m_counters.bytesOut += bytes.size();
    if (frame) {
        ++m_counters.framesOut;
    }
    return true;
}

void ShtrihLink::sendControl(quint8 byte) {
    const char c = char(byte);
    send(QByteArrayView(&c, 1), false);
}

ShtrihLink::Control ShtrihLink::awaitControl(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (!m_in.isEmpty()) {
            const quint8 byte = quint8(m_in[0]);
            // STX stays in the buffer so that readFrame sees the whole frame from its first byte.
            if (byte == kStx) {
                return Control::Stx;
            }
            // Each byte but STX is consumed here, so what follows it is examined next. A byte that
            // is neither ACK nor NAK only extends the wait.
            m_in.remove(0, 1);
            if (m_trace) {
                m_trace->received(QByteArray(1, char(byte)));
            }
            if (byte == kAck) {
                return Control::Ack;
            }
            if (byte == kNak) {
                return Control::Nak;
            }
        }
        if (!fill(remaining(deadline))) {
            return m_closed ? Control::Closed : Control::Timeout;
        }
    }
}

ShtrihLink::FrameRead ShtrihLink::readFrame(int timeoutMs, QByteArray* body) {
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        while (!m_in.isEmpty() && quint8(m_in[0]) != kStx) {
            if (m_trace) {
                m_trace->received(m_in.first(1));
            }
            m_in.remove(0, 1);
        }
        if (!m_in.isEmpty()) {
            break;
        }
        if (!fill(remaining(deadline))) {
            return m_closed ? FrameRead::Closed : FrameRead::Timeout;
        }
    }
    // A frame has begun: every further byte must come within the byte time-out.
    while (m_in.size() < 2 || m_in.size() < quint8(m_in[1]) + 3) {
        // The byte after STX gives a length, and the frame is that length plus three bytes. A
        // length byte of 5 means waiting until 8 bytes are buffered.
        if (!fill(m_byteTimeoutMs)) {
            if (m_trace) {
                m_trace->received(m_in);
            }
            // A frame cut short by the byte time-out is traced and dropped whole, and reported as
            // damaged so the caller can NAK it.
            m_in.clear();
            return m_closed ? FrameRead::Closed : FrameRead::Damaged;
        }
    }
    const FrameScan scan = scanFrame(m_in);
    // scanFrame says how many bytes the frame takes, and only those leave the buffer, so bytes
    // that followed remain for the next read. framesIn counts damaged frames too.
    const QByteArray bytes = m_in.first(scan.size);
    m_in.remove(0, scan.size);
    ++m_counters.framesIn;
    if (m_trace) {
        m_trace->received(bytes);
    }
    if (scan.status != FrameScan::Status::Complete) {
        return FrameRead::Damaged;
    }
    *body = scan.body;
    return FrameRead::Frame;
}

ShtrihLink::DeviceState ShtrihLink::probe() {
    // Two ENQs at most: one lost ENQ or reply does not yet mean the link is gone, but two silences
    // in a row give NoLink.
    for (int attempt = 0; attempt < 2; ++attempt) {
        sendControl(kEnq);
        ++m_counters.roundTrips;
        switch (awaitControl(kAckTimeoutMs)) {
        case Control::Ack:
            return DeviceState::Holding;
        case Control::Nak:
            return DeviceState::Idle;
        // The STX stays unread for the caller's readFrame. The flag set below makes the next
        // reader of an answer also take the device's reply to this ENQ.
        case Control::Stx:
            // The answer crossed the ENQ: the device will still reply to the ENQ.
            m_enqUnanswered = true;
            return DeviceState::Holding;
        case Control::Closed:
            return DeviceState::NoLink;
        case Control::Timeout:
            break;
        }
    }
    return DeviceState::NoLink;
}

void ShtrihLink::dropStray() {
    // Nothing is due from a device waiting for a command: what has come is stray (the FFh
    // some devices send after an acknowledged answer).
    fill(0);
    // The fill above only polls, waiting no time. Whatever is in the buffer is traced and
    // discarded before a frame is sent.
    if (!m_in.isEmpty()) {
        if (m_trace) {
            m_trace->received(m_in);
        }
        m_in.clear();
    }
}

void ShtrihLink::drainEnqReply() {
    m_enqUnanswered = false;
    const Control reply = awaitControl(kAckTimeoutMs);
    // NAK or silence means this ENQ brought no answer to repeat. ACK or STX means the device is
    // sending the same answer again, which is read and acknowledged.
    if (reply != Control::Ack && reply != Control::Stx) {
        return;
    }
    QByteArray again;
    if (readFrame(kAckTimeoutMs, &again) == FrameRead::Frame) {
        sendControl(kAck);
    }
}

bool ShtrihLink::dropHeldAnswer(int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    int rereads = 0;
    for (;;) {
        QByteArray held;
        // Reads in slices of at most kBusyPollMs, so the device can be asked with ENQ between
        // slices whether it is still working on the answer.
        switch (readFrame(std::min(remaining(deadline), kBusyPollMs), &held)) {
        case FrameRead::Frame:
            sendControl(kAck);
            if (m_enqUnanswered) {
                drainEnqReply();
            }
            if (m_trace) {
                m_trace->note(QStringLiteral("ответ без подтверждения приёма кадра прочитан и "
                                             "отброшен"));
            }
            return true;
        case FrameRead::Closed:
            return false;
        case FrameRead::Damaged:
            sendControl(kNak);
            // rereads is counted across the whole wait, not per run, and the eleventh damaged read
            // gives up.
            if (++rereads > kMaxRereads) {
                return false;
            }
            break;
        case FrameRead::Timeout:
            if (deadline.hasExpired()) {
                return false;
            }
            break;
        }
        switch (probe()) {
        case DeviceState::Holding:
            break;
        case DeviceState::Idle:
            return true;
        case DeviceState::NoLink:
            return false;
        }
    }
}

ShtrihLink::Result ShtrihLink::fail(Outcome outcome, const QString& error) {
    // Only Lost breaks the session. After NotSent the device did not take the command, and later
    // exchanges may go on.
    if (outcome == Outcome::Lost) {
        m_broken = true;
    }
    if (m_trace) {
        m_trace->note(error);
    }
    Result result;
    result.outcome = outcome;
    result.error = error;
    return result;
}

bool ShtrihLink::start(QString* error) {
    const QDeadlineTimer deadline(kHeldAnswerMs);
    int silent = 0;
    // Keeps asking for up to kHeldAnswerMs. After a held answer is read or missed, the loop sends
    // ENQ again, and only a NAK to it ends start with success.
    while (!deadline.hasExpired()) {
        sendControl(kEnq);
        ++m_counters.roundTrips;
        const Control reply = awaitControl(kAckTimeoutMs);
        if (reply == Control::Nak) {
            return true;
        }
        if (reply == Control::Closed) {
            *error = QStringLiteral("линия закрыта (%1)").arg(m_transport.description());
            return false;
        }
        if (reply == Control::Timeout) {
            if (++silent >= kSilentProbes) {
                *error = QStringLiteral("касса не отвечает (%1)").arg(m_transport.description());
                return false;
            }
            continue;
        }
        silent = 0;
        // The device holds an answer of an earlier command, or is still making it.
        QByteArray held;
        // After STX the frame is already arriving, so the short wait suffices. After ACK the
        // device may still be making the answer, so up to kBusyPollMs is given.
        switch (readFrame(reply == Control::Stx ? kAckTimeoutMs : kBusyPollMs, &held)) {
        case FrameRead::Frame:
            sendControl(kAck);
            if (m_trace) {
                m_trace->note(QStringLiteral("ответ на команду прежнего сеанса прочитан и "
                                             "отброшен"));
            }
            break;
        case FrameRead::Damaged:
            sendControl(kNak);
            break;
        case FrameRead::Closed:
            *error = QStringLiteral("линия закрыта (%1)").arg(m_transport.description());
            return false;
        case FrameRead::Timeout:
            break;
        }
    }
    *error =
        QStringLiteral("касса занята и не отвечает на запросы (%1)").arg(m_transport.description());
    return false;
}

ShtrihLink::Result ShtrihLink::exchange(QByteArrayView body) {
    const auto code = readCode(body);
    return exchange(body, answerTimeoutMs(commandInfo(code ? code->first : 0).kind));
}

ShtrihLink::Result ShtrihLink::exchange(QByteArrayView body, int answerMs) {
    // After a Lost outcome nothing more is sent in this session, so no command runs behind one
    // whose fate is unknown.
    if (m_broken) {
        return fail(Outcome::NotSent, QStringLiteral("связь с кассой потеряна в этом сеансе"));
    }
    const auto code = readCode(body);
    if (!code || body.size() > kMaxBody) {
        return fail(Outcome::NotSent, QStringLiteral("команда не уложилась в кадр"));
    }
    const CommandInfo info = commandInfo(code->first);
    // Only a query may be sent twice. Every other kind, including an unknown code, is never resent
    // once the device may have taken it.
    const bool repeatable = info.kind == CommandKind::Query;
    const QString doubt = QStringLiteral("команда %1 %2 могла быть выполнена, ответ не получен: ")
                              .arg(codeText(code->first), QString::fromLatin1(info.name));
    const QByteArray bytes = frame(body);

    for (int sends = 1;; ++sends) {
        // kMaxSends counts every send of this frame, NAK refusals and repeats of a query alike. So
        // a query also gives up as NotSent after ten sends.
        if (sends > kMaxSends) {
            return fail(Outcome::NotSent,
                        QStringLiteral("касса не принимает команду %1").arg(codeText(code->first)));
        }
        dropStray();
        if (!send(bytes, true)) {
            return fail(Outcome::Lost, doubt + QStringLiteral("линия закрыта"));
        }
        ++m_counters.roundTrips;

        bool accepted = false;
        switch (awaitControl(kAckTimeoutMs)) {
        case Control::Ack:
        case Control::Stx: // the ACK was lost on the way and the answer follows
            accepted = true;
            break;
        case Control::Nak: // refused for a damaged frame: it did not run
            continue;
        case Control::Closed:
            return fail(Outcome::Lost, doubt + QStringLiteral("линия закрыта"));
        case Control::Timeout:
            break;
        }
        if (!accepted) {
            // No ACK came in time, so an ENQ finds out whether the device took the frame (holding
            // an answer) or not (idle).
            switch (probe()) {
            case DeviceState::Holding:
                // Without the ACK of our frame the answer held may be an earlier command's
                // (see the header): it is dropped, never taken for this command's.
                if (!dropHeldAnswer(answerMs)) {
                    return fail(Outcome::Lost, doubt + QStringLiteral("касса не отдала ответ"));
                }
                if (repeatable) {
                    continue;
                }
                return fail(Outcome::Lost,
                            doubt + QStringLiteral("касса не подтвердила приём, а держала "
                                                   "ответ, который мог быть ответом на прежнюю "
                                                   "команду"));
            case DeviceState::Idle:
                // No answer held: the device did not take the frame. Only a query goes again,
                // since a device switched off and on also answers so.
                if (repeatable) {
                    continue;
                }
                return fail(Outcome::Lost, doubt + QStringLiteral("касса не подтвердила приём"));
            case DeviceState::NoLink:
                return fail(Outcome::Lost, doubt + QStringLiteral("касса не отвечает"));
            }
        }

        // The device took the command: its answer is fetched, never the command sent again.
        const QDeadlineTimer deadline(answerMs);
        // The answer wait runs for answerMs from acceptance, and rereads and resend start fresh
        // for each accepted send.
        int rereads = 0;
        bool resend = false;
        while (!resend) {
            QByteArray answerBytes;
            // Slices of at most kBusyPollMs let a probe between them learn whether the device
            // still works. A Report may take its full 60 s, while a silent device is found out
            // after a few seconds.
            const FrameRead read =
                readFrame(std::min(remaining(deadline), kBusyPollMs), &answerBytes);
            if (read == FrameRead::Frame) {
                sendControl(kAck);
                // The reply to an ENQ that crossed this answer is read now, after the ACK, so it
                // is not left for the next command to mistake for its own.
                if (m_enqUnanswered) {
                    drainEnqReply();
                }
                std::optional<Answer> answer = parseAnswer(answerBytes);
                // An answer whose code differs from the command's is not its answer. A query is
                // sent again; any other command ends the session as Lost.
                if (answer && answer->code == code->first) {
                    Result result;
                    result.outcome = Outcome::Answered;
                    result.answer = std::move(*answer);
                    return result;
                }
                if (repeatable) {
                    resend = true;
                    continue;
                }
                return fail(Outcome::Lost,
                            doubt + QStringLiteral("пришёл ответ на другую команду"));
            }
            if (read == FrameRead::Closed) {
                return fail(Outcome::Lost, doubt + QStringLiteral("линия закрыта"));
            }
            if (read == FrameRead::Damaged) {
                sendControl(kNak);
                if (++rereads > kMaxRereads) {
                    return fail(Outcome::Lost, doubt + QStringLiteral("ответ всё время повреждён"));
                }
            } else if (deadline.hasExpired()) {
                return fail(Outcome::Lost,
                            doubt +
                                QStringLiteral("касса не ответила за %1 с").arg(answerMs / 1000));
            }
            // A probe follows every damaged or timed-out slice. ACK means the device is still
            // making or holding the answer, so reading goes on; Idle means it holds none any more.
            switch (probe()) {
            case DeviceState::Holding:
                break;
            case DeviceState::Idle:
                if (repeatable) {
                    resend = true;
                    break;
                }
                return fail(Outcome::Lost, doubt + QStringLiteral("касса потеряла ответ"));
            case DeviceState::NoLink:
                return fail(Outcome::Lost, doubt + QStringLiteral("касса не отвечает"));
            }
        }
    }
}
