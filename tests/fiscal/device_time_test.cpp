#include "fiscal/device_idle_wait.h"
#include "fiscal/emulator/print_time.h"
#include "shtrih_test_fixture.h"

#include <QElapsedTimer>

// An emulated Shtrih-M registrar with a device time prints on after it answered a close, as a
// real one does, and the settle waits end when it says it has finished.
namespace {

using device_idle::Done;
using fiscal_emu::PrintTime;

constexpr int kDeviceTimeMs = 300;
// Polls a wait may make before it sees a device done kDeviceTimeMs after the close: each poll
// is kPollMs after the one before, whatever the machine's speed.
constexpr int kPollsForDeviceTime = kDeviceTimeMs / device_idle::kPollMs + 2;
constexpr int kBoundMs = 5000;

class DeviceTimeTest : public ShtrihEmulatorTest {
protected:
    void SetUp() override {
        ShtrihEmulatorTest::SetUp();
        ASSERT_EQ(openShift(), 0);
    }
    qint64 busyUntil() {
        return qint64(shtrih_emu::status(m_dir, 1)->value(u"busyUntil"_qs).toDouble());
    }
    bool printing() { return shtrih_emu::status(m_dir, 1)->value(u"printing"_qs).toBool(); }
    // The short status; its sub-mode when the call ended before `until` (host time), else
    // nullopt: only then must the device still be printing.
    std::optional<int> subModeBefore(qint64 until) {
        p().password = kSysAdmin;
        EXPECT_EQ(drv().GetShortECRStatus(), 0);
        return PrintTime::now() < until ? std::optional(p().ECRAdvancedMode) : std::nullopt;
    }
};

TEST(PrintTimeTest, APrintLastsTheDeviceTimeAndNeverLonger) {
    PrintTime t;
    t.startClose();
    EXPECT_EQ(t.busyUntil, 0) << "without a device time nothing is printing";
    t.deviceTimeMs = 400;
    t.busyUntil = 10'000;
    EXPECT_EQ(t.leftMs(9'900), 100);
    EXPECT_EQ(t.leftMs(10'000), 0);
    // A clock set back cannot hold the device longer than its longest print (a Z report).
    EXPECT_EQ(t.leftMs(0), 400 * PrintTime::kReportFactor);
    t.deviceTimeMs = 0;
    EXPECT_EQ(t.leftMs(9'900), 0) << "a device time set to 0 ends the print";
}

TEST_F(DeviceTimeTest, ACloseAnswersAtOnceThenPrintsAndHoldsAPrintingCommandTillDone) {
    EXPECT_EQ(shtrih_emu::status(m_dir, 1)->value(u"deviceTimeMs"_qs).toInt(), 0);
    ASSERT_EQ(receipt(0, rub(100), rub(100)), 0);
    EXPECT_EQ(busyUntil(), 0) << "without a device time a close leaves nothing printing";

    set("device-time", QString::number(kDeviceTimeMs));
    EXPECT_EQ(shtrih_emu::status(m_dir, 1)->value(u"deviceTimeMs"_qs).toInt(), kDeviceTimeMs);
    ASSERT_EQ(receipt(0, rub(100), rub(100)), 0);
    const qint64 until = busyUntil();
    ASSERT_GT(until, 0);
    if (const std::optional<int> subMode = subModeBefore(until)) {
        EXPECT_EQ(*subMode, 5) << "printing an operation";
        EXPECT_EQ(p().ECRMode, 2) << "the receipt is closed: the shift's mode";
    }
    p().password = kSysAdmin;
    ASSERT_EQ(drv().GetECRStatus(), 0);
    if (PrintTime::now() < until) {
        EXPECT_EQ(p().ECRAdvancedMode, 5);
    }

    // The next receipt's first line needs the printer: it waits until the print is done.
    ASSERT_EQ(item(0, rub(50)), 0);
    EXPECT_GE(PrintTime::now(), until);
    EXPECT_FALSE(printing());
    ASSERT_EQ(close(rub(50)), 0);

    // A Z report prints five times as long.
    const qint64 before = PrintTime::now();
    ASSERT_EQ(zReport(), 0);
    EXPECT_GE(busyUntil(), before + PrintTime::kReportFactor * kDeviceTimeMs);
    ASSERT_EQ(openShift(), 0) << "the shift's opening waits for the report";
    EXPECT_GE(PrintTime::now(), before + PrintTime::kReportFactor * kDeviceTimeMs);

    QString error;
    EXPECT_FALSE(shtrih_emu::setState(m_dir, 1, u"device-time"_qs, u"-1"_qs, &error));
}

TEST_F(DeviceTimeTest, TheWaitEndsWhenTheDeviceIsDoneAndLeavesThePropertiesAsTheyWere) {
    set("device-time", QString::number(kDeviceTimeMs));
    ASSERT_EQ(receipt(0, rub(100), rub(100)), 0);
    const int document = p().DocumentNumber;
    p().password = kCashier;

    const device_idle::Outcome outcome =
        device_idle::pollShtrih(drv(), kSysAdmin, kBoundMs, Done::DocumentClosed);
    EXPECT_TRUE(outcome.done);
    EXPECT_LE(outcome.polls, kPollsForDeviceTime);
    EXPECT_FALSE(printing());
    EXPECT_EQ(p().password, kCashier);
    EXPECT_EQ(p().DocumentNumber, document);
    EXPECT_EQ(p().ResultCode, 0);

    // Scaled by TAMBLO_CHECK_WAIT_SCALE, 0 in the tests: no wait and no status call at all.
    EXPECT_EQ(device_idle::settleShtrih(drv(), kSysAdmin, kBoundMs).polls, 0);
}

TEST_F(DeviceTimeTest, ADeviceThatNeverSaysItIsDoneGetsTheWholeWait) {
    struct Case {
        const char* what;
        const char* key;
        QString value;
        int password;
        Done done;
    };
    constexpr int kWrongPassword = 12345;
    // In this order: the last one leaves a receipt open.
    const std::vector<Case> cases{
        {"status refused", "submode", u"0"_qs, kWrongPassword, Done::PrinterIdle},
        {"still printing", "submode", u"5"_qs, kSysAdmin, Done::PrinterIdle},
        {"out of paper", "paper", u"out"_qs, kSysAdmin, Done::PrinterIdle},
        {"a receipt open", "mode", u"8"_qs, kSysAdmin, Done::DocumentClosed},
    };
    constexpr int kShortBoundMs = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set(c.key, c.value);
        QElapsedTimer timer;
        timer.start();
        const device_idle::Outcome outcome =
            device_idle::pollShtrih(drv(), c.password, kShortBoundMs, c.done);
        EXPECT_FALSE(outcome.done);
        EXPECT_GE(outcome.polls, 2);
        EXPECT_GE(timer.elapsed(), kShortBoundMs);
        set("paper", u"in"_qs);
        set("submode", u"0"_qs);
    }
    // With a receipt open, the printer alone is done.
    EXPECT_TRUE(device_idle::pollShtrih(drv(), kSysAdmin, kShortBoundMs, Done::PrinterIdle).done);
}

TEST_F(DeviceTimeTest, AStatusCallThatFailsCountsAsNotDone) {
    set("device-time", QString::number(kDeviceTimeMs));
    ASSERT_EQ(receipt(0, rub(100), rub(100)), 0);
    set("raise", u"GetShortECRStatus"_qs);
    const device_idle::Outcome outcome =
        device_idle::pollShtrih(drv(), kSysAdmin, kBoundMs, Done::DocumentClosed);
    EXPECT_TRUE(outcome.done);
    EXPECT_GE(outcome.polls, 2);
}

} // namespace
