// What a Shtrih-M registrar sends on its line, as the wire driver reads it: the input is the
// device's whole byte stream (answers to ENQ, ACKs, frames, garbage) for a session that asks
// the fiscal storage's status, closes a receipt and looks a document up. A garbled or hostile
// device must never crash the driver, nor make it report a result it did not send: a call
// that succeeds has its outputs from a well-formed answer to that very command in the stream.
#include "fiscal/wire/shtrih_messages.h"
#include "fiscal/wire/shtrih_wire_driver.h"
#include "fuzz_check.h"

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace shtrih_wire;

// The answers to `code` with error 0 that the stream holds as whole, good frames.
QList<QByteArray> answersIn(QByteArrayView stream, Code code) {
    QList<QByteArray> found;
    for (qsizetype i = 0; i < stream.size(); ++i) {
        if (quint8(stream[i]) != kStx) {
            continue;
        }
        const FrameScan scan = scanFrame(stream.sliced(i));
        if (scan.status != FrameScan::Status::Complete) {
            continue;
        }
        const std::optional<Answer> answer = parseAnswer(scan.body);
        if (answer && answer->code == code && answer->error == 0) {
            found << answer->data;
        }
    }
    return found;
}

template <class M>
bool anyDecodesTo(const QList<QByteArray>& answers, const std::function<bool(const M&)>& matches) {
    for (const QByteArray& data : answers) {
        if (const std::optional<M> m = decode<M>(data); m && matches(*m)) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    const QByteArray stream(reinterpret_cast<const char*>(data), qsizetype(size));
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pair) != 0) {
        return 0;
    }
    // The device's side: everything it says, then the end of its stream. What the host writes
    // stays unread in that side's buffer.
    if (!stream.isEmpty() &&
        ::write(pair[1], stream.constData(), size_t(stream.size())) != ssize_t(stream.size())) {
        ::close(pair[0]);
        ::close(pair[1]);
        return 0;
    }
    ::shutdown(pair[1], SHUT_WR);

    WireShtrihDriver drv(nullptr, QString());
    ShtrihProperties& p = drv.props();
    if (drv.openOn(std::make_unique<ShtrihTransport>(pair[0], QStringLiteral("fuzz"), false)) ==
        0) {
        p.password = 30;
        p.DocumentNumber = -7;
        p.SerialNumber = QStringLiteral("none");
        if (drv.FNGetStatus() == 0) {
            const QList<QByteArray> answers = answersIn(stream, msg::kFnStatus);
            FUZZ_CHECK(anyDecodesTo<msg::FnStatus>(answers,
                                                   [&](const msg::FnStatus& s) {
                                                       return int(s.lastDocument.value) ==
                                                              p.DocumentNumber;
                                                   }),
                       QStringLiteral("FNGetStatus reported document %1").arg(p.DocumentNumber));
        } else {
            FUZZ_CHECK(p.DocumentNumber == -7, QStringLiteral("a failed FNGetStatus wrote"));
        }

        p.Summ.fill(Money());
        p.Summ[0] = Money::fromWhole(10);
        p.DocumentNumber = -7;
        if (drv.FNCloseCheckEx() == 0) {
            const QList<QByteArray> answers = answersIn(stream, msg::kFnCloseReceipt);
            FUZZ_CHECK(anyDecodesTo<msg::ClosedReceipt>(answers,
                                                        [&](const msg::ClosedReceipt& c) {
                                                            return int(c.document.value) ==
                                                                   p.DocumentNumber;
                                                        }),
                       QStringLiteral("a close reported document %1").arg(p.DocumentNumber));
        } else {
            FUZZ_CHECK(p.DocumentNumber == -7, QStringLiteral("a failed close wrote a number"));
        }

        p.DocumentNumber = 5;
        p.DocumentType = -7;
        if (drv.FNFindDocument() == 0) {
            const QList<QByteArray> answers = answersIn(stream, msg::kFnFindDocument);
            FUZZ_CHECK(
                anyDecodesTo<msg::FoundDocument>(
                    answers, [&](const msg::FoundDocument& d) { return d.type == p.DocumentType; }),
                QStringLiteral("a lookup reported kind %1").arg(p.DocumentType));
        } else {
            FUZZ_CHECK(p.DocumentType == -7, QStringLiteral("a failed lookup wrote a kind"));
        }
    }
    ::close(pair[1]);
    return 0;
}
