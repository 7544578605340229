/*
 * Tests printing a manually entered receipt and running desk services against an emulated Shtrih-M
 * registrar. The fixture opens the shift, registers the journal kind and adds a cashier. Each test
 * arms faults with setShtrih, calls Print_manual_receipt or Run_desk_service, and then checks four
 * things: the emulator's tape and status, the log, the HeadCheck/EndCheck/goodsCheck rows, and the
 * journal entries still live. The fault cases trace how an attempt that may or may not have been
 * signed is settled through the fiscal storage, the journal and a later start. The text-driven
 * amount helpers changeFor, paymentAmount and lineAmount are checked apart from any registrar.
 */
#include "common/number_format.h"
#include "db/cashier_guard.h"
#include "db/program_state.h"
#include "exchange/supervisor_receipt.h"
#include "exchange/supervisor_receipt_journal.h"
#include "exchange/supervisor_service.h"
#include "support/server_context_fixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

namespace {

using Status = DeskOutcome::Status;

// Dereferences the parse result without a check, so every literal passed here must parse; the
// texts use a comma as the decimal separator, as in "12,5".
Money money(const char* text) {
    return *fmt::parseMoney(QString::fromUtf8(text));
}

// Summa comes from lineAmount, so each line's amount matches what the code under test would
// compute: quantity 3 at 12,5 gives 37,5. A code of 0 means the line carries no ware code.
ManualReceiptLine line(qint64 code, const char* name, const char* kolvo, const char* price,
                       int tax = 0, const char* barcode = "") {
    ManualReceiptLine l;
    l.code = code;
    l.Naim = QString::fromUtf8(name);
    l.KolVo = money(kolvo);
    l.Price = money(price);
    l.tax = tax;
    l.Summa = lineAmount(l.KolVo, l.Price);
    l.BarCode = QString::fromUtf8(barcode);
    return l;
}

// Longer than 31 characters; the marking test expects the registrar to receive only its first 31.
const QString kLongMark = QStringLiteral("0104600439931256215Nv?tY3k=sq5A91EE0692");

// The default registrar with its shift open, the journal kind registered and one cashier whose
// password is the registrar's operator 1.
class SupervisorReceipt : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        // The journal kind has to be registered before any print, since printing creates journal
        // entries for its attempts.
        registerManualReceiptJournal(ctx);
        openShift();
        CashierRecord c;
        c.nn = 1;
        c.FIO = QStringLiteral("Иванова А.П.");
        c.password = 1;
        ASSERT_TRUE(insertCashier(ctx.sql(), c));
    }

    // Three lines: one without a code, one with, one marked; total 37,5 + 45 + 99,9 = 182,4.
    ManualReceipt receipt() const {
        ManualReceipt r;
        r.num = 1;
        r.cashier = 1;
        r.section = 2;
        r.contact = QStringLiteral("buyer@example.com");
        // With "0,00" received, paymentAmount returns the total and changeFor returns 0, as in the
        // amounts table: "0,00" against 320 pays 320.
        r.received = QStringLiteral("0,00");
        r.lines = {line(0, "Пакет", "3", "12,5", 1), line(1005, "Хлеб", "1", "45", 2),
                   line(2001, "Ботинки", "1", "99,9", 5, kLongMark.toUtf8().constData())};
        return r;
    }

    // Text printed so far on registrar 1's emulated tape, read from the registrars directory.
    QString tape() const { return shtrih_emu::tapeText(registrarsDir(), 1); }
    // Counts the emulator's fiscal documents whose kind is 3; the tests compare this count with
    // the receipts they expect to have been signed.
    int fiscalReceipts() const {
        int count = 0;
        for (const QJsonValue& d : shtrihStatus()["fiscalDocuments"].toArray()) {
            count += d.toObject()["kind"].toInt() == 3 ? 1 : 0;
        }
        return count;
    }
    // Receipts stored in the database, one HeadCheck row each.
    int heads() const { return scalar(R"(SELECT COUNT(*) FROM "HeadCheck")").toInt(); }
    // Journal entries still unsettled; each test expects 0 once every attempt is resolved.
    int liveEntries() const { return int(journal::liveEntries(ctx.sql()).size()); }
    // Keeps the receipt open on the registrar at its close, so a test can read its lines: the
    // close is lost before the device acts and the cancel that follows fails.
    void holdReceiptOpen() {
        setShtrih("raise", "FNCloseCheckEx");
        setShtrih("raise", "SysAdminCancelCheck");
    }
    // Only filled while a document stays open, so it is read after holdReceiptOpen.
    QJsonArray openItems() const {
        return shtrihStatus()["openDocument"].toObject()["items"].toArray();
    }
};

TEST_F(SupervisorReceipt, APrintedReceiptIsStoredWithTheRegistrarsNumbers) {
    struct Case {
        ManualPayment payment;
        const char* received;
        int sumColumn; // EndCheck SumN holding the total
        const char* tapeLine;
    };
    // Cash puts the total in EndCheck Sum1 and non-cash puts it in Sum4; the tape line differs
    // because only a cash payment above the total prints change.
    const Case cases[] = {
        {ManualPayment::NonCash, "0,00", 4, "=182,4"}, // nothing received: the total is paid
        {ManualPayment::Cash, "200", 1, "СДАЧА"},      // change 17,6 handed back
    };
    // The registrar numbers receipts from 1, so the running count must equal both the outcome's
    // number and the stored NumCheck.
    int number = 0;
    for (const Case& c : cases) {
        ManualReceipt r = receipt();
        r.payment = c.payment;
        r.received = QString::fromUtf8(c.received);
        const DeskOutcome outcome = Print_manual_receipt(ctx, r);
        ++number;
        // An assertion here stops the loop, so the row checks below never read a receipt that was
        // not printed.
        ASSERT_EQ(outcome.status, Status::Printed) << c.received << outcome.message.toStdString();
        EXPECT_EQ(outcome.receiptNumber, number);
        EXPECT_EQ(shtrihStatus()["receiptNumber"].toInt(), number);
        EXPECT_TRUE(tape().contains(QStringLiteral("Код товара: 1005; Хлеб"))) << c.received;
        EXPECT_TRUE(tape().contains(QString::fromUtf8(c.tapeLine))) << c.received;

        QSqlQuery q(ctx.sql());
        // The newest HeadCheck row by nn is the receipt just printed; it is joined with its own
        // EndCheck row.
        ASSERT_TRUE(q.exec(R"(SELECT h."NumPos", h."TypeCheck", h."EmailTelephone", h."NumCheck",
                              h."NumSession", h."SummCheck", e."Sum1", e."Sum4", e."Summ_check",
                              h."DateCheck", h."TimeCheck"
                              FROM "HeadCheck" h JOIN "EndCheck" e ON e."nn_head" = h."nn"
                              ORDER BY h."nn" DESC LIMIT 1)"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 1);
        EXPECT_EQ(q.value(1).toInt(), 0);
        EXPECT_EQ(q.value(2).toString(), "buyer@example.com");
        EXPECT_EQ(q.value(3).toInt(), number);
        EXPECT_EQ(q.value(4).toInt(), shtrihStatus()["shiftNumber"].toInt());
        // Amounts are stored in units of ten-thousandths: 182,4 becomes 1824000.
        const qint64 total = money("182,4").units();
        EXPECT_EQ(q.value(5).toLongLong(), total);
        // Indices 6 and 7 are Sum1 and Sum4. The column picked by the case holds the whole total
        // and the other must be zero.
        EXPECT_EQ(q.value(c.sumColumn == 1 ? 6 : 7).toLongLong(), total) << c.received;
        EXPECT_EQ(q.value(c.sumColumn == 1 ? 7 : 6).toLongLong(), 0) << c.received;
        EXPECT_EQ(q.value(8).toLongLong(), total);
        EXPECT_FALSE(q.value(9).toString().isEmpty());
        EXPECT_FALSE(q.value(10).toString().isEmpty());
    }
    // Lines of the first receipt, stored in entry order with the receipt's section 2 as Otdel and
    // amounts in units, for example 3 × 12,5 = 37,5 stored as 375000.
    EXPECT_EQ(scalar(R"(SELECT GROUP_CONCAT("code" || ':' || "Otdel" || ':' || "Summa", ' ')
                        FROM "goodsCheck" WHERE "nn_head" = 1)")
                  .toString(),
              "0:2:375000 1005:2:450000 2001:2:999000");
    EXPECT_EQ(fiscalReceipts(), 2);
    // Both receipts were printed and stored, so no journal entry stays live.
    EXPECT_EQ(liveEntries(), 0);
}

TEST_F(SupervisorReceipt, EachLineGoesWithItsCodeTaxAndMarkingCode) {
    struct Case {
        bool withVat;
        QList<int> taxes;
    };
    // Without VAT every tax is sent as 0. With VAT each line keeps its own tax, and after the swap
    // the order becomes bread 2, bag 1, boots 5.
    for (const Case& c : {Case{false, {0, 0, 0}}, Case{true, {2, 1, 5}}}) {
        ManualReceipt r = receipt();
        std::swap(r.lines[0], r.lines[1]); // the line without a code follows one with a code
        r.withVat = c.withVat;
        // The close is made to fail so the items can be read from the open document; nothing is
        // stored, as heads() confirms.
        holdReceiptOpen();
        Print_manual_receipt(ctx, r);
        const QJsonArray items = openItems();
        ASSERT_EQ(items.size(), 3) << c.withVat;
        const QJsonObject bread = items[0].toObject();
        const QJsonObject bag = items[1].toObject();
        const QJsonObject boots = items[2].toObject();
        EXPECT_EQ(bread["name"].toString(), "Код товара: 1005; Хлеб");
        EXPECT_EQ(bread["wareCode"].toInt(), 1005);
        EXPECT_EQ(bag["name"].toString(), "Пакет");
        EXPECT_EQ(bag["wareCode"].toInt(), 0) << "no ware code left from the line before";
        EXPECT_EQ(boots["markingCode"].toString(), kLongMark.left(31));
        QList<int> taxes;
        for (const QJsonValue& item : items) {
            taxes << item.toObject()["tax"].toInt();
            // Every item goes to department 1, even though the receipt's section is 2.
            EXPECT_EQ(item.toObject()["department"].toInt(), 1);
        }
        EXPECT_EQ(taxes, c.taxes) << c.withVat;
        EXPECT_EQ(heads(), 0);
        // The held receipt is cancelled with the admin password, so the next case starts with
        // nothing open on the registrar.
        ctx.shtrih->props().password = ctx.adminPassword();
        ASSERT_EQ(ctx.shtrih->SysAdminCancelCheck(), 0);
    }
}

TEST_F(SupervisorReceipt, ALineWithoutQuantityOrPriceCancelsTheReceiptAndKeepsNothing) {
    struct Case {
        const char* kolvo;
        const char* price;
        const char* logLine;
    };
    // The third line is replaced by one with zero quantity or zero price; the log names that line
    // by its position, 3.
    const Case cases[] = {
        {"0", "10", "Ошибка - не указано количество в строке - 3"},
        {"2", "0", "Ошибка - не указана цена в строке - 3"},
    };
    for (const Case& c : cases) {
        // The tape is cleared so each case's tape checks see only its own attempt.
        setShtrih("clear-tape", "");
        ManualReceipt r = receipt();
        r.lines[2] = line(7, "Молоко", c.kolvo, c.price);
        const DeskOutcome outcome = Print_manual_receipt(ctx, r);
        EXPECT_EQ(outcome.status, Status::NotPrinted) << c.logLine;
        EXPECT_TRUE(logHas(QString::fromUtf8(c.logLine))) << c.logLine;
        // The two earlier lines were registered, then the receipt was cancelled.
        EXPECT_TRUE(tape().contains(QStringLiteral("Код товара: 1005; Хлеб"))) << c.logLine;
        EXPECT_TRUE(tape().contains(QStringLiteral("ЧЕК АННУЛИРОВАН"))) << c.logLine;
        EXPECT_FALSE(tape().contains(QStringLiteral("Молоко"))) << c.logLine;
        // Mode 2 is the mode the tests expect whenever nothing is left open on the registrar.
        EXPECT_EQ(shtrihStatus()["mode"].toInt(), 2) << c.logLine;
    }
    EXPECT_EQ(fiscalReceipts(), 0);
    EXPECT_EQ(heads(), 0);
    EXPECT_EQ(liveEntries(), 0);
}

TEST_F(SupervisorReceipt, AClosedShiftIsOpenedBeforeTheFirstLine) {
    // A Z-report closes the shift; the mode 4 check confirms it is closed before the print starts.
    setShtrih("z-report", "");
    ASSERT_EQ(shtrihStatus()["mode"].toInt(), 4);
    EXPECT_EQ(Print_manual_receipt(ctx, receipt()).status, Status::Printed);
    EXPECT_TRUE(logHas("Смена была закрыта. Открываем смену"));
    EXPECT_EQ(fiscalReceipts(), 1);
    EXPECT_EQ(heads(), 1);
}

TEST_F(SupervisorReceipt, ARefusedReceiptIsNotStoredAndNothingStaysOpenOnTheRegistrar) {
    // The next receipt close returns 69. The log then shows the raw result, the registrar's
    // description of it and the bare error code, in that order.
    setShtrih("next-close-result", "69");
    const DeskOutcome refused = Print_manual_receipt(ctx, receipt());
    EXPECT_EQ(refused.status, Status::NotPrinted);
    const QStringList lines = log.lines();
    const qsizetype at = lines.indexOf("Результат - 69");
    ASSERT_GE(at, 0);
    EXPECT_EQ(lines[at + 1].toStdString(), "Ошибка - Cумма всех типов оплаты меньше итога чека");
    EXPECT_EQ(lines[at + 2].toStdString(), "Ошибка - 69");
    EXPECT_EQ(shtrihStatus()["mode"].toInt(), 2);
    EXPECT_EQ(heads(), 0);
    EXPECT_EQ(liveEntries(), 0);

    // The same rows again: one receipt, with its three lines once.
    EXPECT_EQ(Print_manual_receipt(ctx, receipt()).status, Status::Printed);
    EXPECT_EQ(fiscalReceipts(), 1);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "goodsCheck")").toInt(), 3);
    EXPECT_EQ(shtrihStatus()["fiscalDocuments"].toArray().last().toObject()["total"].toString(),
              "182,4");
}

TEST_F(SupervisorReceipt, AFailedCloseIsSettledByTheFiscalStorageAndNeverPrintedTwice) {
    struct Case {
        const char* fault;
        bool signedIt;
        bool storageLost; // the storage cannot be asked right after the close
        Status first;
    };
    // "raise" fails the close before the device acts, so nothing is signed. "raise-after" and
    // "fail-after" fail it after signing, and the fiscal storage lookup then confirms the receipt
    // as printed. When that lookup also raises, the attempt stays Unsettled.
    const Case cases[] = {
        {"raise", false, false, Status::NotPrinted},
        {"raise-after", true, false, Status::Printed},
        {"fail-after", true, false, Status::Printed},
        {"raise-after", true, true, Status::Unsettled},
    };
    // Running totals of signed receipts and stored rows across the cases, since the emulator and
    // database are not reset between them.
    int receipts = 0;
    int rows = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.fault) + (c.storageLost ? " storage lost" : "");
        setShtrih(c.fault, "FNCloseCheckEx");
        if (c.storageLost) {
            setShtrih("raise", "FNFindDocument");
        }
        const DeskOutcome first = Print_manual_receipt(ctx, receipt());
        EXPECT_EQ(first.status, c.first) << name;
        receipts += c.signedIt ? 1 : 0;
        rows += c.first == Status::Printed ? 1 : 0;
        EXPECT_EQ(fiscalReceipts(), receipts) << name;
        EXPECT_EQ(heads(), rows) << name;
        EXPECT_EQ(shtrihStatus()["mode"].toInt(), 2) << name << ": nothing left open";
        // Only an Unsettled outcome leaves a journal entry and a pending entry to resolve.
        if (first.status != Status::Unsettled) {
            EXPECT_EQ(liveEntries(), 0) << name;
            continue;
        }
        // The next attempt names the unsettled one: a signed receipt is stored, not printed
        // again; one never signed is printed now.
        ASSERT_TRUE(first.pendingEntry) << name;
        ManualReceipt again = receipt();
        // Naming the pending entry makes the print settle it first. A signed attempt is stored
        // with a message that it was already printed, and an unsigned one is printed now.
        again.earlierEntry = first.pendingEntry;
        const DeskOutcome second = Print_manual_receipt(ctx, again);
        EXPECT_EQ(second.status, Status::Printed) << name;
        receipts += c.signedIt ? 0 : 1;
        rows += 1;
        EXPECT_EQ(fiscalReceipts(), receipts) << name;
        EXPECT_EQ(heads(), rows) << name;
        EXPECT_EQ(liveEntries(), 0) << name;
        EXPECT_EQ(second.message.contains("уже пробит"), c.signedIt) << name;
    }
    // An earlier attempt whose entry is gone was never signed: the receipt prints.
    ManualReceipt again = receipt();
    // No entry has id 999, so the earlier attempt counts as never signed and a new receipt is
    // signed.
    again.earlierEntry = 999;
    EXPECT_EQ(Print_manual_receipt(ctx, again).status, Status::Printed);
    EXPECT_EQ(fiscalReceipts(), receipts + 1);
}

TEST_F(SupervisorReceipt, ItRingsUpOnlyItsOwnLinesAndLinksOnlyToTheSameReceipt) {
    // Total of the newest fiscal document, parsed back into Money.
    const auto lastTotal = [this] {
        const QJsonArray documents = shtrihStatus()["fiscalDocuments"].toArray();
        return money(documents.last()["total"].toString().toUtf8().constData());
    };
    // An item another path left open on the registrar is cancelled, not closed with these.
    auto& p = ctx.shtrih->props();
    // Another connection registers a 1 × 500 item and disconnects without closing. The 182,4 total
    // below shows that item was cancelled rather than included.
    p.comNumber = 1;
    ASSERT_EQ(ctx.shtrih->Connect(), 0);
    p.password = 30;
    p.Quantity = Money::fromWhole(1);
    p.Price = Money::fromWhole(500);
    ASSERT_EQ(ctx.shtrih->FNOperation(), 0);
    ctx.shtrih->Disconnect();
    ASSERT_EQ(Print_manual_receipt(ctx, receipt()).status, Status::Printed);
    EXPECT_EQ(lastTotal(), money("182,4"));
    EXPECT_TRUE(logHas("Касса № 1. На кассе остался открытый документ (Открытый документ: "
                       "продажа), отменяем его"));

    // A driver error among the lines cancels what was rung up.
    setShtrih("raise-after", "FNOperation");
    EXPECT_EQ(Print_manual_receipt(ctx, receipt()).status, Status::Failed);
    EXPECT_EQ(shtrihStatus()["mode"].toInt(), 2);
    EXPECT_EQ(fiscalReceipts(), 1);

    // An attempt signed but not confirmed: the link is kept for the same receipt only.
    setShtrih("raise-after", "FNCloseCheckEx");
    setShtrih("raise", "FNFindDocument");
    const DeskOutcome unsettled = Print_manual_receipt(ctx, receipt());
    ASSERT_EQ(unsettled.status, Status::Unsettled);
    // The unsettled attempt's id is kept in program state as text, so a later run can find it.
    EXPECT_EQ(program_state::read(ctx.sql(), program_state::kSupervisorPendingEntry),
              QString::number(*unsettled.pendingEntry));
    const journal::Entry attempt = *journal::find(ctx.sql(), *unsettled.pendingEntry);
    ManualReceipt same = receipt();
    ManualReceipt otherLines = receipt();
    // Dropping the marked line leaves 37,5 + 45 = 82,5, which is the total checked after the print
    // below.
    otherLines.lines.removeLast();
    ManualReceipt otherRegistrar = receipt();
    otherRegistrar.num = 2;
    EXPECT_TRUE(isAttemptOf(attempt, same));
    EXPECT_FALSE(isAttemptOf(attempt, otherLines));
    EXPECT_FALSE(isAttemptOf(attempt, otherRegistrar));

    // Another receipt naming it prints as itself; the attempt is settled by the storage first.
    otherLines.earlierEntry = unsettled.pendingEntry;
    const DeskOutcome other = Print_manual_receipt(ctx, otherLines);
    EXPECT_EQ(other.status, Status::Printed);
    EXPECT_EQ(lastTotal(), money("82,5"));
    // Three signed receipts: the first print, the attempt signed before its lookup failed, and
    // this one.
    EXPECT_EQ(fiscalReceipts(), 3);
    EXPECT_EQ(heads(), 3) << "the attempt was stored when its storage found it";
    EXPECT_FALSE(program_state::read(ctx.sql(), program_state::kSupervisorPendingEntry));
}

TEST_F(SupervisorReceipt, AReceiptPrintedButNotStoredIsStoredByALaterStart) {
    QSqlQuery q(ctx.sql());
    // The trigger aborts every HeadCheck insert, so the receipt is signed but its rows cannot be
    // written.
    ASSERT_TRUE(q.exec(R"(CREATE TRIGGER "fail_head" BEFORE INSERT ON "HeadCheck"
                          BEGIN SELECT RAISE(ABORT, 'disk full'); END)"));
    const DeskOutcome outcome = Print_manual_receipt(ctx, receipt());
    EXPECT_EQ(outcome.status, Status::PrintedNotStored);
    EXPECT_EQ(outcome.receiptNumber, 1);
    EXPECT_TRUE(outcome.message.startsWith("Чек № 1 пробит, но не записан в базу данных"));
    EXPECT_TRUE(logHas(outcome.message));
    EXPECT_EQ(fiscalReceipts(), 1);
    ASSERT_EQ(liveEntries(), 1);
    // The entry stays in the Printed state, so resolving it must store the receipt, not print it
    // again.
    EXPECT_EQ(journal::liveEntries(ctx.sql())[0].state, journal::State::Printed);

    // The next start settles the journal before anything else.
    ASSERT_TRUE(q.exec(R"(DROP TRIGGER "fail_head")"));
    // With the trigger gone, resolveAll writes the stored rows from the journal. The fiscal count
    // stays at 1 because nothing is printed again.
    ctx.printJournal.resolveAll(ctx);
    EXPECT_EQ(fiscalReceipts(), 1);
    EXPECT_EQ(liveEntries(), 0);
    EXPECT_EQ(scalar(R"(SELECT "NumCheck" || ':' || "SummCheck" || ':' || "EmailTelephone"
                        FROM "HeadCheck")")
                  .toString(),
              "1:1824000:buyer@example.com");
    EXPECT_EQ(scalar(R"(SELECT "Sum1" FROM "EndCheck")").toLongLong(), 1824000);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "goodsCheck")").toInt(), 3);
}

TEST_F(SupervisorReceipt, ActionsThatCannotRunSayWhyAndTouchNoRegistrar) {
    // Registrar 2 exists in the database without a device behind it, which produces the connection
    // failure case.
    PosRecord other;
    other.num = 2;
    other.NaimLogical = QStringLiteral("Касса без устройства");
    other.type_pos = 1;
    ASSERT_TRUE(savePos(ctx.sql(), other));
    struct Case {
        int num;
        int cashier;
        const char* message;
    };
    const Case cases[] = {
        {1, 0, "Не выбран кассир"},
        {9, 1, "Не нашли соотвествующую кассу - №9"},
        {2, 1, "Нет связи с ФР - -1"},
    };
    for (const Case& c : cases) {
        ManualReceipt r = receipt();
        r.num = c.num;
        r.cashier = c.cashier;
        const DeskOutcome outcome = Print_manual_receipt(ctx, r);
        EXPECT_EQ(outcome.status, Status::Failed) << c.message;
        EXPECT_TRUE(outcome.message.startsWith(QString::fromUtf8(c.message)))
            << outcome.message.toStdString();
        EXPECT_TRUE(logHas("Пробить чек. Ошибка - " + outcome.message)) << c.message;
    }
    // The bread line never reached the tape, so none of the refused actions rang anything up.
    EXPECT_FALSE(tape().contains(QStringLiteral("Хлеб")));
    EXPECT_EQ(liveEntries(), 0);
}

TEST(ManualReceiptAmounts, ChangeAndPaymentFollowTheReceivedText) {
    struct Case {
        const char* received;
        const char* total;
        std::optional<const char*> change;
        const char* payment;
    };
    // "500" against 320 pays 500 and returns 180 in change. "300" pays 300 with no change. Empty
    // text pays 0, while "0,00" and "," pay the total. A trailing or leading comma reads as a
    // number ("5," is 5, ",5" is 0,5). Text that does not parse, such as "1,2,3", gives no change
    // value and pays 0.
    const Case cases[] = {
        {"500", "320", "180", "500"},
        {"300", "320", "0", "300"},
        {"", "320", "0", "0"},
        {"0,00", "320", "0", "320"},
        {"320,5", "320", "0,5", "320,5"},
        {"5,", "3", "2", "5"},
        {",5", "0", "0,5", "0,5"},
        {",", "3", "0", "3"},
        {"1,2,3", "3", std::nullopt, "0"},
    };
    for (const Case& c : cases) {
        const QString received = QString::fromUtf8(c.received);
        const std::optional<Money> change = changeFor(received, money(c.total));
        EXPECT_EQ(change.has_value(), c.change.has_value()) << c.received;
        if (change && c.change) {
            EXPECT_EQ(*change, money(*c.change)) << c.received;
        }
        EXPECT_EQ(paymentAmount(received, money(c.total)), money(c.payment)) << c.received;
    }
    EXPECT_EQ(lineAmount(money("3"), money("12,5")), money("37,5"));
    // The product 0,333 × 0,01 = 0,00333 is held at four decimals, giving 0,0033.
    EXPECT_EQ(lineAmount(money("0,333"), money("0,01")), money("0,0033"));
}

// Same fixture under its own name, for the desk service tests.
class SupervisorService : public SupervisorReceipt {};

TEST_F(SupervisorService, EachActionLogsItsNameAndTheRegistrarsResult) {
    struct Case {
        DeskService service;
        const char* onTape;
    };
    const Case cases[] = {
        {DeskService::XReport, "СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ"},
        {DeskService::DepartmentReport, "ОТЧЁТ ПО СЕКЦИЯМ"},
        {DeskService::CashierReport, "ОТЧЁТ ПО КАССИРАМ"},
        {DeskService::WareReport, "ОТЧЁТ ПО ТОВАРАМ"},
        {DeskService::Status, nullptr},
        {DeskService::ContinuePrint, nullptr},
        {DeskService::CancelReceipt, nullptr},
        {DeskService::RepeatDocument, nullptr},
    };
    for (const Case& c : cases) {
        // Cleared so each report's heading is looked for only in that report's printout.
        setShtrih("clear-tape", "");
        const DeskOutcome outcome = Run_desk_service(ctx, c.service, 1, 1);
        const QString caption = deskServiceCaption(c.service);
        EXPECT_EQ(outcome.status, Status::Done) << caption.toStdString();
        EXPECT_TRUE(logHas("Установили кассу текущей - Штрих-М")) << caption.toStdString();
        // The action's own result line is the last one it logs, so it is read before the next
        // action runs.
        const QString last = log.lines().last();
        EXPECT_TRUE(last.startsWith(caption + ". Результат - ")) << last.toStdString();
        if (c.onTape) {
            EXPECT_TRUE(tape().contains(QString::fromUtf8(c.onTape))) << caption.toStdString();
            // Only the report services are checked for a zero result; status, continue, cancel and
            // repeat may be refused by the registrar and still end Done.
            EXPECT_TRUE(last.endsWith(". Результат - 0 - Ошибок нет")) << last.toStdString();
        }
    }
    EXPECT_TRUE(logHas("Режим: 2"));
    // Refusals are the registrar's to show: continuing with nothing to continue is refused,
    // and the log says so.
    EXPECT_FALSE(logHas("Продолжить печать. Результат - 0 - Ошибок нет"));
}

TEST_F(SupervisorService, CashInAndOutMoveTheDrawerByTheAmount) {
    const Money before = *fmt::parseMoney(shtrihStatus()["cashInDrawer"].toString());
    EXPECT_EQ(Run_desk_service(ctx, DeskService::CashIn, 1, 1, money("500")).status, Status::Done);
    EXPECT_EQ(*fmt::parseMoney(shtrihStatus()["cashInDrawer"].toString()), before + money("500"));
    EXPECT_TRUE(logHas("Внесение в кассу. Результат - 0 - Ошибок нет"));
    EXPECT_EQ(Run_desk_service(ctx, DeskService::CashOut, 1, 1, money("120,5")).status,
              Status::Done);
    // Net movement of the drawer: +500 − 120,5 = 379,5.
    EXPECT_EQ(*fmt::parseMoney(shtrihStatus()["cashInDrawer"].toString()), before + money("379,5"));
    // More than the drawer holds: the registrar refuses, the log shows its code.
    EXPECT_EQ(Run_desk_service(ctx, DeskService::CashOut, 1, 1, money("100000")).status,
              Status::Done);
    EXPECT_TRUE(log.lines().last().startsWith("Изъятие из кассы. Результат - 70"));
    // Cashier 0 fails before the registrar is touched, so this outcome is Failed rather than Done.
    EXPECT_EQ(Run_desk_service(ctx, DeskService::CashIn, 1, 0, money("1")).status, Status::Failed);
    EXPECT_TRUE(logHas("Внесение в кассу. Ошибка - Не выбран кассир"));
}

TEST_F(SupervisorService, ADriverFailureEndsTheActionWithItsError) {
    // The XReport service calls PrintReportWithoutCleaning, so raising there makes the driver call
    // throw.
    setShtrih("raise", "PrintReportWithoutCleaning");
    const DeskOutcome outcome = Run_desk_service(ctx, DeskService::XReport, 1, 1);
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.message, "Штрих-М: сбой при вызове PrintReportWithoutCleaning");
    EXPECT_TRUE(logHas("Снять X-отчёт. Ошибка - Штрих-М: сбой при вызове "
                       "PrintReportWithoutCleaning"));
    // The next action finds the registrar as before.
    EXPECT_EQ(Run_desk_service(ctx, DeskService::XReport, 1, 1).status, Status::Done);
}

} // namespace
