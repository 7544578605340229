/*
 * Exercises the emulated fiscal registrar through the same driver interface the rest of the
 * program uses, with the device state kept in files under a temporary data directory. The fixture
 * installs a manual clock, registers one device through the admin API and opens a driver on it.
 * Helpers build receipts, reports and queries from setParam calls followed by one driver method,
 * because each method reads and then consumes the parameters set before it. The admin functions
 * setState, status and tapeText read and change the same stored device from outside the driver.
 * The tests use them to inject faults, move the device clock and inspect totals and printed
 * output.
 */
#include "common/clock.h"
#include "common/money.h"
#include "fiscal/device_idle_wait.h"
#include "fiscal/driver_error.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/emulator/atol_device_store.h"
#include "fiscal/emulator/atol_emulator.h"
#include "fiscal/emulator/print_time.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Together with port 5555, this names the one device SetUp creates; every admin call below
// addresses the device by this pair.
const QString kIp = u"192.168.1.50"_qs;

// Input of one goods line and one receipt, in the driver's own terms.
struct Line {
    QString name;
    double quantity;
    double price;
};

struct Pay {
    const char* type; // LIBFPTR_PT_…
    double sum;
};

class AtolEmulatorTest : public ::testing::Test {
protected:
    // The clock is installed before the device is added and the driver opened, so shift times come
    // from m_clock and advance() can expire a shift. A failed ASSERT here stops the test before
    // its body runs.
    void SetUp() override {
        Clock::install(&m_clock);
        QString error;
        ASSERT_TRUE(atol_emu::addDevice(registrars(), kIp, 5555, &error)) << error.toStdString();
        m_driver = newDriver();
        ASSERT_EQ(connect(*m_driver), 0) << m_driver->errorDescription().toStdString();
    }
    // Uninstalling stops the global clock from pointing at this fixture's ManualClock after the
    // fixture is destroyed.
    void TearDown() override { Clock::install(nullptr); }

    // Device files live in a folder inside the fresh temporary directory, so each test starts with
    // only the device SetUp adds.
    QString registrars() const { return m_data.filePath(u"registrars"_qs); }

    // Each call makes an independent driver object over the same stored devices, which is how
    // tests show that state is shared through the files. EXPECT is used instead of ASSERT because
    // gtest's ASSERT cannot be used in a function that returns a value; on failure the null
    // pointer is still returned.
    std::unique_ptr<AtolDriver> newDriver() {
        QString error;
        auto driver = makeEmulatedAtolDriver(registrars(), &error);
        EXPECT_TRUE(driver) << error.toStdString();
        return driver;
    }

    // Looks up a named constant and converts it to the integer that setParam and the getParam
    // methods take. An unknown name yields an invalid QVariant, and so 0.
    int c(const char* name) const { return m_driver->constant(QString::fromLatin1(name)).toInt(); }

    // The settings sequence of the registrar connection step.
    int connect(AtolDriver& d, const QString& ip = kIp, const QString& port = u"5555"_qs) {
        // Setting keys are fetched as text, unlike parameter ids;
        // ConstantsHaveTheDeviceValuesAndAnyCase checks that these constants are non-empty
        // strings.
        auto text = [&](const char* name) {
            return d.constant(QString::fromLatin1(name)).toString();
        };
        d.setSingleSetting(text("LIBFPTR_SETTING_PORT"), text("LIBFPTR_PORT_TCPIP"));
        d.setSingleSetting(text("LIBFPTR_SETTING_IPADDRESS"), ip);
        d.setSingleSetting(text("LIBFPTR_SETTING_IPPORT"), port);
        d.setSingleSetting(text("LIBFPTR_SETTING_MODEL"), text("LIBFPTR_MODEL_ATOL_AUTO"));
        // The settings are applied before open() so that open() connects to the given address and
        // port; the result is open()'s 0 or -1.
        d.applySingleSettings();
        return d.open();
    }

    // Sets tag 1021 to the cashier name and tag 1203 before operatorLogin. Parameters are consumed
    // by each method, so every login call must set them again. The device refuses a blank name.
    int login(AtolDriver& d, const QString& name = u"Иванова А.А."_qs) {
        d.setParam(1021, name);
        d.setParam(1203, u"770000000001"_qs);
        return d.operatorLogin();
    }

    // openShift is refused without a logged-in cashier, so login runs first in the same sequence.
    void openShift() {
        ASSERT_EQ(login(*m_driver), 0);
        ASSERT_EQ(m_driver->openShift(), 0) << m_driver->errorDescription().toStdString();
    }

    // The login result is ignored here; tests that expect a login to fail call login themselves.
    // Returns openReceipt's 0 or -1 so callers can assert refusals.
    int openReceipt(const char* receiptType) {
        login(*m_driver);
        m_driver->setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c(receiptType));
        return m_driver->openReceipt();
    }

    // Every line gets the same code, VAT20 tax, department 1 and tag 1212 value; only name,
    // quantity and price vary, so the receipt total is the sum of quantity × price. A failed
    // ASSERT returns from this helper only, and the calling test goes on.
    void registerLines(const std::vector<Line>& lines) {
        for (const Line& line : lines) {
            m_driver->setParam(1162, u"4600000000017"_qs);
            m_driver->setParam(c("LIBFPTR_PARAM_COMMODITY_NAME"), line.name);
            m_driver->setParam(c("LIBFPTR_PARAM_QUANTITY"), line.quantity);
            m_driver->setParam(c("LIBFPTR_PARAM_PRICE"), line.price);
            m_driver->setParam(c("LIBFPTR_PARAM_TAX_TYPE"), c("LIBFPTR_TAX_VAT20"));
            m_driver->setParam(c("LIBFPTR_PARAM_DEPARTMENT"), 1);
            m_driver->setParam(1212, 1);
            ASSERT_EQ(m_driver->registration(), 0) << m_driver->errorDescription().toStdString();
        }
    }

    // Each entry is a separate payment() call, so several entries add up on one receipt. A zero
    // sum is accepted, as the second receipt in ReceiptsAddToTheShiftTotalsByReceiptAndPaymentType
    // shows.
    void pay(const std::vector<Pay>& payments) {
        for (const Pay& p : payments) {
            m_driver->setParam(c("LIBFPTR_PARAM_PAYMENT_TYPE"), c(p.type));
            m_driver->setParam(c("LIBFPTR_PARAM_PAYMENT_SUM"), p.sum);
            ASSERT_EQ(m_driver->payment(), 0) << m_driver->errorDescription().toStdString();
        }
    }

    // A whole receipt; returns closeReceipt's result.
    int receipt(const char* receiptType, const std::vector<Line>& lines,
                const std::vector<Pay>& payments) {
        // EXPECT rather than ASSERT keeps the function able to return. If opening fails, the later
        // calls fail too, and closeReceipt's -1 reports it.
        EXPECT_EQ(openReceipt(receiptType), 0) << m_driver->errorDescription().toStdString();
        registerLines(lines);
        pay(payments);
        return m_driver->closeReceipt();
    }

    // The two flags differ when a receipt is fiscalised but not printed, as in
    // PaperOutAfterFiscalisationWaitsForContinuePrint.
    struct Closed {
        bool closed;
        bool printed;
    };
    // checkDocumentClosed writes both flags for the last document the device handled. A failed
    // close, a close with nothing open, or a cancel therefore reads as not closed.
    Closed documentState() {
        EXPECT_EQ(m_driver->checkDocumentClosed(), 0);
        return {m_driver->getParamBool(c("LIBFPTR_PARAM_DOCUMENT_CLOSED")),
                m_driver->getParamBool(c("LIBFPTR_PARAM_DOCUMENT_PRINTED"))};
    }

    // Sets the data type, runs queryData and reads one integer output. The query's other outputs
    // stay readable until a later call writes them, which ReceiptStateShowsTheOpenReceipt relies
    // on.
    int query(const char* dataType, const char* outParam) {
        m_driver->setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c(dataType));
        EXPECT_EQ(m_driver->queryData(), 0);
        return m_driver->getParamInt(c(outParam));
    }
    int shiftState() { return query("LIBFPTR_DT_SHIFT_STATE", "LIBFPTR_PARAM_SHIFT_STATE"); }
    // After a Z report this still returns the closed shift's number; it goes up only when the next
    // shift opens.
    int shiftNumber() { return query("LIBFPTR_DT_STATUS", "LIBFPTR_PARAM_SHIFT_NUMBER"); }

    // Totals are kept per pair of receipt type and payment type, so each query names both. A pair
    // with no receipts reads as 0.
    double paymentSum(const char* receiptType, const char* paymentType) {
        m_driver->setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c("LIBFPTR_DT_PAYMENT_SUM"));
        m_driver->setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c(receiptType));
        m_driver->setParam(c("LIBFPTR_PARAM_PAYMENT_TYPE"), c(paymentType));
        EXPECT_EQ(m_driver->queryData(), 0);
        return m_driver->getParamDouble(c("LIBFPTR_PARAM_SUM"));
    }

    // Counts closed receipts of one type in the current shift. Cancelled receipts and refused
    // closes are not counted, and a Z report resets every count to zero.
    int receiptCount(const char* receiptType) {
        m_driver->setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c("LIBFPTR_DT_REGISTRATIONS_COUNT"));
        m_driver->setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c(receiptType));
        EXPECT_EQ(m_driver->queryData(), 0);
        return m_driver->getParamInt(c("LIBFPTR_PARAM_COUNT"));
    }

    // A Z report is a report of the close-shift type. It is refused while a receipt is open or
    // when no shift is open.
    int zReport() {
        login(*m_driver);
        m_driver->setParam(c("LIBFPTR_PARAM_REPORT_TYPE"), c("LIBFPTR_RT_CLOSE_SHIFT"));
        return m_driver->report();
    }

    // Changes the stored device through the admin API, outside any driver; the next driver call
    // sees the change. AdminRefusesBadInput lists keys and values the admin rejects.
    void set(const char* key, const QString& value) {
        QString error;
        ASSERT_TRUE(
            atol_emu::setState(registrars(), kIp, 5555, QString::fromLatin1(key), value, &error))
            << error.toStdString();
    }

    // Calls value() on the result without a check, which relies on the device existing; SetUp
    // guarantees it.
    QJsonObject status() { return atol_emu::status(registrars(), kIp, 5555).value(); }
    // Returns the printed output as text, so tests can check what reached the paper as distinct
    // from what was fiscalised.
    QString tape() { return atol_emu::tapeText(registrars(), kIp, 5555); }

    // Starts at a fixed morning time. advance() moves it by whole seconds, as the shift tests do
    // with 24 * 3600.
    ManualClock m_clock{QDateTime(QDate(2025, 3, 12), QTime(9, 0))};
    TempDataDir m_data;
    // StatePersistsAcrossDriverObjects replaces this driver to show that a fresh driver sees the
    // stored state.
    std::unique_ptr<AtolDriver> m_driver;
};

// The names in the cases differ in letter case on purpose: the lowercase and mixed-case rows must
// resolve to the same values as their uppercase forms.
TEST_F(AtolEmulatorTest, ConstantsHaveTheDeviceValuesAndAnyCase) {
    const struct {
        const char* name;
        int value;
    } cases[] = {
        {"LIBFPTR_SS_CLOSED", 0},
        {"LIBFPTR_SS_OPENED", 1},
        {"LIBFPTR_SS_EXPIRED", 2},
        {"LIBFPTR_RT_SELL", 1},
        {"LIBFPTR_RT_SELL_RETURN", 2},
        {"LIBFPTR_RT_BUY", 4},
        {"LIBFPTR_RT_BUY_RETURN", 5},
        {"LIBFPTR_PT_CASH", 0},
        {"LIBFPTR_PT_ELECTRONICALLY", 1},
        {"LIBFPTR_PT_PREPAID", 2},
        {"LIBFPTR_PT_CREDIT", 3},
        {"LIBFPTR_PT_OTHER", 4},
        {"LIBFPTR_PT_6", 5},
        {"libfptr_pt_10", 9},
        {"LIBFPTR_TAX_VAT0", 5},
        {"LIBFPTR_TAX_VAT20", 7},
        {"LIBFPTR_TAX_VAT110", 4},
        {"LIBFPTR_TAX_VAT120", 8},
        {"LIBFPTR_DT_STATUS", 0},
        {"LIBFPTR_DT_REGISTRATIONS_COUNT", 6},
        {"LIBFPTR_DT_PAYMENT_SUM", 7},
        {"Libfptr_Dt_Shift_State", 14},
        {"LIBFPTR_DT_RECEIPT_STATE", 15},
    };
    for (const auto& row : cases) {
        const QVariant v = m_driver->constant(QString::fromLatin1(row.name));
        ASSERT_TRUE(v.isValid()) << row.name;
        EXPECT_EQ(v.toInt(), row.value) << row.name;
    }
    // An unknown name gives an invalid QVariant instead of a default number, so callers can tell
    // it apart from a real 0.
    EXPECT_FALSE(m_driver->constant(u"LIBFPTR_NO_SUCH_THING"_qs).isValid());

    // Parameters are distinct numbers that no fiscal tag shares, so a tag set by number never
    // overwrites a named parameter.
    const char* params[] = {"LIBFPTR_PARAM_DATA_TYPE",
                            "LIBFPTR_PARAM_RECEIPT_TYPE",
                            "LIBFPTR_PARAM_PAYMENT_TYPE",
                            "LIBFPTR_PARAM_PAYMENT_SUM",
                            "LIBFPTR_PARAM_SUM",
                            "LIBFPTR_PARAM_COUNT",
                            "LIBFPTR_PARAM_SHIFT_STATE",
                            "LIBFPTR_PARAM_SHIFT_NUMBER",
                            "LIBFPTR_PARAM_RECEIPT_NUMBER",
                            "LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY",
                            "LIBFPTR_PARAM_COMMODITY_NAME",
                            "LIBFPTR_PARAM_QUANTITY",
                            "LIBFPTR_PARAM_PRICE",
                            "LIBFPTR_PARAM_DEPARTMENT",
                            "LIBFPTR_PARAM_TAX_TYPE",
                            "LIBFPTR_PARAM_DOCUMENT_CLOSED",
                            "LIBFPTR_PARAM_DOCUMENT_PRINTED",
                            "LIBFPTR_PARAM_REPORT_TYPE",
                            "LIBFPTR_PARAM_FN_DATA_TYPE",
                            "LIBFPTR_PARAM_FISCAL_SIGN",
                            "LIBFPTR_PARAM_FN_DOCUMENT_TYPE",
                            "LIBFPTR_PARAM_FN_OPERATION_TYPE",
                            "LIBFPTR_PARAM_DOCUMENT_SUM",
                            "LIBFPTR_PARAM_DOCUMENT_NUMBER",
                            "paymentObject"};
    // The set starts with the fiscal tag numbers this file passes to setParam directly. A
    // parameter constant equal to one of them, or to an earlier parameter, fails the check.
    QSet<int> seen{1008, 1021, 1055, 1162, 1203, 1212};
    for (const char* name : params) {
        const QVariant v = m_driver->constant(QString::fromLatin1(name));
        ASSERT_TRUE(v.isValid()) << name;
        EXPECT_FALSE(seen.contains(v.toInt())) << name;
        seen.insert(v.toInt());
    }
    // This only checks convertibility, because the name's exact value matters less than its use as
    // a parameter id.
    EXPECT_TRUE(m_driver->constant(u"infodiscountamount"_qs).canConvert<int>());
    // Every setting key must be a non-empty QString, since setSingleSetting is keyed by text.
    for (const char* key :
         {"LIBFPTR_SETTING_PORT", "LIBFPTR_SETTING_IPADDRESS", "LIBFPTR_SETTING_IPPORT",
          "LIBFPTR_SETTING_MODEL", "LIBFPTR_SETTING_USER_PASSWORD"}) {
        const QVariant v = m_driver->constant(QString::fromLatin1(key));
        EXPECT_EQ(v.typeId(), QMetaType::QString) << key;
        EXPECT_FALSE(v.toString().isEmpty()) << key;
    }
}

// The new driver has not been opened yet, so methods are refused, and a connection to an address
// with no stored device fails.
TEST_F(AtolEmulatorTest, OpensOnlyAnExistingDevice) {
    auto other = newDriver();
    EXPECT_EQ(other->openShift(), -1) << "a method before open()";
    EXPECT_EQ(connect(*other, u"192.168.1.51"_qs), -1);
    EXPECT_EQ(other->errorDescription(), u"нет связи"_qs);
    EXPECT_FALSE(other->isOpened());
    // Only the exact pair of address and port stored by addDevice opens; the same address on
    // another port is refused.
    EXPECT_EQ(connect(*other, kIp, u"5556"_qs), -1) << "same address, other port";

    QString error;
    ASSERT_TRUE(atol_emu::addDevice(registrars(), u"192.168.1.51"_qs, 5555, &error));
    EXPECT_EQ(connect(*other, u" 192.168.1.51 "_qs), 0) << "the address as stored, blanks and all";
    EXPECT_TRUE(other->isOpened());
    // close() returns 0 and leaves the driver closed, so isOpened follows open() and close().
    EXPECT_EQ(other->close(), 0);
    EXPECT_FALSE(other->isOpened());
}

// The fixture's driver has not logged in yet, so the new driver's openShift at the next steps
// fails on the missing cashier.
TEST_F(AtolEmulatorTest, ShiftNeedsACashierOpensAndExpiresAfter24Hours) {
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_CLOSED"));
    auto fresh = newDriver();
    ASSERT_EQ(connect(*fresh), 0);
    EXPECT_EQ(fresh->openShift(), -1) << "no operatorLogin yet";

    openShift();
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_OPENED"));
    EXPECT_EQ(shiftNumber(), 1);
    EXPECT_EQ(login(*m_driver), 0);
    EXPECT_EQ(m_driver->openShift(), -1) << "already open";

    // One second short of a day after opening, the shift is still open; the next second expires
    // it, so expiry is at exactly 24 × 3600 s.
    m_clock.advance(24 * 3600 - 1);
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_OPENED"));
    m_clock.advance(1);
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_EXPIRED"));
    // An expired shift refuses new receipts with code 68, the same code a close gets in
    // ReceiptsNeedAnOpenShiftAndAReceiptType.
    EXPECT_EQ(openReceipt("LIBFPTR_RT_SELL"), -1);
    EXPECT_EQ(m_driver->errorCode(), 68);

    // A Z report is still accepted on an expired shift and is the way out of that state.
    EXPECT_EQ(zReport(), 0);
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_CLOSED"));
    EXPECT_EQ(shiftNumber(), 1) << "a closed shift reports the last shift's number";
    openShift();
    EXPECT_EQ(shiftNumber(), 2);

    // The device clock runs ahead of the host by the offset the tool sets.
    set("clock-offset", u"86400"_qs);
    // With the device clock a whole day ahead, the shift that was just opened already counts as
    // expired.
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_EXPIRED"));
    set("clock-offset", u"0"_qs);
    set("shift-opened-at", u"2025-03-12T10:00:00"_qs); // now is 2025-03-13 09:00
    // At this point the shift opened 23 hours ago, so it is still open.
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_OPENED"));
    set("shift-opened-at", u"2025-03-12T09:00:00"_qs);
    // Exactly 24 hours ago, so it expires, on the same boundary as the advance() steps above.
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_EXPIRED"));
}

TEST_F(AtolEmulatorTest, ReceiptsAddToTheShiftTotalsByReceiptAndPaymentType) {
    openShift();
    // 2 × 45.5 + 89.9 = 180.9, split as 100 cash and 80.9 electronic.
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Хлеб"_qs, 2, 45.5}, {u"Молоко"_qs, 1, 89.9}},
                      {{"LIBFPTR_PT_CASH", 100}, {"LIBFPTR_PT_ELECTRONICALLY", 80.9}}),
              0);
    // 180,9 paid in cash with 200: the change comes out of the cash.
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Сыр"_qs, 0.25, 723.6}},
                      {{"LIBFPTR_PT_CASH", 200}, {"LIBFPTR_PT_ELECTRONICALLY", 0}}),
              0);
    // Buy receipts keep their own totals and count, separate from sell receipts.
    ASSERT_EQ(receipt("LIBFPTR_RT_BUY", {{u"Тара"_qs, 3, 10}}, {{"LIBFPTR_PT_CASH", 30}}), 0);
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL_RETURN", {{u"Хлеб"_qs, 1, 45.5}},
                      {{"LIBFPTR_PT_ELECTRONICALLY", 45.5}}),
              0);
    // Payment types beyond the named ones resolve through constants such as LIBFPTR_PT_10 and get
    // a total of their own.
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Услуга"_qs, 1, 500}}, {{"LIBFPTR_PT_10", 500}}), 0);

    // The sell cash total is 100 + 180.9 = 280.9: the second receipt's 200 counts only up to its
    // 180.9 sum, because the 19.1 change is taken back out of cash. Pairs with no receipts read 0.
    const struct {
        const char* receiptType;
        const char* paymentType;
        double sum;
    } sums[] = {
        {"LIBFPTR_RT_SELL", "LIBFPTR_PT_CASH", 100 + 180.9},
        {"LIBFPTR_RT_SELL", "LIBFPTR_PT_ELECTRONICALLY", 80.9},
        {"LIBFPTR_RT_SELL", "LIBFPTR_PT_10", 500},
        {"LIBFPTR_RT_SELL", "LIBFPTR_PT_PREPAID", 0},
        {"LIBFPTR_RT_BUY", "LIBFPTR_PT_CASH", 30},
        {"LIBFPTR_RT_BUY", "LIBFPTR_PT_ELECTRONICALLY", 0},
        {"LIBFPTR_RT_SELL_RETURN", "LIBFPTR_PT_CASH", 0},
        {"LIBFPTR_RT_SELL_RETURN", "LIBFPTR_PT_ELECTRONICALLY", 45.5},
        {"LIBFPTR_RT_BUY_RETURN", "LIBFPTR_PT_CASH", 0},
    };
    for (const auto& row : sums) {
        EXPECT_DOUBLE_EQ(paymentSum(row.receiptType, row.paymentType), row.sum)
            << row.receiptType << " " << row.paymentType;
    }
    // Three sell receipts: the two above plus the one paid with LIBFPTR_PT_10.
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), 3);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_BUY"), 1);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL_RETURN"), 1);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_BUY_RETURN"), 0);

    // Receipt numbers count within the shift, document numbers across shifts.
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_TYPE"),
              c("LIBFPTR_RT_CLOSED"));
    // Five receipts in this shift give receipt number 5. The document number is 6 because the
    // shift opening is also a document (see FiscalStorageKeepsEveryDocumentAndFindsItByNumber).
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_NUMBER"), 5);
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_DOCUMENT_NUMBER"), 6);
    EXPECT_EQ(zReport(), 0);
    openShift();
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Хлеб"_qs, 1, 45.5}}, {{"LIBFPTR_PT_CASH", 50}}), 0);
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_NUMBER"), 1);
    // The Z report was 7, the new shift opening 8, and this receipt 9; the receipt number
    // restarted at 1 with the new shift.
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_DOCUMENT_NUMBER"), 9);
    // CHANGE (50 − 45.5 = 4.5) was written by closeReceipt and is still readable after the two
    // queries, which do not write it.
    EXPECT_DOUBLE_EQ(m_driver->getParamDouble(c("LIBFPTR_PARAM_CHANGE")), 4.5);

    // The tape keeps the whole session, across the Z report, including the return receipt's
    // heading and the cashier name.
    const QString printed = tape();
    EXPECT_TRUE(printed.contains(u"Хлеб"_qs));
    EXPECT_TRUE(printed.contains(u"ВОЗВРАТ ПРИХОДА"_qs));
    EXPECT_TRUE(printed.contains(u"Иванова А.А."_qs));
}

TEST_F(AtolEmulatorTest, ReceiptStateShowsTheOpenReceipt) {
    openShift();
    ASSERT_EQ(openReceipt("LIBFPTR_RT_BUY"), 0);
    // 3 × 10.25 = 30.75, the sum the receipt state query must report for the still-open receipt.
    registerLines({{u"Тара"_qs, 3, 10.25}});
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_TYPE"), c("LIBFPTR_RT_BUY"));
    // A single query fills several outputs, so the number and the sum are read from one queryData
    // call.
    m_driver->setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c("LIBFPTR_DT_RECEIPT_STATE"));
    ASSERT_EQ(m_driver->queryData(), 0);
    EXPECT_EQ(m_driver->getParamInt(c("LIBFPTR_PARAM_RECEIPT_NUMBER")), 1);
    EXPECT_DOUBLE_EQ(
        m_driver->getParamDouble(m_driver->constant(u"LIBFPTR_PARAM_RECEIPT_SUM"_qs).toInt()),
        30.75);
    // While the receipt is open, checkDocumentClosed reports not closed.
    EXPECT_FALSE(documentState().closed);
}

TEST_F(AtolEmulatorTest, RefusesToCloseAReceiptThatIsNotFullyPaid) {
    openShift();
    // The total is 2 × 45.5 = 91 but only 90 is paid, so the close is refused with code 66.
    EXPECT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Хлеб"_qs, 2, 45.5}}, {{"LIBFPTR_PT_CASH", 90}}), -1);
    EXPECT_EQ(m_driver->errorCode(), 66);
    EXPECT_EQ(m_driver->errorDescription(), u"Чек оплачен не полностью"_qs);
    EXPECT_FALSE(documentState().closed);
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_TYPE"), c("LIBFPTR_RT_SELL"))
        << "the receipt stays open";

    // One more unit paid electronically covers the missing 1; the open receipt kept the earlier 90
    // in cash, so it now closes.
    pay({{"LIBFPTR_PT_ELECTRONICALLY", 1}});
    EXPECT_EQ(m_driver->closeReceipt(), 0);
    EXPECT_TRUE(documentState().closed);
    EXPECT_DOUBLE_EQ(paymentSum("LIBFPTR_RT_SELL", "LIBFPTR_PT_CASH"), 90);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), 1);

    // A cancelled receipt leaves the totals alone and reports not closed.
    EXPECT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Хлеб"_qs, 1, 45.5}}, {}), -1);
    EXPECT_EQ(m_driver->cancelReceipt(), 0);
    EXPECT_FALSE(documentState().closed);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), 1);
    // A second cancel fails because no receipt is open.
    EXPECT_EQ(m_driver->cancelReceipt(), -1) << "nothing left to cancel";
}

TEST_F(AtolEmulatorTest, ReceiptsNeedAnOpenShiftAndAReceiptType) {
    // With no shift open, openReceipt is refused with code 73.
    EXPECT_EQ(openReceipt("LIBFPTR_RT_SELL"), -1);
    EXPECT_EQ(m_driver->errorCode(), 73);
    openShift();
    login(*m_driver);
    // The receipt type set by the earlier openReceipt was consumed, so this call has none.
    EXPECT_EQ(m_driver->openReceipt(), -1) << "no receipt type";
    // With no receipt open, the close fails.
    EXPECT_EQ(m_driver->closeReceipt(), -1);
    EXPECT_FALSE(documentState().closed) << "a close that did nothing is not a closed document";

    // The receipt expires with its shift: closing then fails and the receipt stays open.
    ASSERT_EQ(openReceipt("LIBFPTR_RT_SELL"), 0);
    registerLines({{u"Хлеб"_qs, 1, 45.5}});
    pay({{"LIBFPTR_PT_CASH", 45.5}});
    // One full day after the shift opened, the open receipt expires with the shift, although it is
    // fully paid.
    m_clock.advance(24 * 3600);
    EXPECT_EQ(m_driver->closeReceipt(), -1);
    EXPECT_EQ(m_driver->errorCode(), 68);
    EXPECT_FALSE(documentState().closed);
    // An open receipt blocks the Z report, even on an expired shift; cancelling it frees the way.
    EXPECT_EQ(zReport(), -1) << "a receipt is still open";
    EXPECT_EQ(m_driver->cancelReceipt(), 0);
    EXPECT_EQ(zReport(), 0);
    // The second Z report finds no open shift and fails with the same 73 as openReceipt without a
    // shift.
    EXPECT_EQ(zReport(), -1);
    EXPECT_EQ(m_driver->errorCode(), 73);
}

TEST_F(AtolEmulatorTest, ParametersAreConsumedByEachMethod) {
    openShift();
    login(*m_driver);
    m_driver->setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c("LIBFPTR_RT_SELL"));
    // Tags 1055 and 1008 reach the device as the open receipt's taxSystem and buyerContact in the
    // status JSON.
    m_driver->setParam(1055, 2);
    m_driver->setParam(1008, u"buyer@example.ru"_qs);
    ASSERT_EQ(m_driver->openReceipt(), 0);
    EXPECT_EQ(status()[u"openReceipt"_qs][u"taxSystem"_qs].toInt(), 2);
    EXPECT_EQ(status()[u"openReceipt"_qs][u"buyerContact"_qs].toString(), u"buyer@example.ru"_qs);
    m_driver->cancelReceipt();

    // The second open does not set those tags and gets 0 and an empty contact, showing they did
    // not carry over from the first call.
    ASSERT_EQ(openReceipt("LIBFPTR_RT_SELL"), 0);
    EXPECT_EQ(status()[u"openReceipt"_qs][u"taxSystem"_qs].toInt(), 0);
    EXPECT_EQ(status()[u"openReceipt"_qs][u"buyerContact"_qs].toString(), QString());
}

TEST_F(AtolEmulatorTest, OutputsNeverBecomeTheNextCallsInputs) {
    openShift();
    // The status query returns a receipt type (closed) among its outputs; an open receipt
    // without a type of its own must still be refused, not opened as that type.
    EXPECT_EQ(query("LIBFPTR_DT_STATUS", "LIBFPTR_PARAM_RECEIPT_TYPE"), c("LIBFPTR_RT_CLOSED"));
    login(*m_driver);
    // Both queries wrote a receipt type output, yet the following openReceipt must not take it as
    // its input.
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_TYPE"), 0);
    EXPECT_EQ(m_driver->openReceipt(), -1);
    // Code 10 is what a missing receipt type gives.
    EXPECT_EQ(m_driver->errorCode(), 10) << "no receipt type given";

    // Outputs stay readable until a later call writes them: a failed call leaves those of
    // the call before.
    EXPECT_EQ(shiftNumber(), 1);
    // 999 is not a data type the device knows, so the query fails and leaves the shift number from
    // the previous query in place.
    m_driver->setParam(c("LIBFPTR_PARAM_DATA_TYPE"), 999);
    EXPECT_EQ(m_driver->queryData(), -1);
    EXPECT_EQ(m_driver->getParamInt(c("LIBFPTR_PARAM_SHIFT_NUMBER")), 1);
}

TEST_F(AtolEmulatorTest, OperatorLoginChecksThePasswordAndTheCashier) {
    set("user-password", u"1234"_qs);
    // Once the device has a password, a driver without one is refused login with code 71.
    EXPECT_EQ(login(*m_driver), -1);
    EXPECT_EQ(m_driver->errorCode(), 71);
    // Because the refused login registered no cashier, openShift fails, here with code 48.
    EXPECT_EQ(m_driver->openShift(), -1) << "a refused login registers nobody";
    EXPECT_EQ(m_driver->errorCode(), 48);

    auto other = newDriver();
    // The password is given as a setting before connect, so this driver's logins carry it.
    other->setSingleSetting(u"userpassword"_qs, u"1234"_qs);
    ASSERT_EQ(connect(*other), 0);
    EXPECT_EQ(login(*other), 0);
    // A name of only blanks is refused, and the refusal also clears the earlier cashier, so the
    // next openShift fails.
    EXPECT_EQ(login(*other, u"  "_qs), -1) << "a blank cashier name";
    EXPECT_EQ(other->errorDescription(), u"Неверные данные кассира"_qs);
    EXPECT_EQ(other->openShift(), -1);
    // Parameters were consumed by the previous call, so this login carries no name at all and the
    // device uses its own operator.
    ASSERT_EQ(other->operatorLogin(), 0) << "no name at all: the device's own operator";
    ASSERT_EQ(other->openShift(), 0);
    // The device's own operator appears on the tape under the administrator name when the shift
    // opens.
    EXPECT_TRUE(atol_emu::tapeText(registrars(), kIp, 5555).contains(u"СИС. АДМИНИСТРАТОР"_qs));
}

TEST_F(AtolEmulatorTest, FiscalStorageKeepsEveryDocumentAndFindsItByNumber) {
    // A number of 0 leaves LIBFPTR_PARAM_DOCUMENT_NUMBER unset, which the last call below uses to
    // test the missing-number case.
    const auto fnQuery = [&](const char* dataType, int number = 0) {
        m_driver->setParam(c("LIBFPTR_PARAM_FN_DATA_TYPE"), c(dataType));
        if (number > 0) {
            m_driver->setParam(c("LIBFPTR_PARAM_DOCUMENT_NUMBER"), number);
        }
        return m_driver->fnQueryData();
    };
    ASSERT_EQ(fnQuery("LIBFPTR_FNDT_FN_INFO"), 0);
    const QString serial = m_driver->getParamString(c("LIBFPTR_PARAM_SERIAL_NUMBER"));
    // The serial number is 16 characters long and matches fnSerial in the admin status.
    EXPECT_EQ(serial.size(), 16);
    EXPECT_EQ(serial, status()[u"fnSerial"_qs].toString());
    ASSERT_EQ(fnQuery("LIBFPTR_FNDT_LAST_DOCUMENT"), 0);
    // Before any document exists, the last document number is 0.
    EXPECT_EQ(m_driver->getParamInt(c("LIBFPTR_PARAM_DOCUMENT_NUMBER")), 0);

    openShift();
    // 3 × 10.25 = 30.75, paid with 40.
    ASSERT_EQ(receipt("LIBFPTR_RT_BUY_RETURN", {{u"Тара"_qs, 3, 10.25}}, {{"LIBFPTR_PT_CASH", 40}}),
              0);
    ASSERT_EQ(openReceipt("LIBFPTR_RT_SELL"), 0);
    m_driver->cancelReceipt(); // a cancelled receipt is no fiscal document
    ASSERT_EQ(zReport(), 0);

    // Three documents: the shift opening, the receipt and the Z report. The cancelled receipt took
    // no number.
    ASSERT_EQ(fnQuery("LIBFPTR_FNDT_LAST_DOCUMENT"), 0);
    EXPECT_EQ(m_driver->getParamInt(c("LIBFPTR_PARAM_DOCUMENT_NUMBER")), 3);
    const struct {
        int number;
        int kind;
        int operationType;
        double total;
    } documents[] = {{1, 2, 0, 0}, {2, 3, 4, 30.75}, {3, 5, 0, 0}};
    QSet<QString> signs;
    for (const auto& d : documents) {
        ASSERT_EQ(fnQuery("LIBFPTR_FNDT_DOCUMENT_BY_NUMBER", d.number), 0) << d.number;
        EXPECT_EQ(m_driver->getParamInt(c("LIBFPTR_PARAM_FN_DOCUMENT_TYPE")), d.kind) << d.number;
        EXPECT_EQ(m_driver->getParamInt(c("LIBFPTR_PARAM_FN_OPERATION_TYPE")), d.operationType)
            << d.number;
        EXPECT_DOUBLE_EQ(m_driver->getParamDouble(c("LIBFPTR_PARAM_DOCUMENT_SUM")), d.total)
            << d.number;
        EXPECT_EQ(m_driver->getParamString(c("LIBFPTR_PARAM_DATE_TIME")).left(19),
                  u"2025-03-12T09:00:00"_qs)
            << d.number;
        signs.insert(m_driver->getParamString(c("LIBFPTR_PARAM_FISCAL_SIGN")));
    }
    EXPECT_EQ(signs.size(), 3) << "every document has a fiscal sign of its own";
    // The highest number is 3, so number 4 is not found.
    EXPECT_EQ(fnQuery("LIBFPTR_FNDT_DOCUMENT_BY_NUMBER", 4), -1);
    EXPECT_EQ(m_driver->errorDescription(), u"Документ не найден в ФН"_qs);
    // Without a document number, the lookup is refused.
    EXPECT_EQ(fnQuery("LIBFPTR_FNDT_DOCUMENT_BY_NUMBER"), -1) << "no number given";
}

TEST_F(AtolEmulatorTest, AmountsMayComeAsDoubleMoneyOrText) {
    openShift();
    ASSERT_EQ(openReceipt("LIBFPTR_RT_SELL"), 0);
    // 3 × 33.3333 = 99.9999, which needs four decimal places to be paid exactly.
    registerLines({{u"Хлеб"_qs, 3, 33.3333}});
    const int type = c("LIBFPTR_PARAM_PAYMENT_TYPE");
    const int sum = c("LIBFPTR_PARAM_PAYMENT_SUM");
    m_driver->setParam(type, c("LIBFPTR_PT_CASH"));
    // The existing comment on this line gives the Money value as 50.0001.
    m_driver->setParam(sum, QVariant::fromValue(Money::fromUnits(500001))); // 50,0001
    ASSERT_EQ(m_driver->payment(), 0);
    m_driver->setParam(type, c("LIBFPTR_PT_ELECTRONICALLY"));
    // Text with a decimal comma is accepted: 50.0001 + 49.9998 = 99.9999, so the remainder is
    // exactly 0.
    m_driver->setParam(sum, u"49,9998"_qs);
    ASSERT_EQ(m_driver->payment(), 0);
    EXPECT_EQ(m_driver->getParamDouble(c("LIBFPTR_PARAM_REMAINDER")), 0.0);
    m_driver->setParam(type, c("LIBFPTR_PT_CASH"));
    // Text that is not a number is refused and adds nothing, so the receipt stays exactly paid and
    // closes.
    m_driver->setParam(sum, u"lots"_qs);
    EXPECT_EQ(m_driver->payment(), -1);
    ASSERT_EQ(m_driver->closeReceipt(), 0);
    // The stored cash total keeps all four decimals, written with a comma, so no rounding to two
    // places took place.
    EXPECT_EQ(status()[u"shiftTotals"_qs][u"sell"_qs][u"payments"_qs][u"cash"_qs].toString(),
              u"50,0001"_qs);
}

TEST_F(AtolEmulatorTest, ZReportClosesTheShiftAndClearsItsTotals) {
    openShift();
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Хлеб"_qs, 1, 45.5}}, {{"LIBFPTR_PT_CASH", 45.5}}), 0);
    ASSERT_EQ(receipt("LIBFPTR_RT_BUY", {{u"Тара"_qs, 1, 5}}, {{"LIBFPTR_PT_ELECTRONICALLY", 5}}),
              0);

    login(*m_driver);
    // An X report needs a cashier too, but it leaves the shift open and the totals untouched.
    m_driver->setParam(c("LIBFPTR_PARAM_REPORT_TYPE"), c("LIBFPTR_RT_X"));
    ASSERT_EQ(m_driver->report(), 0);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), 1) << "the X report keeps the totals";
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_OPENED"));

    ASSERT_EQ(zReport(), 0);
    // The Z report counts as a closed document for checkDocumentClosed.
    EXPECT_TRUE(documentState().closed);
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_CLOSED"));
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), 0);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_BUY"), 0);
    EXPECT_DOUBLE_EQ(paymentSum("LIBFPTR_RT_SELL", "LIBFPTR_PT_CASH"), 0);
    EXPECT_DOUBLE_EQ(paymentSum("LIBFPTR_RT_BUY", "LIBFPTR_PT_ELECTRONICALLY"), 0);
    EXPECT_TRUE(tape().contains(u"ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ"_qs));
}

TEST_F(AtolEmulatorTest, PaperOutAfterFiscalisationWaitsForContinuePrint) {
    openShift();
    set("paper", u"out"_qs);
    // The close returns -1 with code 44, yet the receipt is fiscalised and counted; callers must
    // check documentState, not only the return value.
    EXPECT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Кефир"_qs, 1, 70}}, {{"LIBFPTR_PT_CASH", 70}}), -1);
    EXPECT_EQ(m_driver->errorCode(), 44);
    const Closed state = documentState();
    EXPECT_TRUE(state.closed) << "fiscalised";
    EXPECT_FALSE(state.printed);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), 1);
    EXPECT_FALSE(tape().contains(u"Кефир"_qs));

    // continuePrint keeps failing with 44 as long as the paper is out, however often it is called.
    EXPECT_EQ(m_driver->continuePrint(), -1);
    EXPECT_EQ(m_driver->errorCode(), 44);
    EXPECT_EQ(m_driver->continuePrint(), -1);
    set("paper", u"in"_qs);
    EXPECT_FALSE(documentState().printed) << "loading paper alone does not print";
    // Only continuePrint after the paper is loaded prints the held receipt, exactly once.
    EXPECT_EQ(m_driver->continuePrint(), 0);
    EXPECT_TRUE(documentState().printed);
    EXPECT_EQ(tape().count(u"Кефир"_qs), 1);
    // A further continuePrint succeeds without printing again; the tape count stays 1.
    EXPECT_EQ(m_driver->continuePrint(), 0) << "nothing left to print";
    EXPECT_EQ(tape().count(u"Кефир"_qs), 1);
}

TEST_F(AtolEmulatorTest, InjectedFaults) {
    openShift();

    set("check-closed-failures", u"2"_qs);
    EXPECT_EQ(m_driver->checkDocumentClosed(), -1);
    EXPECT_EQ(m_driver->checkDocumentClosed(), -1);
    EXPECT_EQ(m_driver->checkDocumentClosed(), 0);

    set("close-fails", u"1"_qs);
    EXPECT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Хлеб"_qs, 1, 45.5}}, {{"LIBFPTR_PT_CASH", 45.5}}), -1);
    EXPECT_FALSE(documentState().closed);
    EXPECT_EQ(m_driver->cancelReceipt(), 0);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), 0);
    EXPECT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Хлеб"_qs, 1, 45.5}}, {{"LIBFPTR_PT_CASH", 45.5}}), 0)
        << "the fault hits once";

    set("raise", u"CLOSERECEIPT"_qs);
    ASSERT_EQ(openReceipt("LIBFPTR_RT_SELL"), 0);
    registerLines({{u"Хлеб"_qs, 1, 45.5}});
    pay({{"LIBFPTR_PT_CASH", 45.5}});
    EXPECT_THROW(m_driver->closeReceipt(), DriverError);
    EXPECT_EQ(m_driver->closeReceipt(), 0);
    EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), 2);

    set("raise", u"open"_qs);
    auto other = newDriver();
    EXPECT_THROW(connect(*other), DriverError);
    EXPECT_EQ(connect(*other), 0);

    // After the device acted: the receipt is signed, the caller hears of a lost link.
    set("raise-after", u"closeReceipt"_qs);
    set("fail-after", u"closeReceipt"_qs);
    // n is also the expected sell count after each pass. raise-after is used by the first close,
    // which throws, and fail-after by the second, which returns -1 with the no-link description;
    // each receipt is counted all the same.
    for (int n = 3; n <= 4; ++n) {
        ASSERT_EQ(openReceipt("LIBFPTR_RT_SELL"), 0);
        registerLines({{u"Хлеб"_qs, 1, 45.5}});
        pay({{"LIBFPTR_PT_CASH", 45.5}});
        if (n == 3) {
            EXPECT_THROW(m_driver->closeReceipt(), DriverError);
        } else {
            EXPECT_EQ(m_driver->closeReceipt(), -1);
            EXPECT_EQ(m_driver->errorDescription(), u"нет связи"_qs);
        }
        EXPECT_EQ(receiptCount("LIBFPTR_RT_SELL"), n);
    }
    // Every injected fault was used up, so none is left waiting for a call.
    EXPECT_TRUE(status()[u"faults"_qs][u"calls"_qs].toArray().isEmpty());
}

TEST_F(AtolEmulatorTest, StatePersistsAcrossDriverObjects) {
    openShift();
    ASSERT_EQ(openReceipt("LIBFPTR_RT_SELL"), 0);
    registerLines({{u"Хлеб"_qs, 2, 45.5}});
    // Destroying the driver with a receipt open leaves that receipt in the stored state.
    m_driver.reset();

    m_driver = newDriver();
    ASSERT_EQ(connect(*m_driver), 0);
    EXPECT_EQ(query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_TYPE"),
              c("LIBFPTR_RT_SELL"));
    // The new driver pays the old receipt: 2 × 45.5 = 91.
    pay({{"LIBFPTR_PT_CASH", 91}});
    ASSERT_EQ(m_driver->closeReceipt(), 0);
    EXPECT_DOUBLE_EQ(paymentSum("LIBFPTR_RT_SELL", "LIBFPTR_PT_CASH"), 91);

    // Two driver objects on one device see each other's changes at once.
    auto second = newDriver();
    ASSERT_EQ(connect(*second), 0);
    login(*second);
    second->setParam(c("LIBFPTR_PARAM_REPORT_TYPE"), c("LIBFPTR_RT_CLOSE_SHIFT"));
    ASSERT_EQ(second->report(), 0);
    // The second driver's Z report is seen at once by m_driver's query.
    EXPECT_EQ(shiftState(), c("LIBFPTR_SS_CLOSED"));

    const QJsonObject s = status();
    EXPECT_EQ(s[u"shiftNumber"_qs].toInt(), 1);
    EXPECT_EQ(s[u"shiftState"_qs].toString(), u"closed"_qs);
    // Three documents: shift opening, receipt and Z report.
    EXPECT_EQ(s[u"documentNumber"_qs].toInt(), 3);
}

// A device written by an earlier build keeps its fiscal storage's archive inside its state
// file: it is read from there, and moves into a file of its own at the device's next change.
TEST_F(AtolEmulatorTest, AStateFileWithTheArchiveInsideIsReadAndTheArchiveMovesOut) {
    openShift();
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Хлеб"_qs, 1, 45}}, {{"LIBFPTR_PT_CASH", 45}}), 0);
    const QString state = atol_emu::stateFilePath(registrars(), kIp, 5555);
    const QString archive = QDir(registrars()).filePath(u"atol-192.168.1.50-5555.archive"_qs);
    // A missing file reads as an empty array, which would fail the line count check below.
    const auto read = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const std::optional<AtolDeviceState> device =
        atol_emu::loadDevice(registrars(), kIp, 5555, nullptr);
    ASSERT_TRUE(device);
    // The shift opening and the receipt.
    ASSERT_EQ(device->fiscalDocuments.size(), 2);
    // Deleting the archive and writing the full state, documents included, back into the state
    // file rebuilds the older layout.
    ASSERT_TRUE(QFile::remove(archive));
    {
        QFile f(state);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QJsonDocument(device->toJson()).toJson(QJsonDocument::Indented));
    }

    // The documents are read from the state file, since the archive file no longer exists.
    EXPECT_EQ(status()[u"fiscalDocuments"_qs].toArray().size(), 2);
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL", {{u"Соль"_qs, 1, 30}}, {{"LIBFPTR_PT_CASH", 30}}), 0);
    const QJsonArray documents = status()[u"fiscalDocuments"_qs].toArray();
    ASSERT_EQ(documents.size(), 3);
    EXPECT_EQ(documents[2][u"number"_qs].toInt(), 3);
    // The archive holds one line per document: three after the new receipt.
    EXPECT_EQ(read(archive).count('\n'), 3);
    // After the change, the state file no longer carries the documents.
    EXPECT_FALSE(QJsonDocument::fromJson(read(state)).object().contains(u"fiscalDocuments"_qs));
}

TEST_F(AtolEmulatorTest, AdminRefusesBadInput) {
    const struct {
        const char* key;
        const char* value;
    } bad[] = {{"paper", "maybe"},
               {"clock-offset", "soon"},
               {"close-fails", "-1"},
               {"raise", "noSuchMethod"},
               {"shift-opened-at", "x"},
               {"no-such-key", "1"},
               {"shift-opened-at", "2025-03-12T08:00:00"}}; // the shift is closed
    for (const auto& row : bad) {
        QString error;
        EXPECT_FALSE(atol_emu::setState(registrars(), kIp, 5555, QString::fromLatin1(row.key),
                                        QString::fromLatin1(row.value), &error))
            << row.key << " " << row.value;
        EXPECT_FALSE(error.isEmpty()) << row.key;
    }
    QString error;
    // Port 5556 has no device, so setState fails.
    EXPECT_FALSE(atol_emu::setState(registrars(), kIp, 5556, u"paper"_qs, u"out"_qs, &error));
    EXPECT_FALSE(atol_emu::addDevice(registrars(), kIp, 5555, &error)) << "exists already";
    // An address with three parts is refused, as is a port above 65535 on the next line.
    EXPECT_FALSE(atol_emu::addDevice(registrars(), u"192.168.1"_qs, 5555, &error));
    EXPECT_FALSE(atol_emu::addDevice(registrars(), u"192.168.1.9"_qs, 70000, &error));
    EXPECT_TRUE(atol_emu::addDevice(registrars(), u"10.0.0.1"_qs, 5555, &error));
    const QJsonArray devices = atol_emu::listDevices(registrars());
    // listDevices returns the device added second ahead of the fixture's own device.
    ASSERT_EQ(devices.size(), 2);
    EXPECT_EQ(devices[0][u"ip"_qs].toString(), u"10.0.0.1"_qs);
    EXPECT_EQ(devices[1][u"ip"_qs].toString(), kIp);
}

// With a device time a close answers at once and the device prints on: its status says so, a
// method that needs the printer waits until it is done, and the settle wait ends then.
TEST_F(AtolEmulatorTest, ADeviceTimeKeepsThePrinterBusyAfterAClose) {
    constexpr int kDeviceTimeMs = 300;
    using fiscal_emu::PrintTime;
    const auto status = [&] { return atol_emu::status(registrars(), kIp, 5555).value(); };
    QString error;
    ASSERT_TRUE(atol_emu::setState(registrars(), kIp, 5555, u"device-time"_qs,
                                   QString::number(kDeviceTimeMs), &error))
        << error.toStdString();
    EXPECT_EQ(status()[u"deviceTimeMs"_qs].toInt(), kDeviceTimeMs);
    openShift();
    const std::vector<Line> bread{{u"Хлеб"_qs, 1, 45}};
    ASSERT_EQ(receipt("LIBFPTR_RT_SELL", bread, {{"LIBFPTR_PT_CASH", 45}}), 0);
    // busyUntil is in PrintTime units and is set by the close when a device time is configured.
    const qint64 until = qint64(status()[u"busyUntil"_qs].toDouble());
    ASSERT_GT(until, 0);
    const bool busy = query("LIBFPTR_DT_STATUS", "LIBFPTR_PARAM_PRINTER_BUSY") != 0;
    // Busy is checked only while PrintTime::now() is still before until, because the query may run
    // after printing has ended.
    if (PrintTime::now() < until) {
        EXPECT_TRUE(busy);
    }
    EXPECT_TRUE(documentState().closed) << "the close's own outcome is there at once";

    ASSERT_EQ(openReceipt("LIBFPTR_RT_SELL"), 0);
    // openReceipt blocks until the print of the previous receipt is done.
    EXPECT_GE(PrintTime::now(), until) << "a receipt's opening waits for the print";
    EXPECT_FALSE(status()[u"printing"_qs].toBool());
    // An open receipt is not done: the whole wait.
    EXPECT_FALSE(device_idle::pollAtol(*m_driver, 200).done);

    registerLines(bread);
    pay({{"LIBFPTR_PT_CASH", 45}});
    ASSERT_EQ(m_driver->closeReceipt(), 0);
    const device_idle::Outcome settled = device_idle::pollAtol(*m_driver, 5000);
    EXPECT_TRUE(settled.done);
    // The settle wait ends soon after printing does: at most 300 / kPollMs polls plus two.
    EXPECT_LE(settled.polls, kDeviceTimeMs / device_idle::kPollMs + 2);
    EXPECT_FALSE(status()[u"printing"_qs].toBool());
}

} // namespace
