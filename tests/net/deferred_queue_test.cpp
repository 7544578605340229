/*
 * Tests Run_queue, which takes receipts from HeadCheckOtloj and its goods and end tables and
 * prints each on the registrar its NumPos names. It then stores the receipt in HeadCheck,
 * goodsCheck and EndCheck, writes a cp1251 answer file and removes the receipt from the queue.
 * Each test inserts receipts through queue(), sets faults on the emulated registrars with
 * setShtrih or setAtol, and runs one or more passes. It then checks the log order, stored rows,
 * tape, answer bytes, queue tables and print journal. The fault tests check that, whatever fails,
 * a receipt ends printed exactly once, either by a later pass or from the fiscal storage.
 */
#include "common/cp1251.h"
#include "db/print_journal.h"
#include "db/transaction.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/emulator/shtrih_admin.h"
#include "net/deferred_queue.h"
#include "support/server_context_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QSqlQuery>

namespace {

// breadAndMilk queues this code with two trailing spaces. The tests expect it back without them in
// goodsCheck and in the answer, and expect only its first 31 characters on paper.
const QString kMarkingCode = "010460043993125621JgXJ5.TmQWd1d91EE0692JgXJ5.TmQWd1d";

// Bread and milk, the milk with a line discount of 10 and a marking code, paid in cash.
QueuedReceipt breadAndMilk() {
    QueuedReceipt r;
    QueuedHeadRow& h = r.head;
    h.NumPos = 1;
    h.NumDoc = "W-17";
    h.TypeCheck = 0;
    // The spaces around the address are stored as queued, but the log and the answer carry it
    // without them.
    h.EmailTelephone = " buyer@example.com ";
    h.eShop = false;
    h.DateCheck = QDate(2026, 3, 7);
    h.TimeCheck = QTime(9, 5, 3);
    // Left unset, typeTax is stored as 0 and cashier as the administrator's 30. Both are answered
    // as empty fields.
    h.typeTax = std::nullopt;
    h.cashier = std::nullopt;
    h.INN = "7700000000";
    h.Customer = "ООО Ромашка";
    h.webCheck = true;
    // Amounts are in units of which 10000 make one whole, as fromWhole(181) is stored as 1810000.
    // Bread 20000 × 505000 is answered as 2 × 50,5 = 101. Every item gets department 1, tax index
    // 4 and the signs 4 and 1.
    const auto goods = [](const char* code, const char* name, qint64 qty, qint64 price, qint64 disc,
                          qint64 sum, const QString& mark) {
        QueuedGoodsRow g;
        g.code = code;
        g.Naim = QString::fromUtf8(name);
        g.KolVo = Money::fromUnits(qty);
        g.Price = Money::fromUnits(price);
        g.Otdel = 1;
        g.Nalog = 4;
        g.Summa_disc = Money::fromUnits(disc);
        g.Summa = Money::fromUnits(sum);
        g.barcode = mark;
        g.PriznakSposobaRacheta = 4;
        g.PriznakPredmetaRacheta = 1;
        return g;
    };
    r.goods = {goods("100", "Хлеб", 20000, 505000, 0, 1010000, {}),
               goods("200", "Молоко", 10000, 800000, 100000, 800000, kMarkingCode + "  ")};
    // Cash Sum[0] carries the whole 181 = 101 + 80. Sum[1] is set to 0 so that the store keeps it
    // apart from the unset Sum[2..15]. The discount of 10 matches the milk's line discount.
    r.end.Sum[0] = Money::fromWhole(181);
    r.end.Sum[1] = Money::fromWhole(0);
    r.end.Summ_check = Money::fromWhole(181);
    r.end.Summ_discount = Money::fromWhole(10);
    return r;
}

class DeferredQueue : public ServerContextTest {
protected:
    // The shift is opened before every test, so each pass prints into an open shift.
    void SetUp() override {
        ServerContextTest::SetUp();
        openShift();
    }

    qint64 queue(const QueuedReceipt& r) {
        // The insert runs in its own transaction. A failure is recorded without stopping the test,
        // and 0 is returned in place of a queue number.
        Transaction t(ctx.sql());
        QString error;
        const auto nn = insertQueuedReceipt(ctx.sql(), r, &error);
        EXPECT_TRUE(nn && t.commit()) << error.toStdString();
        return nn.value_or(0);
    }
    int count(const char* table) const {
        // Only literal table names reach this string, so the quoted identifier needs no escaping.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table)))
            .toInt();
    }
    int queued() const { return count("HeadCheckOtloj"); }
    int heads() const { return count("HeadCheck"); }
    // Counts documents on the registrar behind shtrihStatus only; receipts on the second registrar
    // are counted by atolReceipts().
    int documents() const { return shtrihStatus()["documentNumber"].toInt(); }
    QString tape() const { return shtrih_emu::tapeText(registrarsDir(), 1); }
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        // A missing answer file yields a marker instead of empty bytes, so a byte comparison fails
        // with a readable difference.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The lines logged from `first` on, in order, each where it is expected after the other.
    bool inOrder(const QStringList& expected) const {
        // Each expected line is searched from just past the previous match, so order matters and a
        // line expected twice must be logged twice. The first miss fails the test and prints the
        // whole log.
        const QStringList lines = log.lines();
        qsizetype at = 0;
        for (const QString& line : expected) {
            at = lines.indexOf(line, at);
            if (at < 0) {
                ADD_FAILURE() << "missing or out of order: " << line.toStdString() << "\n"
                              << lines.join('\n').toStdString();
                return false;
            }
            ++at;
        }
        return true;
    }
};

TEST_F(DeferredQueue, AQueuedReceiptIsPrintedStoredAnsweredAndRemoved) {
    const qint64 nn = queue(breadAndMilk());
    const int before = documents();
    // One pass over a queue of one receipt must add exactly one document.
    Run_queue(ctx);

    EXPECT_EQ(documents(), before + 1);
    // Read after the pass, these are the numbers the registrar gave this receipt, and the stored
    // row and the answer name must match them.
    const int receipt = shtrihStatus()["receiptNumber"].toInt();
    const int shift = shtrihStatus()["shiftNumber"].toInt();
    EXPECT_TRUE(
        inOrder({"Пробиваем чек на кассе № 1", "Количество позиций в чеке - 2", " ",
                 "Нашли соотвествующую кассу - Штрих-М", "Установили кассу текущей - Штрих-М",
                 "Клиент: buyer@example.com", "Не указана ширина чековой ленты для текущей кассы.",
                 "№ чека - " + QString::number(receipt), "№ смены - " + QString::number(shift),
                 "7700000000", "ООО Ромашка", "Результат пробития - 0 - Ошибок нет",
                 "Чек из интернет сервиса, пробит успешно", "Отложенный чек пробит успешно."}));

    // Stored as printed.
    QSqlQuery head(ctx.sql());
    ASSERT_TRUE(head.exec(R"(SELECT "NumPos", "NumDoc", "TypeCheck", "EmailTelephone", "eShop",
                                    "NumCheck", "NumSession", "SummCheck", "typeTax", "cashier",
                                    "INN", "Customer", "nn" FROM "HeadCheck")") &&
                head.next());
    EXPECT_EQ(head.value(0).toInt(), 1);
    EXPECT_EQ(head.value(1).toString(), "W-17");
    EXPECT_EQ(head.value(2).toInt(), 0);
    EXPECT_EQ(head.value(3).toString(), " buyer@example.com ");
    EXPECT_EQ(head.value(4).toInt(), 0);
    EXPECT_EQ(head.value(5).toInt(), receipt);
    EXPECT_EQ(head.value(6).toInt(), shift);
    // 181 whole units × 10000 = 1810000.
    EXPECT_EQ(head.value(7).toLongLong(), 1810000);
    EXPECT_EQ(head.value(8).toInt(), 0);
    EXPECT_EQ(head.value(9).toInt(), 30); // the administrator's, as printed
    EXPECT_EQ(head.value(10).toString(), "7700000000");
    EXPECT_EQ(head.value(11).toString(), "ООО Ромашка");
    // The key of the stored head links its two goods rows and, at the end of the test, the closed
    // journal entry.
    const qint64 nnHead = head.value(12).toLongLong();
    EXPECT_EQ(
        scalar(QString(R"(SELECT COUNT(*) FROM "goodsCheck" WHERE "nn_head" = %1)").arg(nnHead))
            .toInt(),
        2);
    // Stored without the two trailing spaces it was queued with.
    EXPECT_EQ(scalar(R"(SELECT "barcode" FROM "goodsCheck" WHERE "code" = '200')").toString(),
              kMarkingCode);
    EXPECT_EQ(
        scalar(R"(SELECT "PriznakSposobaRacheta" FROM "goodsCheck" WHERE "code" = '200')").toInt(),
        4);
    EXPECT_EQ(scalar(R"(SELECT "Sum1" FROM "EndCheck")").toLongLong(), 1810000);
    EXPECT_EQ(scalar(R"(SELECT "Summ_discount" FROM "EndCheck")").toLongLong(), 100000);
    // The sums copied as queued: the one given as 0 stays 0, those not given stay empty.
    EXPECT_EQ(scalar(R"(SELECT "Sum2" FROM "EndCheck")"), QVariant(0));
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "EndCheck" WHERE "Sum3" IS NULL AND "Sum16" IS NULL)")
                  .toInt(),
              1);

    // On paper: the items, the discount line after its item, the summary before the close.
    const QString paper = tape();
    EXPECT_TRUE(paper.contains("Код товара: 200; Молоко"));
    // The tape carries the marking code cut after 31 characters.
    EXPECT_TRUE(paper.contains(kMarkingCode.left(31)));
    EXPECT_FALSE(paper.contains(kMarkingCode.left(32)));
    EXPECT_TRUE(paper.contains("Итого скидка: 10"));
    // 191 = the total of 181 + the discount of 10.
    EXPECT_TRUE(paper.contains("Сумма без скидки: 191"));
    EXPECT_TRUE(paper.contains(QString(36, '=')));

    // The answer, byte for byte.
    const QString name = QString("web/%1_%2.chk").arg(receipt).arg(shift);
    // The expected text is written in UTF-8 and encoded to cp1251, and both sides are decoded for
    // comparison, so a wrong byte shows as a readable difference. A goods line is code, name,
    // quantity, price with a decimal comma, department, discount, sum, tax index and marking code.
    // The last line is 2 + 14 empty + 2 = 18 fields: the sixteen payment sums, then the total and
    // the discount.
    const QByteArray expected = cp1251::encodeLines(
        {QString("%1|1|W-17|0|buyer@example.com|0|%2|07.03.2026|09:05:03|181|%3|||0|7700000000|"
                 "ООО Ромашка")
             .arg(nn)
             .arg(receipt)
             .arg(shift),
         "100|Хлеб|2|50,5|1|0|101|4|", "200|Молоко|1|80|1|10|80|4|" + kMarkingCode,
         (QStringList{"181", "0"} + QStringList(14, "") + QStringList{"181", "10"}).join('|')});
    EXPECT_EQ(cp1251::decode(read(name)).toStdString(), cp1251::decode(expected).toStdString());

    EXPECT_EQ(queued(), 0);
    // The goods, end and attempt rows of the queue go with the head row.
    EXPECT_EQ(count("goodsCheckOtloj") + count("EndCheckOtloj") + count("queueAttempts"), 0);
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty()) << "the entry ends with its queue rows";
    // The journal entry is closed but kept, and it points at the stored head.
    EXPECT_EQ(scalar(R"(SELECT "nn_head" FROM "printJournal")").toLongLong(), nnHead);
}

TEST_F(DeferredQueue, AnEmptyQueueDoesNothing) {
    Run_queue(ctx);
    // With nothing queued, a pass writes not even a heading line.
    EXPECT_EQ(log.lineCount(), 0);
}

TEST_F(DeferredQueue, AReceiptThatFailsStaysQueuedAndItsAttemptsAreCounted) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QStringList lines;
        int numPos = 1;
    };
    // numPos defaults to 1; only the first case sends the receipt to a registrar number that does
    // not exist.
    const Case cases[] = {
        {"no such registrar",
         [] {},
         {"Не нашли соотвествующую кассу - №9", "Отложенный чек не пробит."},
         9},
        {"unknown make",
         [&] { updatePos([](PosRecord& p) { p.type_pos = 0; }); },
         {"Неизвестный производитель кассы - 0. Чек не пробит - касса №1"}},
        {"printer stuck",
         [&] { setShtrih("paper", "active-out"); },
         {"Касса № 1. ФР не завершил печать документа, режим - 2"}},
        {"receipt number not answered",
         [&] {
             // Set twice, matching the two passes below that must each log the failure.
             setShtrih("fail-after", "FNGetCurrentSessionParams");
             setShtrih("fail-after", "FNGetCurrentSessionParams");
         },
         {"Касса № 1. Номер чека не получен - Нет связи с ФР - -1 Нет связи. Чек не пробит"}},
    };
    for (const Case& c : cases) {
        // Each case logs into a fresh file, which lets the counts of exactly 2 below hold per
        // case.
        log.saveTo(path("scratch.log"));
        c.arrange();
        QueuedReceipt r = breadAndMilk();
        r.head.NumPos = c.numPos;
        const qint64 nn = queue(r);
        const int before = documents();
        // Two passes, so the attempt counter must read 2.
        Run_queue(ctx);
        Run_queue(ctx);
        for (const QString& line : c.lines) {
            EXPECT_EQ(logCount(line), 2) << c.name << ": " << line.toStdString() << "\n"
                                         << log.lines().join('\n').toStdString();
        }
        EXPECT_EQ(logCount("Отложенный чек не пробит."), 2) << c.name;
        EXPECT_TRUE(
            logHas(QString("Отложенный чек №%1 остаётся в очереди, попыток печати - 2").arg(nn)))
            << c.name;
        // A failed receipt stays queued whole: nothing stored, no document on the registrar, no
        // live journal entry.
        EXPECT_EQ(queued(), 1) << c.name;
        EXPECT_EQ(heads(), 0) << c.name;
        EXPECT_EQ(documents(), before) << c.name;
        EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty()) << c.name;
        QString error;
        // The receipt is removed and the registrar's make, paper and faults are restored, so the
        // next case starts from a working setup.
        ASSERT_TRUE(deleteQueuedReceipt(ctx.sql(), nn, &error));
        updatePos([](PosRecord& p) { p.type_pos = 1; });
        setShtrih("paper", "in");
        setShtrih("clear-faults", "");
    }
}

TEST_F(DeferredQueue, ARefusedReceiptIsCancelledAndPrintedOnTheNextPass) {
    queue(breadAndMilk());
    // Only the next close answers 69; the second pass below prints the same receipt normally.
    setShtrih("next-close-result", "69");
    Run_queue(ctx);
    // The Latin C is the registrar's own text.
    EXPECT_TRUE(logHas("Результат пробития - 69 - Cумма всех типов оплаты меньше итога чека"));
    EXPECT_TRUE(logHas("Отложенный чек не пробит."));
    EXPECT_EQ(shtrihStatus()["mode"].toInt(), 2) << "the refused receipt is not left open";
    EXPECT_EQ(queued(), 1);
    EXPECT_EQ(heads(), 0);
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
    Run_queue(ctx);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(heads(), 1);
}

TEST_F(DeferredQueue, ADriverFaultInOneReceiptIsLoggedAndThePassGoesOn) {
    const qint64 first = queue(breadAndMilk());
    queue(breadAndMilk());
    // One fault for one operation: the first receipt raises and stays queued with one attempt, and
    // the pass does not stop.
    setShtrih("raise", "FNOperation");
    EXPECT_NO_THROW(Run_queue(ctx));
    EXPECT_TRUE(
        logHas(QString("Отложенный чек №%1 остаётся в очереди, попыток печати - 1").arg(first)));
    EXPECT_EQ(heads(), 1) << "the second receipt was printed in the same pass";
    Run_queue(ctx);
    EXPECT_EQ(heads(), 2);
    EXPECT_EQ(queued(), 0);
}

TEST_F(DeferredQueue, OriginsAndTypes) {
    // A blank answer folder for web receipts: the test expects no answer under web/, while the
    // mobile receipt is still answered under mobile/.
    updateSettings([](SettingsRecord& s) { s.CatWeb = "  "; });
    QueuedReceipt web = breadAndMilk();
    web.head.TypeCheck = 2; // a sale return, paid out of the drawer
    // Cash in the drawer lets the return be paid out.
    setShtrih("cash-in-drawer", "1000");
    queue(web);
    QueuedReceipt mobile = breadAndMilk();
    mobile.head.webCheck = false;
    mobile.head.mobileCheck = true;
    mobile.head.cashier = 30;
    queue(mobile);
    Run_queue(ctx);
    EXPECT_EQ(queued(), 0) << log.lines().join('\n').toStdString();
    // The first stored head by key is the web receipt, stored as a return.
    EXPECT_EQ(scalar(R"(SELECT "TypeCheck" FROM "HeadCheck" ORDER BY "nn" LIMIT 1)").toInt(), 2);
    EXPECT_TRUE(QDir(path("web")).entryList(QDir::Files).isEmpty());
    // After the pass these are the last receipt's numbers, and they name the mobile answer, so the
    // pass prints in the order of the queue.
    const int receipt = shtrihStatus()["receiptNumber"].toInt();
    const int shift = shtrihStatus()["shiftNumber"].toInt();
    EXPECT_EQ(QDir(path("mobile")).entryList(QDir::Files),
              QStringList{QString("%1_%2.chk").arg(receipt).arg(shift)});
    EXPECT_TRUE(logHas("Кассир - не найден в списке кассиров"));
}

TEST_F(DeferredQueue, AnOnlineShopReceiptSwitchesThePrinterOff) {
    QueuedReceipt r = breadAndMilk();
    r.head.eShop = true;
    queue(r);
    Run_queue(ctx);
    // The emulator's status holds the settings table 17 as rows of fields keyed by a number and a
    // name.
    const QJsonArray rows = shtrihStatus()["tables"].toObject()["17"].toObject()["rows"].toArray();
    ASSERT_FALSE(rows.isEmpty());
    const QJsonObject row = rows[0].toObject();
    bool paperless = false;
    for (auto it = row.begin(); it != row.end(); ++it) {
        // The receipt passes if field 7 of the first row reads 1, found by the key prefix.
        paperless |= it.key().startsWith("7 ") && it.value().toInt() == 1;
    }
    EXPECT_TRUE(paperless);
}

TEST_F(DeferredQueue, AnAnswerThatCannotBeWrittenStillEndsTheReceipt) {
    // The answer folder is set below db.sqlite in the test folder, where the test expects the
    // write to fail.
    updateSettings([&](SettingsRecord& s) { s.CatWeb = path("db.sqlite/web/"); });
    queue(breadAndMilk());
    Run_queue(ctx);
    EXPECT_TRUE(logHas("Невозможно записать файл с результатом пробития чека."));
    // A failed answer does not keep the receipt in the queue.
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(heads(), 1);
}

TEST_F(DeferredQueue, AReceiptSignedButNotStoredIsStoredLaterNeverPrintedAgain) {
    const qint64 nn = queue(breadAndMilk());
    // Every insert into HeadCheck aborts, so the receipt is signed but cannot be stored.
    QSqlQuery(ctx.sql()).exec(R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "HeadCheck"
                                 BEGIN SELECT RAISE(ABORT, 'disk full'); END)");
    const int before = documents();
    Run_queue(ctx);
    EXPECT_EQ(documents(), before + 1);
    EXPECT_TRUE(logHas("Ошибка записи чека в базу данных. Чек будет записан при следующем "
                       "опросе."));
    EXPECT_EQ(queued(), 1);
    // The journal entry stays live, recording a signed receipt not yet stored.
    EXPECT_EQ(journal::liveEntries(ctx.sql()).size(), 1u);

    // With the journal showing it signed, the receipt is not sent to the registrar, and this is
    // the first counted attempt.
    Run_queue(ctx); // the disk still fails
    EXPECT_TRUE(logHas(
        QString("Отложенный чек №%1 уже пробит (№ чека - 1), повторно не печатаем").arg(nn)));
    EXPECT_EQ(queued(), 1);
    EXPECT_TRUE(
        logHas(QString("Отложенный чек №%1 остаётся в очереди, попыток печати - 1").arg(nn)));

    QSqlQuery(ctx.sql()).exec(R"(DROP TRIGGER "refuse")");
    Run_queue(ctx);
    EXPECT_EQ(documents(), before + 1) << "printed once";
    EXPECT_EQ(tape().count("Код товара: 100; Хлеб"), 1);
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(heads(), 1);
    // Number 1, as the first receipt of the shift opened in SetUp, taken from the registrar and
    // not from a second print.
    EXPECT_EQ(scalar(R"(SELECT "NumCheck" FROM "HeadCheck")").toInt(), 1);
    const int shift = shtrihStatus()["shiftNumber"].toInt();
    EXPECT_TRUE(QFile::exists(path(QString("web/1_%1.chk").arg(shift))));
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

TEST_F(DeferredQueue, AFailedCloseIsSettledByTheFiscalStorage) {
    struct Case {
        const char* key;
        const char* value;
        bool signedIt; // what the registrar did before it failed
    };
    // Each case queues one receipt and breaks its close in a different way. signedIt also gives
    // the number of documents that pass adds.
    const Case cases[] = {
        {"raise", "FNCloseCheckEx", false},      // lost before the device acted
        {"raise-after", "FNCloseCheckEx", true}, // signed, then the link dropped
        {"fail-after", "FNCloseCheckEx", true},  // signed, then no answer
    };
    int receipts = documents();
    for (const Case& c : cases) {
        queue(breadAndMilk());
        setShtrih(c.key, c.value);
        Run_queue(ctx);
        // A signed receipt adds its document in the first pass and none in the second; an unsigned
        // one does the reverse, so each adds exactly one.
        receipts += c.signedIt ? 1 : 0;
        EXPECT_EQ(documents(), receipts) << c.key;
        EXPECT_EQ(queued(), c.signedIt ? 0 : 1) << c.key << ": a signed one is finished at once";
        EXPECT_EQ(shtrihStatus()["mode"].toInt(), 2) << c.key << ": nothing left open";
        EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty()) << c.key;
        Run_queue(ctx); // prints what was not signed, once
        receipts += c.signedIt ? 0 : 1;
        EXPECT_EQ(documents(), receipts) << c.key;
        EXPECT_EQ(queued(), 0) << c.key;
    }
    // All three receipts end stored once.
    EXPECT_EQ(heads(), 3);
}

TEST_F(DeferredQueue, AnEntryLeftOpenByACrashIsSettledBeforeTheReceiptIsTouched) {
    // A receipt signed, then the process died before anything was stored: an open entry and
    // the queue row. The next pass looks it up in the fiscal storage and finishes it.
    const qint64 nn = queue(breadAndMilk());
    setShtrih("raise-after", "FNCloseCheckEx");
    // Any update of the journal aborts, so the first pass leaves the entry open as a crash would.
    QSqlQuery(ctx.sql()).exec(R"(CREATE TRIGGER "refuse" BEFORE UPDATE ON "printJournal"
                                 BEGIN SELECT RAISE(ABORT, 'died'); END)");
    Run_queue(ctx);
    QSqlQuery(ctx.sql()).exec(R"(DROP TRIGGER "refuse")");
    // The count includes the receipt signed in the first pass, so the second pass must not add to
    // it.
    const int receipts = documents();
    ASSERT_EQ(journal::liveEntries(ctx.sql()).size(), 1u);
    ASSERT_TRUE(journal::liveEntries(ctx.sql()).front().isOpen());
    ASSERT_EQ(queued(), 1);

    Run_queue(ctx);
    EXPECT_EQ(documents(), receipts) << "never printed again";
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(heads(), 1);
    EXPECT_TRUE(logHas("Отложенный чек пробит успешно."));
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
    // nn is kept for its insert and not read again.
    Q_UNUSED(nn);
}

class AtolQueue : public DeferredQueue {
protected:
    void SetUp() override {
        DeferredQueue::SetUp();
        // Adds the second registrar on top of the base fixture's shift and queue helpers.
        addAtolRegistrar();
    }
    // Bread at VAT 20 %, milk at VAT 10 % with its discount, no marking code; cashier 5, the
    // simplified tax system.
    static QueuedReceipt atolReceipt() {
        QueuedReceipt r = breadAndMilk();
        // NumPos 2 sends the receipt to the added registrar.
        r.head.NumPos = 2;
        r.head.cashier = 5;
        r.head.typeTax = 2;
        r.goods[0].Nalog = 1;
        r.goods[1].Nalog = 2;
        // The marking code is cleared, as the added registrar refuses one, as a later test checks.
        r.goods[1].barcode.clear();
        return r;
    }
    QString chkName() const {
        // Built from the added registrar's numbers after a pass, so it names the answer of its
        // last receipt.
        return QString("web/%1_%2.chk")
            .arg(atol()["receiptNumber"].toInt())
            .arg(atol()["shiftNumber"].toInt());
    }
};

TEST_F(AtolQueue, AQueuedReceiptPrintsOnItsAtolRegistrarAndIsAnsweredAsOnShtrihM) {
    const qint64 nn = queue(atolReceipt());
    const int shtrihDocuments = documents();
    Run_queue(ctx);

    EXPECT_TRUE(inOrder(
        {"Пробиваем чек на кассе № 2", "Количество позиций в чеке - 2", "Кассир - №2 Иванова А.А.",
         "Нашли соотвествующую кассу - Атол", "Установили кассу текущей - Атол",
         "buyer@example.com", "7700000000", "ООО Ромашка", "Клиент: buyer@example.com",
         "Чек из интернет сервиса, пробит успешно", "Отложенный чек пробит успешно."}));
    // One receipt on the added registrar and no new document on the other.
    EXPECT_EQ(atolReceipts(), 1);
    EXPECT_EQ(documents(), shtrihDocuments) << "nothing on the Shtrih-M registrar";
    const QString tape = atolTape();
    for (const char* expected : {"ПРИХОД",
                                 "1. Хлеб",
                                 "2 x 50,5",
                                 "НДС 20%",
                                 "Код товара 100",
                                 "2. Молоко",
                                 "НДС 10%",
                                 "В т.ч. скидка",
                                 "Признак способа расчёта 4",
                                 "Признак предмета расчёта 1",
                                 "Иванова А.А.",
                                 "770000000001",
                                 "=181",
                                 "НАЛИЧНЫМИ",
                                 "СНО",
                                 "buyer@example.com",
                                 "ИНН покупателя",
                                 "7700000000",
                                 "Наименование покупателя",
                                 "ООО Ромашка"}) {
        EXPECT_TRUE(tape.contains(QString::fromUtf8(expected))) << expected;
    }

    // Stored with the registrar's numbers, as a queued Shtrih-M receipt is.
    const int receipt = atol()["receiptNumber"].toInt();
    const int shift = atol()["shiftNumber"].toInt();
    QSqlQuery head(ctx.sql());
    ASSERT_TRUE(head.exec(R"(SELECT "NumPos", "NumDoc", "NumCheck", "NumSession", "SummCheck",
                                    "typeTax", "cashier", "INN", "Customer" FROM "HeadCheck")") &&
                head.next());
    EXPECT_EQ(head.value(0).toInt(), 2);
    EXPECT_EQ(head.value(1).toString(), "W-17");
    EXPECT_EQ(head.value(2).toInt(), receipt);
    EXPECT_EQ(head.value(3).toInt(), shift);
    EXPECT_EQ(head.value(4).toLongLong(), 1810000);
    // typeTax 2 and cashier 5 are stored as queued, not replaced by defaults as in the first test.
    EXPECT_EQ(head.value(5).toInt(), 2);
    EXPECT_EQ(head.value(6).toInt(), 5);
    EXPECT_EQ(head.value(7).toString(), "7700000000");
    EXPECT_EQ(head.value(8).toString(), "ООО Ромашка");
    // The tax indexes are stored as queued: 1 for bread, 2 for milk.
    EXPECT_EQ(scalar(R"(SELECT GROUP_CONCAT("Nalog") FROM "goodsCheck")").toString(), "1,2");
    EXPECT_EQ(scalar(R"(SELECT "Summ_check" FROM "EndCheck")").toLongLong(), 1810000);

    // The answer, byte for byte, as for a Shtrih-M registrar.
    const QByteArray expected = cp1251::encodeLines(
        {QString("%1|2|W-17|0|buyer@example.com|0|%2|07.03.2026|09:05:03|181|%3|2|5|0|7700000000|"
                 "ООО Ромашка")
             .arg(nn)
             .arg(receipt)
             .arg(shift),
         "100|Хлеб|2|50,5|1|0|101|1|", "200|Молоко|1|80|1|10|80|2|",
         (QStringList{"181", "0"} + QStringList(14, "") + QStringList{"181", "10"}).join('|')});
    EXPECT_EQ(cp1251::decode(read(chkName())).toStdString(),
              cp1251::decode(expected).toStdString());

    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(count("goodsCheckOtloj") + count("EndCheckOtloj") + count("queueAttempts"), 0);
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
    // The journal records the make of the registrar that printed it, 2 here.
    EXPECT_EQ(scalar(R"(SELECT "type_pos" FROM "printJournal")").toInt(), 2);
}

// A sender that stopped a goods record after its line total: the values left out print as
// none (an ATOL registrar takes an item without its signs), are stored as 0 with the printed
// receipt, and are answered as they were queued, empty.
TEST_F(AtolQueue, ValuesLeftOutPrintAsNoneAndAreAnsweredEmpty) {
    QueuedReceipt r = atolReceipt();
    QueuedGoodsRow& bread = r.goods[0];
    bread.PriznakSposobaRacheta.reset();
    bread.PriznakPredmetaRacheta.reset();
    QueuedGoodsRow& milk = r.goods[1];
    milk.Otdel.reset();
    milk.Nalog.reset();
    milk.Summa_disc.reset();
    milk.Summa.reset();
    milk.PriznakSposobaRacheta.reset();
    milk.PriznakPredmetaRacheta.reset();
    // An empty Money leaves the discount out of the end record too.
    r.end.Summ_discount = Money();
    queue(r);
    Run_queue(ctx);
    ASSERT_EQ(atolReceipts(), 1) << log.lines().join('\n').toStdString();
    // In SQLite a NULL operand makes the whole || result NULL, so "0|0|0" also shows that none of
    // the three was stored as NULL.
    EXPECT_EQ(scalar(R"(SELECT "Otdel" || '|' || "Summa" || '|' || "PriznakSposobaRacheta"
                        FROM "goodsCheck" WHERE "code" = '200')")
                  .toString(),
              "0|0|0");
    const QStringList lines = cp1251::decode(read(chkName())).split("\r\n");
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], "100|Хлеб|2|50,5|1|0|101|1|");
    EXPECT_EQ(lines[2], "200|Молоко|1|80|||||");
}

TEST_F(AtolQueue, AnOnlineShopReceiptGoesOutElectronically) {
    QueuedReceipt r = atolReceipt();
    r.head.eShop = true;
    queue(r);
    Run_queue(ctx);
    EXPECT_EQ(atolReceipts(), 1);
    // The item names never reach the tape, as the receipt is sent without paper.
    EXPECT_FALSE(atolTape().contains("Молоко")) << "no paper";
    EXPECT_EQ(queued(), 0);
}

// What an ATOL registrar cannot take is refused before it is touched, and stays queued.
TEST_F(AtolQueue, WhatTheAtolPrintCannotTakeStaysQueuedAndTouchesNoRegistrar) {
    struct Case {
        const char* name;
        std::function<void(QueuedReceipt&)> change;
        const char* line;
    };
    // Each case breaks one rule of the added registrar on an otherwise valid receipt. The payment
    // case moves 5 whole units out of the 181 cash into Sum[10], so the total stays 176 + 5 = 181
    // and only the payment kind is wrong.
    const Case cases[] = {
        {"VAT index without an ATOL rate", [](QueuedReceipt& r) { r.goods[0].Nalog = 7; },
         "Ошибка формата чека. Товар 1: ставка НДС 7 - нет такой ставки на кассах Атол"},
        {"marking code", [](QueuedReceipt& r) { r.goods[1].barcode = kMarkingCode; },
         "Ошибка формата чека. Товар 2: код маркировки на кассы Атол не передаётся"},
        {"payment kind 11",
         [](QueuedReceipt& r) {
             r.end.Sum[0] = Money::fromWhole(176);
             r.end.Sum[10] = Money::fromUnits(50000);
         },
         "Ошибка формата чека. Оплата видом 11 (5) на кассах Атол не принимается"},
    };
    for (const Case& c : cases) {
        QueuedReceipt r = atolReceipt();
        c.change(r);
        const qint64 nn = queue(r);
        // Only lines logged by this pass are checked, so earlier cases cannot satisfy them.
        const int before = log.lineCount();
        Run_queue(ctx);
        const QStringList lines = log.lines().mid(before);
        EXPECT_TRUE(lines.contains(QString::fromUtf8(c.line))) << c.name << "\n"
                                                               << lines.join('\n').toStdString();
        // The check runs before any registrar is chosen.
        EXPECT_FALSE(lines.contains("Нашли соотвествующую кассу - Атол")) << c.name;
        EXPECT_TRUE(lines.contains("Отложенный чек не пробит.")) << c.name;
        EXPECT_EQ(queued(), 1) << c.name;
        QString error;
        ASSERT_TRUE(deleteQueuedReceipt(ctx.sql(), nn, &error));
    }
    // No case reached the registrar, so it holds no fiscal documents at all.
    EXPECT_EQ(atol()["fiscalDocuments"].toArray().size(), 0) << "the registrar never opened";
    EXPECT_EQ(heads(), 0);
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

// The close goes wrong in the ways the field knows: the fiscal storage decides, and every
// queued receipt ends printed exactly once, answered and out of the queue.
TEST_F(AtolQueue, WhateverHappensAtTheCloseTheStorageDecides) {
    struct Case {
        const char* key;
        const char* value;
        bool signedAtOnce;
    };
    // close-fails leaves the receipt unclosed; raise drops the link before the device acts;
    // raise-after and fail-after sign first and then fail, so those two finish in the first pass.
    const Case cases[] = {
        {"close-fails", "1", false}, // the registrar does not close it: cancelled
        {"raise", "closeReceipt", false},
        {"raise-after", "closeReceipt", true},
        {"fail-after", "closeReceipt", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        QueuedReceipt r = atolReceipt();
        // A price of its own: the storage tells the receipts apart by their totals.
        ++n;
        // For n = 1 milk costs 81 and cash is 182, so the totals 101 + 81 = 182 agree and differ
        // from every other case's total.
        r.goods[1].Price = Money::fromWhole(80 + n);
        r.end.Sum[0] = Money::fromWhole(181 + n);
        queue(r);
        setAtol(c.key, c.value);
        const int before = atolReceipts();
        Run_queue(ctx);
        // Faults are cleared after the first pass, so the second pass runs on a working registrar.
        setAtol("clear-faults");
        setAtol("close-fails", "0");
        EXPECT_EQ(atolReceipts(), before + (c.signedAtOnce ? 1 : 0)) << c.key;
        EXPECT_EQ(queued(), c.signedAtOnce ? 0 : 1) << c.key;
        EXPECT_EQ(atol()["openReceipt"].toObject(), QJsonObject()) << c.key << ": none left open";
        Run_queue(ctx);
        EXPECT_EQ(atolReceipts(), before + 1) << c.key << ": printed exactly once";
        EXPECT_EQ(queued(), 0) << c.key;
        // Each case stores exactly one head, so after case n there are n.
        EXPECT_EQ(heads(), n) << c.key;
        EXPECT_TRUE(QFile::exists(path(chkName()))) << c.key;
    }
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

TEST_F(AtolQueue, AnEntryLeftOpenByACrashIsFinishedFromTheQueueRows) {
    // Signed, then the process died before the journal learnt it: an open entry, the queue row.
    queue(atolReceipt());
    // The close signs and then the link drops, while the journal trigger below keeps the entry
    // from being updated.
    setAtol("raise-after", "closeReceipt");
    QSqlQuery(ctx.sql()).exec(R"(CREATE TRIGGER "refuse" BEFORE UPDATE ON "printJournal"
                                 BEGIN SELECT RAISE(ABORT, 'died'); END)");
    Run_queue(ctx);
    QSqlQuery(ctx.sql()).exec(R"(DROP TRIGGER "refuse")");
    setAtol("clear-faults");
    ASSERT_EQ(atolReceipts(), 1);
    ASSERT_EQ(journal::liveEntries(ctx.sql()).size(), 1u);
    ASSERT_TRUE(journal::liveEntries(ctx.sql()).front().isOpen());
    ASSERT_EQ(queued(), 1);

    Run_queue(ctx);
    EXPECT_EQ(atolReceipts(), 1) << "never printed again";
    EXPECT_EQ(queued(), 0);
    EXPECT_EQ(heads(), 1);
    // The stored number comes from the registrar's own receipt number, as read back after the
    // crash.
    EXPECT_EQ(scalar(R"(SELECT "NumCheck" FROM "HeadCheck")").toInt(),
              atol()["receiptNumber"].toInt());
    EXPECT_TRUE(QFile::exists(path(chkName())));
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

} // namespace
