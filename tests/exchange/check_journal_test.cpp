/*
 * Tests of the print journal that keeps each receipt file from being printed twice. The cases are
 * a failed close, an entry left open by a killed process, a database write that fails after
 * signing, the same content sent twice, and a file in Windows-1251. Where a close's outcome is
 * unknown, the scan asks the fiscal storage before printing anything, and an entry stays live
 * until settled. The fixture adds the live-entry count and the newest entry's state.
 */
#include "check_files_fixture.h"

#include "common/number_format.h"
#include "fiscal/journal_resolution.h"

#include <QRegularExpression>

namespace {

class CheckJournal : public CheckFiles {
protected:
    int liveEntries() const { return int(journal::liveEntries(ctx.sql()).size()); }
    QString entryState() const {
        return scalar(R"(SELECT "state" FROM "printJournal" ORDER BY "nn" DESC LIMIT 1)")
            .toString();
    }
};

TEST_F(CheckJournal, AFailedCloseIsSettledByTheFiscalStorageBeforeAnythingElse) {
    struct Case {
        const char* key;
        const char* value;
        bool signedIt; // what the registrar did before it failed
        int firstAnswer;
    };
    // Each case injects one fault into the close: the key names the fault and the value the driver
    // call it hits, or for next-close-result the code the close returns.
    const Case cases[] = {
        {"raise", "FNCloseCheckEx", false, -1},     // lost before the device acted
        {"next-close-result", "69", false, 69},     // refused
        {"raise-after", "FNCloseCheckEx", true, 0}, // signed, then the link dropped
        {"fail-after", "FNCloseCheckEx", true, 0},  // signed, then no answer
    };
    int receipts = fiscalReceipts();
    int rows = heads();
    for (const Case& c : cases) {
        const QString name = QStringLiteral("ch_%1.txt").arg(c.key);
        drop(name, kReceipt);
        setShtrih(c.key, c.value);
        Scan_folder(ctx);
        // Only a registrar that signed before failing adds to the storage's receipts in the first
        // scan.
        receipts += c.signedIt ? 1 : 0;
        EXPECT_EQ(fiscalReceipts(), receipts) << c.key;
        EXPECT_EQ(read("out/" + name.chopped(4) + ".log"),
                  answer(c.firstAnswer, c.signedIt ? "Чек пробит успешно" : "Ошибка пробития чека"))
            << c.key;
        // An unsigned file stays in input for the next scan; a signed one is archived despite the
        // failure.
        EXPECT_EQ(inInput(name), !c.signedIt) << c.key;
        EXPECT_EQ(shtrihStatus()["mode"].toInt(), 2) << c.key << ": nothing left open";
        EXPECT_EQ(liveEntries(), 0) << c.key;

        // The next scan prints what was not signed, once, and nothing else.
        Scan_folder(ctx);
        receipts += c.signedIt ? 0 : 1;
        rows += 1;
        EXPECT_EQ(fiscalReceipts(), receipts) << c.key;
        EXPECT_EQ(heads(), rows) << c.key;
        EXPECT_EQ(read("out/" + name.chopped(4) + ".log"), answer(0, "Чек пробит успешно"))
            << c.key;
        EXPECT_FALSE(inInput(name)) << c.key;
    }
    // Each stored receipt carries the number the registrar gave it.
    QSqlQuery q(ctx.sql());
    ASSERT_TRUE(q.exec(R"(SELECT "NumCheck" FROM "HeadCheck" ORDER BY "nn")"));
    QList<int> numbers;
    while (q.next()) {
        numbers << q.value(0).toInt();
    }
    EXPECT_EQ(numbers, QList<int>({1, 2, 3, 4}));
    // Entry [3] of the storage's document list is the one the log calls ФД № 4. Its ISO date-time
    // becomes day.month.year with a space before the time, the form the log uses.
    EXPECT_TRUE(logHas("Касса № 1. Чек из файла - ch_raise-after.txt найден в ФН: ФД № 4 от " +
                       shtrihStatus()["fiscalDocuments"]
                           .toArray()[3]
                           .toObject()["dateTime"]
                           .toString()
                           .replace('T', ' ')
                           .replace(QRegularExpression("^(\\d+)-(\\d+)-(\\d+)"), "\\3.\\2.\\1") +
                       ". Повторно не печатаем"));
    EXPECT_TRUE(
        logHas("Касса № 1. Чек из файла - ch_raise.txt не найден в ФН: документ не пробит"));
}

TEST_F(CheckJournal, AnUnsettledReceiptHoldsItsRegistrarUntilTheStorageAnswers) {
    // What a process killed right after the close leaves: the receipt signed, its entry open.
    drop("ch_a.txt", kReceipt);
    // The entry is opened by hand with the file's content hash and the storage's current document
    // number. The receipt is then signed straight through the driver, so the journal holds an open
    // entry for a receipt it never saw closed.
    journal::Entry e;
    e.kind = journal::kind::kCheckFile;
    e.key = "ch_a.txt";
    e.hash = journal::contentHash(kReceipt);
    e.registrar = 1;
    e.make = 1;
    e.fiscalStorage = shtrihStatus()["fiscalStorage"].toString();
    e.lastDocument = shtrihStatus()["documentNumber"].toInt();
    e.documentKind = 3;
    e.operationType = 1;
    e.total = Money::fromUnits(1810000);
    e.receiptNumber = 1;
    e.payload = checkFilePayload(kReceipt);
    ASSERT_TRUE(journal::open(ctx.sql(), e));
    auto& p = ctx.shtrih->props();
    p.comNumber = 1;
    ASSERT_EQ(ctx.shtrih->Connect(), 0);
    p.password = 30;
    // The two goods lines of kReceipt, 50,5 × 2 and 80 × 1, paid with 181 in the first sum.
    for (const auto& [price, qty] : {std::pair{"50,5", 2}, std::pair{"80", 1}}) {
        p.CheckType = 0;
        p.Quantity = Money::fromWhole(qty);
        p.Price = *fmt::parseMoney(price);
        ASSERT_EQ(ctx.shtrih->FNOperation(), 0);
    }
    p.Summ.fill(Money());
    p.Summ[0] = Money::fromWhole(181);
    ASSERT_EQ(ctx.shtrih->FNCloseCheckEx(), 0);
    ctx.shtrih->Disconnect();

    // The registrar cannot be reached: neither file may be answered 0 or printed; the one whose
    // receipt may be signed says so, the other that it was not printed.
    drop("ch_b.txt", QByteArray(kReceipt).replace("|17|", "|18|"));
    updatePos([](PosRecord& pos) { pos.COM_port = 7; });
    Scan_folder(ctx);
    const QByteArray unsettled = answer(-1, "Не удалось проверить в ФН, пробит ли чек");
    EXPECT_EQ(read("out/ch_a.log"), unsettled);
    EXPECT_EQ(read("out/ch_b.log"), answer(-1, "Ошибка пробития чека"));
    EXPECT_TRUE(inInput("ch_a.txt") && inInput("ch_b.txt"));
    EXPECT_EQ(fiscalReceipts(), 1);
    EXPECT_EQ(heads(), 0);

    // Once it answers, the open receipt is found and stored, and the other one printed.
    updatePos([](PosRecord& pos) { pos.COM_port = 1; });
    Scan_folder(ctx);
    EXPECT_EQ(read("out/ch_a.log"), answer(0, "Чек пробит успешно"));
    EXPECT_EQ(read("out/ch_b.log"), answer(0, "Чек пробит успешно"));
    EXPECT_FALSE(inInput("ch_a.txt") || inInput("ch_b.txt"));
    EXPECT_EQ(fiscalReceipts(), 2);
    // ch_a is settled from the storage as receipt 1 and ch_b printed as receipt 2.
    EXPECT_EQ(
        scalar(R"(SELECT GROUP_CONCAT("NumDoc" || ':' || "NumCheck") FROM "HeadCheck")").toString(),
        "17:1,18:2");
    EXPECT_EQ(liveEntries(), 0);
}

TEST_F(CheckJournal, ASignedReceiptWhoseRowsFailIsAnsweredPrintedAndStoredNextTime) {
    QSqlQuery q(ctx.sql());
    // The trigger aborts every HeadCheck insert, so the receipt is signed but its rows cannot be
    // stored.
    ASSERT_TRUE(q.exec(R"(CREATE TRIGGER "fail_head" BEFORE INSERT ON "HeadCheck"
                          BEGIN SELECT RAISE(ABORT, 'disk full'); END)"));
    drop("ch_1.txt", kReceipt);
    Scan_folder(ctx);
    EXPECT_EQ(read("out/ch_1.log"), answer(0, "Чек пробит успешно"));
    EXPECT_TRUE(
        logHas("Ошибка записи чека в базу данных. Чек будет записан при следующем опросе."));
    EXPECT_TRUE(inInput("ch_1.txt"));
    // Signed but unstored, the entry stays in printed state; the next scans answer it again
    // without printing.
    EXPECT_EQ(entryState(), "printed");
    EXPECT_EQ(fiscalReceipts(), 1);

    Scan_folder(ctx); // still failing: answered again, never printed again
    EXPECT_EQ(fiscalReceipts(), 1);
    EXPECT_EQ(read("out/ch_1.log"), answer(0, "Чек пробит успешно"));

    ASSERT_TRUE(q.exec(R"(DROP TRIGGER "fail_head")"));
    Scan_folder(ctx);
    EXPECT_EQ(fiscalReceipts(), 1);
    EXPECT_EQ(heads(), 1);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "goodsCheck")").toInt(), 2);
    EXPECT_FALSE(inInput("ch_1.txt"));
    EXPECT_EQ(entryState(), "archived");
}

TEST_F(CheckJournal, TheSameBasketTwiceUnderOneNameIsTwoSales) {
    for (int sale = 1; sale <= 2; ++sale) {
        // The first sale's file is archived before the second drop, so identical content under the
        // same name is a new sale, not a repeat.
        drop("ch_1.txt", kReceipt);
        Scan_folder(ctx);
        EXPECT_EQ(fiscalReceipts(), sale);
        EXPECT_EQ(heads(), sale);
        EXPECT_FALSE(inInput("ch_1.txt"));
        EXPECT_EQ(read("out/ch_1.log"), answer(0, "Чек пробит успешно"));
    }
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "printJournal" WHERE "state" = 'archived')").toInt(),
              2);
}

TEST_F(CheckJournal, AFileThatIsNotUtf8IsReadAsWindows1251) {
    const QString text = QString::fromUtf8(kReceipt).replace("Хлеб", "Хлеб «Бородинский»");
    // The cp1251 bytes of the Cyrillic text are not valid UTF-8, so the fallback is logged for the
    // first file alone.
    drop("ch_1.txt", cp1251::encode(text));
    drop("ch_2.txt", text.toUtf8());
    Scan_folder(ctx);
    EXPECT_TRUE(logHas("Файл - ch_1.txt не в кодировке UTF-8, читаем в кодировке Windows-1251"));
    EXPECT_FALSE(logHas("Файл - ch_2.txt не в кодировке UTF-8, читаем в кодировке Windows-1251"));
    EXPECT_EQ(tape().count("Код товара: 100; Хлеб «Бородинский»"), 2);
    EXPECT_EQ(
        scalar(R"(SELECT COUNT(*) FROM "goodsCheck" WHERE "Naim" = 'Хлеб «Бородинский»')").toInt(),
        2);
}

} // namespace
