#include "fiscal/wire/shtrih_messages.h"
#include "fiscal/wire/shtrih_wire_driver.h"
#include "support/temp_dir.h"

#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// The host's half of the link against a device that the test plays byte by byte: what is sent
// again and what never is, which answers are believed.
namespace {

using namespace shtrih_wire;

// A device on a TCP port of the loopback that runs a script against the first host.
class ScriptedDevice {
public:
    explicit ScriptedDevice(std::function<void(ScriptedDevice&)> script) {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this, script] {
            const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0) {
                return;
            }
            m_line = std::make_unique<ShtrihTransport>(fd, QStringLiteral("script"), false);
            script(*this);
            // Lets the host finish reading before the line closes.
            QByteArray rest;
            m_line->read(&rest, 300);
        });
    }
    ~ScriptedDevice() {
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    int framesRead() const { return m_frames; }

    // The next byte from the host; 0 after the time-out.
    quint8 byte(int timeoutMs = 3000) {
        const QDeadlineTimer deadline(timeoutMs);
        while (m_in.isEmpty()) {
            if (m_line->read(&m_in, int(deadline.remainingTime())) != ShtrihTransport::Read::Data) {
                return 0;
            }
        }
        const quint8 b = quint8(m_in[0]);
        m_in.remove(0, 1);
        return b;
    }
    // The body of the next frame from the host, skipping other bytes; empty after the time-out.
    QByteArray frame(int timeoutMs = 3000) {
        const QDeadlineTimer deadline(timeoutMs);
        for (;;) {
            while (!m_in.isEmpty() && quint8(m_in[0]) != kStx) {
                m_in.remove(0, 1);
            }
            const FrameScan scan = scanFrame(m_in);
            if (scan.status == FrameScan::Status::Complete) {
                m_in.remove(0, scan.size);
                ++m_frames;
                return scan.body;
            }
            if (m_line->read(&m_in, int(deadline.remainingTime())) != ShtrihTransport::Read::Data) {
                return {};
            }
        }
    }
    void send(quint8 b) { m_line->write(QByteArray(1, char(b))); }
    void send(const QByteArray& bytes) { m_line->write(bytes); }
    void answer(Code code, quint8 error, const QByteArray& data = {}) {
        send(shtrih_wire::frame(answerBody(code, error, data)));
    }
    // The session's first ENQ, answered as an idle device answers it.
    void idle() {
        EXPECT_EQ(byte(), kEnq);
        send(kNak);
    }

private:
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::unique_ptr<ShtrihTransport> m_line;
    QByteArray m_in;
    int m_frames = 0;
};

QByteArray closedReceipt(int document) {
    msg::ClosedReceipt closed;
    closed.document.value = quint64(document);
    closed.fiscalSign.value = 1234567890;
    return msg::answerData(closed);
}

class LinkTest : public ::testing::Test {
protected:
    // A driver whose line is the scripted device.
    std::unique_ptr<WireShtrihDriver> driverFor(const ScriptedDevice& device) {
        auto drv = std::make_unique<WireShtrihDriver>(nullptr, m_logs.path());
        ShtrihLinkSettings link;
        link.num = 1;
        link.tcp = true;
        link.host = QStringLiteral("127.0.0.1");
        link.port = device.port();
        drv->setTarget(link);
        EXPECT_EQ(drv->SetActiveLD(), 0);
        drv->props().password = 30;
        drv->props().Summ.fill(Money());
        drv->props().Summ[0] = Money::fromWhole(10);
        return drv;
    }

    TempDataDir m_logs;
};

// No ACK for our frame, and ENQ finds the device holding an answer: it may be an earlier
// command's, kept because the device missed our ACK of it and so ignored our frame, and one of
// the same code looks just the same. It is read, acknowledged and dropped; the query goes
// again, the close never does.
TEST_F(LinkTest, AnAnswerHeldWhenOurFrameGotNoAckIsNeverTakenForItsOwn) {
    ScriptedDevice device([](ScriptedDevice& d) {
        d.idle();
        msg::FnStatus status;
        status.serial.bytes = "9999";
        status.lastDocument.value = 40;
        EXPECT_EQ(readCode(d.frame())->first, msg::kFnStatus);
        EXPECT_EQ(d.byte(), kEnq) << "the host asks instead of sending again";
        d.send(kAck);
        d.answer(msg::kFnStatus, 0, msg::answerData(status)); // the earlier query's
        EXPECT_EQ(d.byte(), kAck);
        EXPECT_EQ(readCode(d.frame())->first, msg::kFnStatus) << "the query again";
        d.send(kAck);
        status.lastDocument.value = 41;
        d.answer(msg::kFnStatus, 0, msg::answerData(status));
        EXPECT_EQ(d.byte(), kAck);

        EXPECT_EQ(readCode(d.frame())->first, msg::kFnCloseReceipt);
        EXPECT_EQ(d.byte(), kEnq);
        d.send(kAck);
        d.answer(msg::kFnCloseReceipt, 0, closedReceipt(7));
        EXPECT_EQ(d.byte(), kAck) << "the held answer is acknowledged";
        EXPECT_TRUE(d.frame(1500).isEmpty()) << "the close is not sent again";
    });
    auto drv = driverFor(device);
    EXPECT_EQ(drv->FNGetStatus(), 0);
    EXPECT_EQ(drv->props().DocumentNumber, 41) << "the fresh answer, not the held one";
    EXPECT_EQ(drv->FNCloseCheckEx(), -1);
    EXPECT_EQ(drv->props().DocumentNumber, 41) << "nothing written by the failed close";
    drv.reset();
    EXPECT_EQ(device.framesRead(), 3);
}

// A frame the device refuses with NAK never ran: it goes again.
TEST_F(LinkTest, AFrameRefusedWithNakGoesAgain) {
    ScriptedDevice device([](ScriptedDevice& d) {
        d.idle();
        d.frame();
        d.send(kNak);
        d.frame();
        d.send(kStray); // a stray FFh before the ACK is skipped
        d.send(kNak);
        d.frame();
        d.send(kAck);
        d.send(kStray);
        d.answer(msg::kFnCloseReceipt, 0, closedReceipt(8));
        EXPECT_EQ(d.byte(), kAck);
    });
    auto drv = driverFor(device);
    EXPECT_EQ(drv->FNCloseCheckEx(), 0);
    EXPECT_EQ(drv->props().DocumentNumber, 8);
    drv.reset();
    EXPECT_EQ(device.framesRead(), 3);
}

// No ACK, and the device says it holds nothing: a query goes again, a close never does.
TEST_F(LinkTest, WithoutAckOnlyAQueryGoesAgain) {
    ScriptedDevice device([](ScriptedDevice& d) {
        d.idle();
        EXPECT_EQ(readCode(d.frame())->first, msg::kFnStatus);
        EXPECT_EQ(d.byte(), kEnq);
        d.send(kNak);
        EXPECT_EQ(readCode(d.frame())->first, msg::kFnStatus) << "the query again";
        d.send(kAck);
        msg::FnStatus status;
        status.serial.bytes = "9999";
        status.lastDocument.value = 41;
        d.answer(msg::kFnStatus, 0, msg::answerData(status));
        EXPECT_EQ(d.byte(), kAck);

        EXPECT_EQ(readCode(d.frame())->first, msg::kFnCloseReceipt);
        EXPECT_EQ(d.byte(), kEnq);
        d.send(kNak);
        EXPECT_TRUE(d.frame(1500).isEmpty()) << "the close is not sent again";
    });
    auto drv = driverFor(device);
    EXPECT_EQ(drv->FNGetStatus(), 0);
    EXPECT_EQ(drv->props().DocumentNumber, 41);
    EXPECT_EQ(drv->FNCloseCheckEx(), -1);
    EXPECT_EQ(drv->props().DocumentNumber, 41) << "nothing written by the failed close";
    drv->ReadErrorDescription();
    EXPECT_TRUE(drv->props().ErrorDescription.contains(QStringLiteral("FNCloseCheckEx")))
        << drv->props().ErrorDescription.toStdString();
}

// Answers that cannot be the close's are not taken for it: another command's, and one that
// says "done" but is too short to hold the document.
TEST_F(LinkTest, AnAnswerThatIsNotTheClosesIsNotBelieved) {
    struct Case {
        const char* name;
        QByteArray body;
    };
    const Case cases[] = {
        {"another command's answer", answerBody(msg::kFnOperation, 0)},
        {"too short", answerBody(msg::kFnCloseReceipt, 0, closedReceipt(9).first(7))},
    };
    for (const Case& c : cases) {
        ScriptedDevice device([&c](ScriptedDevice& d) {
            d.idle();
            d.frame();
            d.send(kAck);
            d.send(frame(c.body));
            EXPECT_EQ(d.byte(), kAck) << c.name;
        });
        auto drv = driverFor(device);
        drv->props().DocumentNumber = 999;
        EXPECT_EQ(drv->FNCloseCheckEx(), -1) << c.name;
        EXPECT_EQ(drv->props().DocumentNumber, 999) << c.name;
        EXPECT_EQ(drv->GetECRStatus(), -1) << c.name << ": the session is over";
    }
}

// A damaged answer is refused with NAK and fetched with ENQ; the device resends it.
TEST_F(LinkTest, ADamagedAnswerIsFetchedAgain) {
    ScriptedDevice device([](ScriptedDevice& d) {
        d.idle();
        d.frame();
        d.send(kAck);
        QByteArray damaged = frame(answerBody(msg::kFnCloseReceipt, 0, closedReceipt(10)));
        damaged[5] = char(damaged[5] ^ 0x01);
        d.send(damaged);
        EXPECT_EQ(d.byte(), kNak);
        EXPECT_EQ(d.byte(), kEnq);
        d.send(kAck);
        d.answer(msg::kFnCloseReceipt, 0, closedReceipt(10));
        EXPECT_EQ(d.byte(), kAck);
    });
    auto drv = driverFor(device);
    EXPECT_EQ(drv->FNCloseCheckEx(), 0);
    EXPECT_EQ(drv->props().DocumentNumber, 10);
    drv.reset();
    EXPECT_EQ(device.framesRead(), 1);
}

// An answer held from an earlier session is read, acknowledged and dropped at the start.
TEST_F(LinkTest, AnAnswerHeldFromAnEarlierSessionIsDroppedAtTheStart) {
    ScriptedDevice device([](ScriptedDevice& d) {
        EXPECT_EQ(d.byte(), kEnq);
        d.send(kAck);
        d.answer(msg::kFnCloseReceipt, 0, closedReceipt(11));
        EXPECT_EQ(d.byte(), kAck);
        EXPECT_EQ(d.byte(), kEnq);
        d.send(kNak);
        EXPECT_EQ(readCode(d.frame())->first, msg::kFnCloseReceipt);
        d.send(kAck);
        d.answer(msg::kFnCloseReceipt, 0, closedReceipt(12));
        EXPECT_EQ(d.byte(), kAck);
    });
    auto drv = driverFor(device);
    EXPECT_EQ(drv->FNCloseCheckEx(), 0);
    EXPECT_EQ(drv->props().DocumentNumber, 12) << "the held answer is not this close's";
}

// A line whose far end has closed: the write fails, and the process lives on.
TEST_F(LinkTest, AWriteToAPeerThatClosedFailsAndTheProcessLivesOn) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
    ::close(fds[1]);
    ShtrihTransport line(fds[0], QStringLiteral("pair"), false);
    EXPECT_FALSE(line.write(QByteArray(1, char(kEnq))));
    EXPECT_FALSE(line.write(QByteArray(1, char(kEnq))));
}

} // namespace
