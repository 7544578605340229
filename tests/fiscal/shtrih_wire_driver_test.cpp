#include "common/clock.h"
#include "fiscal/device_idle_wait.h"
#include "fiscal/emulator/print_time.h"
#include "fiscal/emulator/shtrih_emulator.h"
#include "fiscal/wire/shtrih_wire_driver.h"
#include "wire_test_support.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <functional>
#include <thread>

// The wire backend against an emulated registrar served on a pseudo-terminal and on TCP: the
// same calls on the in-process emulator and through the wire give the same results, outputs
// and paper tape; byte-level faults end in exactly one document, or in -1 that the fiscal
// storage settles once the line is back.
namespace {

using Line = ServedRegistrar::Line;

constexpr int kSysAdmin = 30;
constexpr int kAdmin = 29;
constexpr int kCashier = 1;

Money rub(qint64 whole) {
    return Money::fromWhole(whole);
}

// Times the fiscal storage keeps to the minute; the device's serial number is a number on the
// wire (the emulator's text has leading zeros).
QVariant comparable(const QString& name, const QVariant& v) {
    if (name == u"SerialNumber") {
        return v.toString().toLongLong();
    }
    if (v.metaType() == QMetaType::fromType<QTime>()) {
        const QTime t = v.toTime();
        return t.isValid() ? QVariant(QTime(t.hour(), t.minute())) : v;
    }
    if (v.metaType() == QMetaType::fromType<QDateTime>()) {
        const QDateTime dt = v.toDateTime();
        return dt.isValid()
                   ? QVariant(QDateTime(dt.date(), QTime(dt.time().hour(), dt.time().minute())))
                   : v;
    }
    return v;
}

class WireDriverTest : public ::testing::TestWithParam<Line> {
protected:
    void SetUp() override {
        Clock::install(&m_clock);
        m_served = std::make_unique<ServedRegistrar>(GetParam(), options());
        m_wire = std::make_unique<WireShtrihDriver>(nullptr, m_served->logsDir());
        m_wire->setTarget(m_served->link());
    }
    void TearDown() override {
        m_wire.reset();
        m_served.reset();
        Clock::install(nullptr);
    }
    // A busy device holds its answer a little past a query's bound.
    static ShtrihWireDevice::Options options() {
        ShtrihWireDevice::Options o;
        o.busyMs = 3500;
        return o;
    }

    ShtrihDriver& drv() { return *m_wire; }
    ShtrihProperties& p() { return m_wire->props(); }

    int receiptItem(Money price, int checkType = 0) {
        p().password = kCashier;
        p().CheckType = checkType;
        p().Quantity = rub(1);
        p().Price = price;
        p().Tax1 = 0;
        p().StringforPrinting = QStringLiteral("Товар");
        return drv().FNOperation();
    }
    int close(Money cash) {
        p().password = kCashier;
        p().Summ.fill(Money());
        p().Summ[0] = cash;
        p().TaxType = 0;
        return drv().FNCloseCheckEx();
    }
    int lastDocument() {
        p().password = kSysAdmin;
        EXPECT_EQ(drv().FNGetStatus(), 0);
        return p().DocumentNumber;
    }
    int receiptsInStorage() {
        int count = 0;
        for (const QJsonValue& d :
             m_served->status()[QStringLiteral("fiscalDocuments")].toArray()) {
            count += d.toObject()[QStringLiteral("kind")].toInt() == 3 ? 1 : 0;
        }
        return count;
    }

    ManualClock m_clock{QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0))};
    std::unique_ptr<ServedRegistrar> m_served;
    std::unique_ptr<WireShtrihDriver> m_wire;
};

// One call, made alike on both drivers: its inputs, then the outputs to compare.
struct Step {
    const char* method;
    std::function<void(ShtrihProperties&)> inputs;
    QStringList outputs;
};

TEST_P(WireDriverTest, GivesWhatTheInProcessEmulatorGives) {
    TempDataDir localData;
    QString error;
    const std::unique_ptr<ShtrihDriver> local =
        makeEmulatedShtrihDriver(localData.filePath(QStringLiteral("registrars")), &error);
    ASSERT_TRUE(local) << error.toStdString();

    const QStringList status{"ECRMode", "ECRAdvancedMode", "ECRModeDescription",
                             "INN",     "SerialNumber",    "SessionNumber",
                             "ECRDate", "ECRTime",         "OperatorNumber"};
    const auto pwd = [](int password) {
        return [password](ShtrihProperties& p) { p.password = password; };
    };
    const auto item = [](int checkType, Money quantity, Money price, int tax, QString name) {
        return [=](ShtrihProperties& p) {
            p.password = kCashier;
            p.CheckType = checkType;
            p.Quantity = quantity;
            p.Price = price;
            p.Tax1 = tax;
            p.Department = 1;
            p.PaymentTypeSign = 4;
            p.PaymentItemSign = 1;
            p.StringforPrinting = name;
        };
    };
    const auto pay = [](Money cash, Money card = Money()) {
        return [=](ShtrihProperties& p) {
            p.password = kCashier;
            p.Summ.fill(Money());
            p.Summ[0] = cash;
            p.Summ[3] = card;
            p.TaxType = 0;
            p.StringforPrinting.clear();
        };
    };
    const auto table = [](int t, int r, int f) {
        return [=](ShtrihProperties& p) {
            p.password = kSysAdmin;
            p.TableNumber = t;
            p.RowNumber = r;
            p.FieldNumber = f;
        };
    };
    const Step steps[] = {
        {"Connect", [](ShtrihProperties& p) { p.password = kSysAdmin; }, status},
        {"GetECRStatus", pwd(kSysAdmin), status},
        {"FNGetStatus", pwd(kSysAdmin), {"DocumentNumber", "SerialNumber"}},
        {"FNGetExpirationTime", pwd(kSysAdmin), {"Date"}},
        {"GetECRStatus", pwd(12345), {}},
        {"FNOperation", item(0, rub(2), Money::fromUnits(505000), 1, "Хлеб"), {}},
        {"FNOperation", item(0, Money::fromUnits(15000), rub(10), 4, "Молоко, л"), {}},
        {"FNSendCustomerEmail",
         [](ShtrihProperties& p) { p.CustomerEmail = QStringLiteral("buyer@example.com"); },
         {}},
        {"FNSendTag",
         [](ShtrihProperties& p) {
             p.TagNumber = 1227;
             p.TagType = 7;
             p.TagValueStr = QStringLiteral("ООО Покупатель");
         },
         {}},
        {"GetECRStatus", pwd(kSysAdmin), status},
        {"FNGetCurrentSessionParams",
         pwd(kSysAdmin),
         {"SessionNumber", "ReceiptNumber", "SessionOpenedAt"}},
        {"PrintString", [](ShtrihProperties& p) { p.StringforPrinting = QString(70, u'='); }, {}},
        {"FNCloseCheckEx", pay(rub(200)), {"Change", "DocumentNumber"}},
        {"FNFindDocument",
         [](ShtrihProperties& p) { p.password = kSysAdmin; },
         {"DocumentType", "Date", "Time", "FiscalSign", "OperationType", "DocumentSum"}},
        {"FNCloseCheckEx", pay(rub(10)), {}},
        {"FNOperation", item(0, rub(1), rub(100), 0, "Дорогое"), {}},
        {"FNCloseCheckEx", pay(rub(50)), {}},
        {"FNOperation", item(2, rub(1), rub(5), 0, "Не тот тип"), {}},
        {"SysAdminCancelCheck", pwd(kSysAdmin), {}},
        {"FNOperation", item(2, rub(1), rub(30), 2, "Возврат"), {}},
        {"FNCloseCheckEx", pay(rub(30)), {"Change", "DocumentNumber"}},
        {"CashIncome",
         [](ShtrihProperties& p) {
             p.password = kCashier;
             p.Summ[0] = rub(500);
         },
         {}},
        {"CashOutcome",
         [](ShtrihProperties& p) {
             p.password = kCashier;
             p.Summ[0] = rub(100000);
         },
         {}},
        {"GetCashReg",
         [](ShtrihProperties& p) {
             p.password = kSysAdmin;
             p.RegisterNumber = 241;
         },
         {"ContentsOfCashRegister"}},
        {"GetOperationReg",
         [](ShtrihProperties& p) {
             p.password = kSysAdmin;
             p.RegisterNumber = 144;
         },
         {"ContentsOfOperationRegister"}},
        {"GetFieldStruct", table(2, 1, 2), {"FieldType", "FieldSize"}},
        {"ReadTable", table(18, 1, 7), {"ValueOfFieldString"}},
        {"ReadTable", table(18, 1, 5), {"ValueOfFieldInteger"}},
        {"ReadTable", table(18, 1, 4), {"ValueOfFieldString"}},
        {"WriteTable",
         [&](ShtrihProperties& p) {
             table(2, 1, 2)(p);
             p.ValueOfFieldString = QStringLiteral("Иванов И.И.");
         },
         {}},
        {"WriteTable",
         [&](ShtrihProperties& p) {
             table(2, 1, 1)(p);
             p.ValueOfFieldInteger = 4321;
         },
         {}},
        {"ReadTable", table(2, 1, 2), {"ValueOfFieldString"}},
        {"ReadTable", table(2, 1, 1), {"ValueOfFieldInteger"}},
        {"ReadTable", table(99, 1, 1), {}},
        {"GetFontMetrics",
         [](ShtrihProperties& p) {
             p.password = kSysAdmin;
             p.FontType = 2;
         },
         {"PrintWidth", "CharWidth"}},
        {"FeedDocument", [](ShtrihProperties& p) { p.StringQuantity = 2; }, {}},
        {"CutCheck", pwd(kSysAdmin), {}},
        {"ContinuePrint", pwd(kSysAdmin), {}},
        {"RepeatDocument", pwd(kSysAdmin), {}},
        {"FNBeginCorrectionReceipt", pwd(kSysAdmin), {}},
        {"FNBuildCorrectionReceipt2",
         [](ShtrihProperties& p) {
             p.password = kSysAdmin;
             p.CorrectionType = 1;
             p.CalculationSign = 3;
             p.Summ.fill(Money());
             p.Summ[0] = rub(70);
             p.Summ[2] = rub(70);
             p.Summ[7] = rub(7);
             p.TaxType = 1;
         },
         {"ReceiptNumber", "DocumentNumber"}},
        {"Sale", item(0, rub(3), rub(25), 1, "Классическая продажа"), {}},
        {"CloseCheckEx", pay(rub(50), rub(25)), {"Change"}},
        {"PrintReportWithoutCleaning", pwd(kAdmin), {}},
        {"PrintDepartmentReport", pwd(kAdmin), {}},
        {"PrintCashierReport", pwd(kAdmin), {}},
        {"PrintReportWithCleaning", pwd(kCashier), {}},
        {"PrintReportWithCleaning", pwd(kSysAdmin), {}},
        {"GetECRStatus", pwd(kSysAdmin), status},
        {"FNGetCurrentSessionParams", pwd(kSysAdmin), {"SessionNumber", "ReceiptNumber"}},
        {"SetDate",
         [](ShtrihProperties& p) {
             p.password = kSysAdmin;
             p.Date = QDate(2024, 3, 2);
         },
         {}},
        {"GetECRStatus", pwd(kSysAdmin), status},
        {"ConfirmDate", [](ShtrihProperties& p) { p.Date = QDate(2024, 3, 2); }, {}},
        {"SetTime", [](ShtrihProperties& p) { p.Time = QTime(10, 11, 12); }, {}},
        {"OpenSession", pwd(kSysAdmin), {}},
        {"GetECRStatus", pwd(kSysAdmin), status},
        {"Beep", pwd(kSysAdmin), {}},
        {"Disconnect", {}, {}},
    };
    local->props().comNumber = 1;
    int stepNumber = 0;
    for (const Step& step : steps) {
        ++stepNumber;
        const QString method = QString::fromLatin1(step.method);
        if (step.inputs) {
            step.inputs(local->props());
            step.inputs(p());
        }
        if (method == u"FNFindDocument") {
            p().DocumentNumber = local->props().DocumentNumber;
        }
        int localResult = -2;
        int wireResult = -2;
        ASSERT_TRUE(local->call(method, &localResult));
        ASSERT_TRUE(drv().call(method, &wireResult));
        const std::string where =
            std::to_string(stepNumber) + " " + step.method + " over " + lineName(GetParam());
        ASSERT_EQ(wireResult, localResult) << where;
        for (const QString& output : step.outputs) {
            EXPECT_EQ(comparable(output, drv().property(output)),
                      comparable(output, local->property(output)))
                << where << ": " << output.toStdString();
        }
        m_clock.advance(7);
    }
    const QString wireTape = shtrih_emu::tapeText(m_served->dir(), 1);
    const QString localTape =
        shtrih_emu::tapeText(localData.filePath(QStringLiteral("registrars")), 1);
    EXPECT_EQ(wireTape.toStdString(), localTape.toStdString());
}

// Each fault on the close: the receipt is signed once, and the driver reports it signed.
TEST_P(WireDriverTest, ByteFaultsAtTheCloseEndInExactlyOneDocument) {
    const char* const kFaults[] = {"nak",          "drop-answer",  "bad-lrc",
                                   "split-answer", "delay-answer", "stray-ff"};
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    ASSERT_EQ(drv().OpenSession(), 0);
    int rubles = 10;
    for (const char* fault : kFaults) {
        m_served->set(QString::fromLatin1(fault), QStringLiteral("FNCloseCheckEx"));
        const int before = lastDocument();
        const int receipts = receiptsInStorage();
        ASSERT_EQ(receiptItem(rub(++rubles)), 0) << fault;
        EXPECT_EQ(close(rub(rubles)), 0) << fault;
        EXPECT_EQ(p().DocumentNumber, before + 1) << fault;
        EXPECT_EQ(lastDocument(), before + 1) << fault;
        EXPECT_EQ(receiptsInStorage(), receipts + 1) << fault;
    }
}

// The host's ACK of an item's answer lost on the line: the device keeps that answer and
// ignores the next item, and ENQ brings back the first item's answer, the same as the second's
// would be. The second item is reported failed, never done.
TEST_P(WireDriverTest, AnEarlierItemsAnswerIsNotTakenForTheNextItems) {
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    ASSERT_EQ(drv().OpenSession(), 0);
    m_served->set(QStringLiteral("drop-ack"), QStringLiteral("FNOperation"));
    ASSERT_EQ(receiptItem(rub(5)), 0);
    EXPECT_EQ(receiptItem(rub(5)), -1) << "the device never ran it";
    ASSERT_EQ(drv().Connect(), 0);
    EXPECT_EQ(p().ECRMode, 8);
    EXPECT_EQ(m_served->status()[QStringLiteral("openDocument")][QStringLiteral("items")]
                  .toArray()
                  .size(),
              1);
}

// The line cut after the device signed the receipt and before its answer: -1, nothing more
// is sent in that session, and the fiscal storage tells the truth once the line is back.
TEST_P(WireDriverTest, ACutAtTheCloseIsSettledByTheStorageOnceTheLineIsBack) {
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    ASSERT_EQ(drv().OpenSession(), 0);
    const int before = lastDocument();
    ASSERT_EQ(receiptItem(rub(77)), 0);
    m_served->set(QStringLiteral("cut-after"), QStringLiteral("FNCloseCheckEx"));
    EXPECT_EQ(close(rub(77)), -1);
    const qint64 commands = m_served->counters().commands;
    p().password = kSysAdmin;
    EXPECT_EQ(drv().FNGetStatus(), -1) << "the session is over";
    EXPECT_EQ(m_served->counters().commands, commands) << "nothing sent after the loss";
    drv().ReadErrorDescription();
    EXPECT_TRUE(p().ErrorDescription.startsWith(QStringLiteral("Нет связи: ")))
        << p().ErrorDescription.toStdString();

    ASSERT_EQ(drv().Connect(), 0) << "the held answer is read and dropped";
    EXPECT_EQ(lastDocument(), before + 1);
    p().DocumentNumber = before + 1;
    ASSERT_EQ(drv().FNFindDocument(), 0);
    EXPECT_EQ(p().DocumentType, 3);
    EXPECT_EQ(p().OperationType, 1);
    EXPECT_EQ(p().DocumentSum, rub(77));
    EXPECT_EQ(receiptsInStorage(), 1);
    EXPECT_EQ(m_served->status()[QStringLiteral("mode")].toInt(), 2) << "the receipt is closed";
}

// A device that falls silent before acting (an injected raise): -1, nothing done; and one
// whose query stays unanswered past its bound: -1 within the bound, the next session clean.
TEST_P(WireDriverTest, SilenceAndEndlessWorkGiveMinusOneWithinTheirBounds) {
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    m_served->set(QStringLiteral("raise"), QStringLiteral("FNOperation"));
    EXPECT_EQ(receiptItem(rub(5)), -1);
    ASSERT_EQ(drv().Connect(), 0);
    EXPECT_EQ(p().ECRMode, 8) << "the receipt opened, the item never ran";
    EXPECT_EQ(m_served->status()[QStringLiteral("openDocument")][QStringLiteral("items")]
                  .toArray()
                  .size(),
              0);

    m_served->set(QStringLiteral("busy"), QStringLiteral("GetECRStatus"));
    QElapsedTimer timer;
    timer.start();
    p().password = kSysAdmin;
    EXPECT_EQ(drv().GetECRStatus(), -1);
    EXPECT_LT(timer.elapsed(), 3000 + 2 * ShtrihLink::kAckTimeoutMs);
    ASSERT_EQ(drv().Connect(), 0);
    EXPECT_EQ(p().ECRMode, 8);
}

// A line Disconnect left open serves the next Connect without a new session; what the device
// said of itself is asked again once one of our commands changed it; a kept line that went
// dead is opened afresh, and the server's release frees it.
TEST_P(WireDriverTest, AKeptLineIsReusedOnlyWhileItHoldsTrue) {
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    ASSERT_EQ(drv().OpenSession(), 0);
    const qint64 sessions = m_served->counters().enqs;
    ASSERT_EQ(drv().Disconnect(), 0);
    EXPECT_EQ(drv().GetECRStatus(), -1) << "no calls between Disconnect and Connect";
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    EXPECT_EQ(p().ECRMode, 2);
    EXPECT_EQ(m_served->counters().enqs, sessions) << "the kept line, no new session";

    p().password = kSysAdmin;
    ASSERT_EQ(drv().FNGetStatus(), 0);
    EXPECT_EQ(p().FNCurrentDocument, 0);
    ASSERT_EQ(receiptItem(rub(12)), 0);
    p().password = kSysAdmin;
    ASSERT_EQ(drv().GetECRStatus(), 0);
    EXPECT_EQ(p().ECRMode, 8) << "the status is asked again after the receipt opened";
    p().password = kSysAdmin;
    ASSERT_EQ(drv().FNGetStatus(), 0);
    EXPECT_NE(p().FNCurrentDocument, 0);
    ASSERT_EQ(close(rub(12)), 0);
    p().password = kSysAdmin;
    ASSERT_EQ(drv().GetECRStatus(), 0);
    EXPECT_EQ(p().ECRMode, 2);

    // Kept past its freshness, the line is asked before it is trusted; it was cut with that
    // very question, so the next session is opened.
    ASSERT_EQ(drv().Disconnect(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(WireShtrihDriver::kFreshMs + 100));
    m_served->set(QStringLiteral("cut-after"), QStringLiteral("GetECRStatus"));
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    EXPECT_EQ(p().ECRMode, 2);
    const qint64 reopened = m_served->counters().enqs;
    EXPECT_GT(reopened, sessions) << "a new session";

    ASSERT_EQ(drv().Disconnect(), 0);
    m_wire->releaseIdleLine();
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    EXPECT_GT(m_served->counters().enqs, reopened) << "released: a new session";
}

// A device time on the served registrar: the close answers at once, the short status shows
// the print going on, a printing command sent meanwhile is held until it is done (the line
// stays sound), and the settle wait hears the device itself rather than a kept answer, which
// would say "printing" for kFreshMs, longer than the print lasts.
TEST_P(WireDriverTest, TheSettleWaitHearsTheServedDeviceFinishPrinting) {
    constexpr int kDeviceTimeMs = 300;
    static_assert(kDeviceTimeMs < WireShtrihDriver::kFreshMs);
    using fiscal_emu::PrintTime;
    m_served->set(QStringLiteral("device-time"), QString::number(kDeviceTimeMs));
    const auto busyUntil = [&] {
        return qint64(m_served->status()[QStringLiteral("busyUntil")].toDouble());
    };
    p().password = kSysAdmin;
    ASSERT_EQ(drv().Connect(), 0);
    ASSERT_EQ(drv().OpenSession(), 0);
    ASSERT_EQ(receiptItem(rub(10)), 0);
    ASSERT_EQ(close(rub(10)), 0);
    const qint64 until = busyUntil();
    ASSERT_GT(until, 0);
    p().password = kSysAdmin;
    ASSERT_EQ(drv().GetShortECRStatus(), 0);
    if (PrintTime::now() < until) {
        EXPECT_EQ(p().ECRAdvancedMode, 5);
    }
    EXPECT_EQ(p().ECRMode, 2);

    ASSERT_EQ(receiptItem(rub(20)), 0);
    EXPECT_GE(PrintTime::now(), until);
    ASSERT_EQ(close(rub(20)), 0);
    p().password = kSysAdmin;
    ASSERT_EQ(drv().GetShortECRStatus(), 0); // an answer the wait must not take again

    const device_idle::Outcome outcome =
        device_idle::pollShtrih(drv(), kSysAdmin, 5000, device_idle::Done::DocumentClosed);
    EXPECT_TRUE(outcome.done);
    EXPECT_LE(outcome.polls, kDeviceTimeMs / device_idle::kPollMs + 2);
    EXPECT_EQ(receiptsInStorage(), 2);
    EXPECT_EQ(lastDocument(), 3) << "the shift's opening and two receipts, each once";
}

TEST_P(WireDriverTest, WithoutADeviceConnectFailsAtOnceWithTheReason) {
    ShtrihLinkSettings nowhere = m_served->link();
    nowhere.path = QStringLiteral("/nonexistent/ttyS9");
    nowhere.port = 1; // nothing listens on port 1 of the loopback
    m_wire->setTarget(nowhere);
    p().password = kSysAdmin;
    EXPECT_EQ(drv().Connect(), -1);
    drv().ReadErrorDescription();
    EXPECT_TRUE(p().ErrorDescription.contains(
        GetParam() == Line::Pty ? QStringLiteral("нет порта") : QStringLiteral("нет соединения")))
        << p().ErrorDescription.toStdString();
    EXPECT_EQ(drv().GetECRStatus(), -1);
}

INSTANTIATE_TEST_SUITE_P(Lines, WireDriverTest, ::testing::Values(Line::Pty, Line::Tcp),
                         [](const auto& info) { return std::string(lineName(info.param)); });

} // namespace
