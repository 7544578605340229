/*
 * Drives the emulated Shtrih device through whole sales flows and checks what its state keeps:
 * shift and receipt counters, money and operation registers, and password rights read from table
 * 2. It also covers payment checks at close, the 24-hour shift limit, date setting, paper faults,
 * cancelling, cash in and out, correction receipts and the printed tape. Fixture helpers such as
 * openShift, item, close, receipt and zReport issue driver calls and return their result code,
 * while mode, cashReg and operationReg read the device back. Faults and forced results injected
 * with set are each checked to apply once.
 */
#include "fiscal/driver_error.h"
#include "fiscal/shtrih_test_fixture.h"

namespace {

// A fresh device has its shift closed (mode 4) and no shift number yet.
TEST_F(ShtrihEmulatorTest, ShiftAndReceiptCountersFollowOpenAndClose) {
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(p().SessionNumber, 0);

    ASSERT_EQ(openShift(), 0);
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(p().SessionNumber, 0) << "GetECRStatus gives the last closed shift";
    p().password = kSysAdmin;
    ASSERT_EQ(drv().FNGetCurrentSessionParams(), 0);
    EXPECT_EQ(p().SessionNumber, 1) << "FNGetCurrentSessionParams gives the current shift";
    EXPECT_EQ(p().ReceiptNumber, 0);

    // Two receipts in shift 1 bring its receipt count to 2. The Z report then returns the device
    // to mode 4, and status now gives 1 as the last closed shift.
    ASSERT_EQ(receipt(0, rub(10), rub(10)), 0);
    ASSERT_EQ(receipt(0, rub(20), rub(20)), 0);
    p().password = kSysAdmin;
    ASSERT_EQ(drv().FNGetCurrentSessionParams(), 0);
    EXPECT_EQ(p().ReceiptNumber, 2);

    ASSERT_EQ(zReport(), 0);
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(p().SessionNumber, 1);

    // A sale in a closed shift opens the next shift itself; its receipts count from 1 again.
    ASSERT_EQ(receipt(0, rub(5), rub(5)), 0);
    // Status still gives 1, the last closed shift, while the FN query gives the new shift 2 with
    // one receipt.
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(p().SessionNumber, 1);
    p().password = kSysAdmin;
    ASSERT_EQ(drv().FNGetCurrentSessionParams(), 0);
    EXPECT_EQ(p().SessionNumber, 2);
    EXPECT_EQ(p().ReceiptNumber, 1);
}

// Receipt types 0 to 3 each have a cash register counting up from 193 and a card register counting
// up from 205, so a type 2 receipt paid by card lands in 207.
TEST_F(ShtrihEmulatorTest, PaymentsGoToTheRegisterOfReceiptTypeAndPaymentType) {
    struct Case {
        int checkType;
        bool card;
        int reg;
    };
    const Case cases[] = {{0, false, 193}, {1, false, 194}, {2, false, 195}, {3, false, 196},
                          {0, true, 205},  {1, true, 206},  {2, true, 207},  {3, true, 208}};
    // A cash in of 1000 comes first, so cases that take cash out of the drawer do not fail for
    // lack of it.
    p().password = kCashier;
    p().Summ[0] = rub(1000);
    ASSERT_EQ(drv().CashIncome(), 0);
    for (const Case& c : cases) {
        // Each case reads its register before and after the receipt, so only this receipt's 7
        // counts, whatever earlier cases left there.
        const Money before = cashReg(c.reg);
        ASSERT_EQ(
            receipt(c.checkType, rub(7), c.card ? Money() : rub(7), c.card ? rub(7) : Money()), 0)
            << "type " << c.checkType << " card " << c.card;
        EXPECT_EQ(cashReg(c.reg) - before, rub(7))
            << "type " << c.checkType << " card " << c.card << " register " << c.reg;
    }
    // Each of types 0 and 3 had two receipts, one paid in cash and one by card, and registers 144
    // and 147 read 2.
    EXPECT_EQ(operationReg(144), 2);
    EXPECT_EQ(operationReg(147), 2);
}

// The first sale totals 100 and is paid with 150, giving change of 50; register 193 keeps 100
// because the change leaves the drawer.
TEST_F(ShtrihEmulatorTest, SalesAndReturnsMoveTheDrawerAndTheZReportClearsTheShift) {
    ASSERT_EQ(openShift(), 0);
    ASSERT_EQ(item(0, rub(100)), 0);
    ASSERT_EQ(close(rub(150)), 0);
    EXPECT_EQ(p().Change, rub(50));
    ASSERT_EQ(receipt(0, rub(40), Money(), rub(40)), 0);
    ASSERT_EQ(receipt(2, rub(30), rub(30)), 0);

    EXPECT_EQ(cashReg(193), rub(100)) << "cash less change";
    EXPECT_EQ(cashReg(205), rub(40));
    EXPECT_EQ(cashReg(195), rub(30));
    // The drawer holds 70: 100 from cash sales less the 30 of the cash return, with the card sale
    // of 40 left out.
    EXPECT_EQ(cashReg(241), rub(70));
    EXPECT_EQ(operationReg(144), 2);
    EXPECT_EQ(operationReg(146), 1);
    EXPECT_EQ(operationReg(148), 2) << "number of the last sale receipt";
    EXPECT_EQ(operationReg(150), 3);

    // The Z report zeroes the shift's payment and operation registers, keeps drawer register 241
    // and prints the closing report on the tape.
    ASSERT_EQ(zReport(), 0);
    EXPECT_EQ(cashReg(193), Money());
    EXPECT_EQ(cashReg(205), Money());
    EXPECT_EQ(operationReg(144), 0);
    EXPECT_EQ(cashReg(241), rub(70)) << "the drawer keeps its cash across the Z report";
    EXPECT_NE(tape().indexOf(QStringLiteral("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ")), -1);
}

// Each case sets a password and runs one call, then expects the same result both returned and left
// in ResultCode. The code is 79 where the password is unknown or lacks the rights: status takes
// any role, the X report an administrator, and fiscal-storage queries and table reads a system
// administrator.
TEST_F(ShtrihEmulatorTest, PasswordsAreCheckedAgainstTableTwo) {
    struct Case {
        const char* name;
        int password;
        int expected;
        std::function<int(ShtrihDriver&)> run;
    };
    const auto status = [](ShtrihDriver& d) { return d.GetECRStatus(); };
    const auto zReport = [](ShtrihDriver& d) { return d.PrintReportWithoutCleaning(); };
    const auto fnQuery = [](ShtrihDriver& d) { return d.FNGetCurrentSessionParams(); };
    const auto readTable = [](ShtrihDriver& d) {
        d.props().TableNumber = 2;
        d.props().RowNumber = 1;
        d.props().FieldNumber = 2;
        return d.ReadTable();
    };
    const Case cases[] = {
        {"status, unknown password", 31, 79, status},
        {"status, cashier", kCashier, 0, status},
        {"X report, cashier", kCashier, 79, zReport},
        {"X report, administrator", kAdmin, 0, zReport},
        {"FN query, administrator", kAdmin, 79, fnQuery},
        {"FN query, system administrator", kSysAdmin, 0, fnQuery},
        {"table read, cashier", kCashier, 79, readTable},
        {"table read, system administrator", kSysAdmin, 0, readTable},
    };
    for (const Case& c : cases) {
        p().password = c.password;
        EXPECT_EQ(c.run(drv()), c.expected) << c.name;
        EXPECT_EQ(p().ResultCode, c.expected) << c.name;
    }

    // A cashier's new password replaces the old one at once.
    p().password = kSysAdmin;
    // Row 1 of table 2 is the first cashier's, and its field 1 holds the password that item's
    // third argument must match, so after 1234 is written only 1234 is accepted.
    p().TableNumber = 2;
    p().RowNumber = 1;
    p().FieldNumber = 1;
    p().ValueOfFieldInteger = 1234;
    ASSERT_EQ(drv().WriteTable(), 0);
    EXPECT_EQ(item(0, rub(1), 1), 79);
    EXPECT_EQ(item(0, rub(1), 1234), 0);
    EXPECT_EQ(p().ResultCode, 0);
}

TEST_F(ShtrihEmulatorTest, CloseChecksPaymentsAgainstTheTotal) {
    ASSERT_EQ(openShift(), 0);
    // Closing with nothing registered gives 142, and so does closing a receipt whose total is
    // zero.
    EXPECT_EQ(close(rub(10)), 142) << "nothing registered";

    ASSERT_EQ(item(0, rub(100)), 0);
    // Payments of 99.99 against a total of 100 give 69 and keep the receipt open in mode 8. Card
    // payments above the total give 51, while 60 cash plus 40 card closes with no change.
    EXPECT_EQ(close(Money::fromUnits(999900)), 69);
    EXPECT_EQ(mode(), 8) << "a refused close leaves the receipt open";
    EXPECT_EQ(close(Money(), rub(150)), 51) << "card payments beyond the total";
    EXPECT_EQ(close(rub(60), rub(40)), 0);
    EXPECT_EQ(p().Change, Money());
    EXPECT_EQ(mode(), 2);

    ASSERT_EQ(item(0, Money()), 0);
    EXPECT_EQ(close(Money()), 142) << "zero total";
    // CancelCheck drops the zero-total receipt, so the return below starts a fresh one.
    p().password = kCashier;
    ASSERT_EQ(drv().CancelCheck(), 0);

    // A sale return pays cash out of the drawer, which holds 60.
    ASSERT_EQ(item(2, rub(61)), 0);
    // Paying 61 in cash would take more than the drawer's 60 and gives 70; 60 in cash with 1 by
    // card passes.
    EXPECT_EQ(close(rub(61)), 70);
    EXPECT_EQ(close(rub(60), rub(1)), 0);
}

TEST_F(ShtrihEmulatorTest, ShiftRunsOutAfter24Hours) {
    // Exactly 24 hours after the open the shift still runs. One second more and the sale gets 78
    // and moves the device to mode 3, where opening a shift gives 115.
    ASSERT_EQ(openShift(), 0);
    m_clock.advance(24 * 3600);
    EXPECT_EQ(mode(), 2);
    m_clock.advance(1);
    // The sale itself finds the shift over 24 hours, without a status query first.
    EXPECT_EQ(item(0, rub(1)), 78);
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(p().ECRModeDescription, QStringLiteral("Открытая смена, 24 часа кончились"));
    EXPECT_EQ(openShift(), 115);

    // In mode 3 the X report still works. Only the Z report brings the device back to mode 4,
    // after which a sale opens a shift again.
    p().password = kSysAdmin;
    EXPECT_EQ(drv().PrintReportWithoutCleaning(), 0) << "the X report works in mode 3";
    ASSERT_EQ(zReport(), 0);
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(receipt(0, rub(1), rub(1)), 0);
}

TEST_F(ShtrihEmulatorTest, DateAndTimeAreSetOnlyWithTheShiftClosed) {
    const QDate newDate(2024, 3, 5);
    p().password = kSysAdmin;
    p().Date = newDate;

    // SetDate and SetTime give 115 while the shift is open, and ConfirmDate with no pending date
    // also gives 115.
    ASSERT_EQ(openShift(), 0);
    p().password = kSysAdmin;
    EXPECT_EQ(drv().SetDate(), 115);
    EXPECT_EQ(drv().SetTime(), 115);
    ASSERT_EQ(zReport(), 0);

    p().password = kSysAdmin;
    EXPECT_EQ(drv().ConfirmDate(), 115) << "nothing to confirm";
    // With the shift closed, SetDate leaves the device in mode 6 waiting for confirmation, and
    // sales get 192. ConfirmDate must repeat the date that was set, else it gives 51.
    ASSERT_EQ(drv().SetDate(), 0);
    EXPECT_EQ(mode(), 6);
    EXPECT_EQ(item(0, rub(1)), 192) << "the device waits for the date";

    p().password = kSysAdmin;
    p().Date = newDate.addDays(1);
    EXPECT_EQ(drv().ConfirmDate(), 51) << "another date than the one set";
    p().Date = newDate;
    ASSERT_EQ(drv().ConfirmDate(), 0);
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(p().ECRDate, newDate);

    // SetTime takes effect at once, with no confirmation step and no change of mode, and keeps the
    // confirmed date.
    p().password = kSysAdmin;
    p().Time = QTime(18, 30, 0);
    ASSERT_EQ(drv().SetTime(), 0);
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(p().ECRTime, QTime(18, 30, 0));
    EXPECT_EQ(p().ECRDate, newDate);
}

TEST_F(ShtrihEmulatorTest, PaperOutRefusesPrintingAndActivePaperOutWaitsForContinue) {
    ASSERT_EQ(openShift(), 0);
    p().StringforPrinting = QStringLiteral("строка");

    set("paper", QStringLiteral("out"));
    p().password = kCashier;
    EXPECT_EQ(drv().PrintString(), 107);
    EXPECT_EQ(drv().ContinuePrint(), 107);
    EXPECT_EQ(item(0, rub(1)), 107);
    mode();
    EXPECT_EQ(p().ECRAdvancedMode, 1) << "status still answers";
    set("paper", QStringLiteral("in"));
    mode();
    EXPECT_EQ(p().ECRAdvancedMode, 0);

    set("paper", QStringLiteral("active-out"));
    p().password = kCashier;
    EXPECT_EQ(drv().PrintString(), 107);
    set("paper", QStringLiteral("in"));
    mode();
    EXPECT_EQ(p().ECRAdvancedMode, 3);
    p().password = kCashier;
    EXPECT_EQ(drv().PrintString(), 88);
    EXPECT_EQ(drv().ContinuePrint(), 0);
    mode();
    EXPECT_EQ(p().ECRAdvancedMode, 0);
    p().password = kCashier;
    EXPECT_EQ(drv().ContinuePrint(), 114) << "nothing to continue";
    p().StringforPrinting = QStringLiteral("строка");
    EXPECT_EQ(drv().PrintString(), 0);
    EXPECT_TRUE(tape().endsWith(QStringLiteral("строка\n")));
}

TEST_F(ShtrihEmulatorTest, CancellingReturnsToTheModeBeforeTheReceipt) {
    // Opened in a closed shift: the sale opened the shift, so cancelling leaves it open.
    ASSERT_EQ(item(0, rub(5)), 0);
    EXPECT_EQ(mode(), 8);
    EXPECT_EQ(p().ECRModeDescription, QStringLiteral("Открытый документ: продажа"));
    // SysAdminCancelCheck needs the system administrator. After this cancel, operation register
    // 157 reads 1 and the tape shows the cancel line.
    p().password = kCashier;
    EXPECT_EQ(drv().SysAdminCancelCheck(), 79);
    p().password = kSysAdmin;
    EXPECT_EQ(drv().SysAdminCancelCheck(), 0);
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(operationReg(157), 1);
    EXPECT_NE(tape().indexOf(QStringLiteral("ЧЕК АННУЛИРОВАН")), -1);

    p().password = kCashier;
    // An open receipt keeps its type and its cashier: a sale item on a return receipt gives 51,
    // and an item under password 2 gives 89. CancelCheck with no receipt gives 85.
    EXPECT_EQ(drv().CancelCheck(), 85) << "no receipt open";
    ASSERT_EQ(item(2, rub(5)), 0);
    EXPECT_EQ(item(0, rub(5)), 51) << "one receipt, one type";
    EXPECT_EQ(item(2, rub(5), 2), 89) << "another cashier's receipt";
    p().password = kCashier;
    EXPECT_EQ(drv().CancelCheck(), 0);
    EXPECT_EQ(mode(), 2);
}

// A cash in of 50 leaves the shift closed. A cash out of 51 exceeds the drawer and gives 70, a
// cash in of zero gives 51, and a cash in while a receipt is open gives 74. Registers end at 30 in
// the drawer (241), 50 cashed in (242) and 20 cashed out (243).
TEST_F(ShtrihEmulatorTest, CashInAndOut) {
    p().password = kCashier;
    p().Summ[0] = rub(50);
    ASSERT_EQ(drv().CashIncome(), 0);
    EXPECT_EQ(mode(), 4) << "cash in does not open a shift";
    p().password = kCashier;
    p().Summ[0] = rub(51);
    EXPECT_EQ(drv().CashOutcome(), 70);
    p().Summ[0] = rub(20);
    EXPECT_EQ(drv().CashOutcome(), 0);
    p().Summ[0] = Money();
    EXPECT_EQ(drv().CashIncome(), 51);
    EXPECT_EQ(cashReg(241), rub(30));
    EXPECT_EQ(cashReg(242), rub(50));
    EXPECT_EQ(cashReg(243), rub(20));

    ASSERT_EQ(item(0, rub(1)), 0);
    p().Summ[0] = rub(5);
    EXPECT_EQ(drv().CashIncome(), 74);
}

// Building a correction before FNBeginCorrectionReceipt gives 2, and each begin allows only one
// correction. With Summ[0] at 100, Summ[1] at 90 gives 69; with Summ[1] back at 100 the build
// passes as receipt 1 of the shift.
TEST_F(ShtrihEmulatorTest, CorrectionReceiptNeedsItsBeginning) {
    p().password = kSysAdmin;
    p().CorrectionType = 0;
    p().CalculationSign = 1;
    p().Summ.fill(Money());
    p().Summ[0] = rub(100);
    p().Summ[1] = rub(100);
    EXPECT_EQ(drv().FNBuildCorrectionReceipt2(), 2);

    ASSERT_EQ(drv().FNBeginCorrectionReceipt(), 0);
    p().Summ[1] = rub(90);
    EXPECT_EQ(drv().FNBuildCorrectionReceipt2(), 69);
    p().Summ[1] = rub(100);
    p().Summ[6] = rub(20);
    ASSERT_EQ(drv().FNBuildCorrectionReceipt2(), 0);
    EXPECT_EQ(p().ReceiptNumber, 1);
    EXPECT_EQ(drv().FNBuildCorrectionReceipt2(), 2) << "one beginning, one correction";
    EXPECT_NE(tape().indexOf(QStringLiteral("КАССОВЫЙ ЧЕК КОРРЕКЦИИ")), -1);
}

// A quantity of 15000 units is 1.5, so the item line reads 1,5 X 100 with the sum =150, and paying
// 200 prints =200 and change =50. Tax1 = 1 prints the tax name held in table 6, row 1.
TEST_F(ShtrihEmulatorTest, ReceiptIsPrintedOnTheTape) {
    ASSERT_EQ(openShift(), 0);
    p().password = kCashier;
    p().CheckType = 0;
    p().Quantity = Money::fromUnits(15000);
    p().Price = rub(100);
    p().Tax1 = 1;
    p().StringforPrinting = QStringLiteral("Код товара: 7; Молоко");
    ASSERT_EQ(drv().FNOperation(), 0);
    // The barcode, the discount line, the customer e-mail and tag 1227 all join the open receipt
    // and appear in its printed text; the barcode line is marked [М].
    p().MarkingType = 17485;
    p().BarCode = QStringLiteral("0104600000000000215abc");
    ASSERT_EQ(drv().FNSendItemBarcode(), 0);
    p().StringforPrinting = QStringLiteral("Скидка на позицию: 10");
    ASSERT_EQ(drv().PrintString(), 0);
    p().CustomerEmail = QStringLiteral("buyer@example.ru");
    ASSERT_EQ(drv().FNSendCustomerEmail(), 0);
    p().TagNumber = 1227;
    p().TagValueStr = QStringLiteral("Иванов");
    ASSERT_EQ(drv().FNSendTag(), 0);
    ASSERT_EQ(close(rub(200)), 0);

    const QString text = tape();
    for (const QString& expected :
         {QStringLiteral("КАССОВЫЙ ЧЕК"), QStringLiteral("ПРИХОД"),
          QStringLiteral("Код товара: 7; Молоко"), QStringLiteral("1,5 X 100"),
          QStringLiteral("НДС 20%"), QStringLiteral("Скидка на позицию: 10"),
          QStringLiteral("[М] 0104600000000000215abc"), QStringLiteral("=150"),
          QStringLiteral("=200"), QStringLiteral("=50"), QStringLiteral("Иванов"),
          QStringLiteral("buyer@example.ru")})
        EXPECT_NE(text.indexOf(expected), -1) << expected.toStdString();

    // The copy repeats the whole receipt.
    p().password = kCashier;
    ASSERT_EQ(drv().RepeatDocument(), 0);
    EXPECT_EQ(tape().count(QStringLiteral("Скидка на позицию: 10")), 2);
}

// A second driver object on the same folder sees the receipt the first left open (mode 8) and can
// close it, so the state lives in the folder and not in the object. The closed receipt is number 2
// of the shift.
TEST_F(ShtrihEmulatorTest, StateSurvivesTheDriverObjectAndSeesOtherProcessesChanges) {
    ASSERT_EQ(receipt(0, rub(10), rub(10)), 0);
    ASSERT_EQ(item(0, rub(3)), 0);

    QString error;
    std::unique_ptr<ShtrihDriver> other = makeEmulatedShtrihDriver(m_dir, &error);
    ASSERT_TRUE(other);
    other->props().comNumber = 1;
    ASSERT_EQ(other->Connect(), 0);
    EXPECT_EQ(other->props().ECRMode, 8);
    other->props().password = kCashier;
    other->props().Summ[0] = rub(3);
    ASSERT_EQ(other->FNCloseCheckEx(), 0) << "the receipt left open by the first object";
    other->props().password = kSysAdmin;
    ASSERT_EQ(other->FNGetCurrentSessionParams(), 0);
    EXPECT_EQ(other->props().ReceiptNumber, 2);

    // The tool changes the device while this driver stays connected.
    set("next-close-result", QStringLiteral("3"));
    // The forced 3 comes back from the close inside receipt, and the receipt stays open, because
    // the plain close of 1 that follows succeeds.
    EXPECT_EQ(receipt(0, rub(1), rub(1)), 3);
    EXPECT_EQ(close(rub(1)), 0) << "the forced result applies once";
}

TEST_F(ShtrihEmulatorTest, InjectedRaiseThrowsOnceOnTheNamedMethod) {
    set("raise", QStringLiteral("FNCloseCheckEx"));
    // Only the method the raise key names throws DriverError. The open receipt survives the throw,
    // and the next close works.
    ASSERT_EQ(item(0, rub(5)), 0) << "other methods are not affected";
    p().Summ[0] = rub(5);
    EXPECT_THROW(drv().FNCloseCheckEx(), DriverError);
    EXPECT_EQ(mode(), 8);
    EXPECT_EQ(close(rub(5)), 0);

    set("raise", QStringLiteral("connect"));
    // A throw from Connect leaves no device connected, so status gives -1 until Connect runs
    // again.
    EXPECT_THROW(drv().Connect(), DriverError);
    p().password = kSysAdmin;
    EXPECT_EQ(drv().GetECRStatus(), -1) << "a failed connect leaves no device connected";
    EXPECT_EQ(drv().Connect(), 0);
}

TEST_F(ShtrihEmulatorTest, ErrorDescriptionDescribesTheLastResult) {
    ASSERT_EQ(item(0, rub(100)), 0);
    ASSERT_EQ(close(rub(1)), 69);
    // ReadErrorDescription describes the last result other than its own, so a second call still
    // describes 69. The last check pins the first letter to the Latin C that the text carries.
    ASSERT_EQ(drv().ReadErrorDescription(), 0);
    ASSERT_EQ(drv().ReadErrorDescription(), 0);
    EXPECT_EQ(p().ErrorCode, 69);
    EXPECT_EQ(p().ErrorDescription, QStringLiteral("Cумма всех типов оплаты меньше итога чека"));
    EXPECT_EQ(p().ErrorDescription.at(0), QLatin1Char('C'));
}

} // namespace
