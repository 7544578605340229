/*
 * Feeds receipt files through Scan_folder to an emulated ATOL registrar (registrar 2). Each test
 * then checks the answer written to out/, the device's state and tape, the HeadCheck, goodsCheck
 * and EndCheck rows, and the print journal. The AtolCheckFiles fixture adds the registrar in
 * SetUp. scan() drops one file, runs one scan and reads its answer, while markLog() followed by
 * logged() limits log checks to the lines written after the mark. Faults are switched on in the
 * emulator with setAtol before a scan and cleared after it. A file that fails stays in the input
 * folder, so a later scan can print it.
 */
#include "check_files_fixture.h"
#include "exchange/print_check_atol.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/registrar_connection.h"

namespace {

// Registrar 2 is an emulated ATOL device on the loopback address.
const char* const kAtolReceipt = "head|2|17|0|buyer@example.com|1|5|||\r\n"
                                 "goods|100 |Хлеб |2|50,5|1|2000|0|0|0|0|101||4|1\r\n"
                                 "goods|200|Молоко|1|80|1|1000|0|12000|7|10|80||4|1\r\n"
                                 "goods|300|Соль|1|19,5|2|0|0|0|0|0|19,5|||4\r\n"
                                 "end|0|100|100|0|0|0|0|0|0|0|0,5|0|0|0|0|0|0|2\r\n";

// Fixture for receipt files addressed to the ATOL registrar, built on CheckFiles.
class AtolCheckFiles : public CheckFiles {
protected:
    void SetUp() override {
        CheckFiles::SetUp();
        // The base setup runs first, so the registrar is added to a database that already exists.
        addAtolRegistrar();
    }
    // One scan with the file; its answer.
    QByteArray scan(const QString& name, const QByteArray& content) {
        drop(name, content);
        Scan_folder(ctx);
        // chopped(4) strips ".txt", so ch_1.txt is answered in out/ch_1.log.
        return read("out/" + name.chopped(4) + ".log");
    }
    // printed() is the answer code 0 with its message; failed() is -1.
    QByteArray printed() const { return answer(0, "Чек пробит успешно"); }
    // From now on, logged() looks at the lines logged after this point only.
    void markLog() { m_mark = log.lineCount(); }
    bool logged(const QString& line) const { return log.lines().mid(m_mark).contains(line); }
    // The index into the log lines; 0 means every line is looked at.
    int m_mark = 0;
    QByteArray failed() const { return answer(-1, "Ошибка пробития чека"); }
};

TEST_F(AtolCheckFiles, AReceiptFilePrintsOnAnAtolRegistrarAndIsStored) {
    // The file leaves the input folder and moves into archive/.
    EXPECT_EQ(scan("ch_1.txt", kAtolReceipt), printed());
    EXPECT_FALSE(inInput("ch_1.txt"));
    EXPECT_TRUE(QFile::exists(path("archive/ch_1.txt")));
    EXPECT_TRUE(logHas("Нашли соотвествующую кассу - Атол"));
    EXPECT_TRUE(logHas("Установили кассу текущей - Атол"));
    EXPECT_TRUE(logHas("Клиент: buyer@example.com"));

    // On the device: the shift it opened, then the receipt with every line and payment.
    const QJsonObject s = atol();
    // The shift opened before the receipt, so both counters start at 1.
    EXPECT_EQ(s["shiftNumber"].toInt(), 1);
    EXPECT_EQ(s["receiptNumber"].toInt(), 1);
    EXPECT_EQ(atolReceipts(), 1);
    const QString tape = atolTape();
    for (const char* expected : {"ПРИХОД",
                                 "1. Хлеб",
                                 "2 x 50,5",
                                 "НДС 20%",
                                 "Код товара 100 ",
                                 "2. Молоко",
                                 "НДС 10%",
                                 "В т.ч. скидка",
                                 "3. Соль",
                                 "НДС 0%   Отдел 2",
                                 "Признак предмета расчёта 4",
                                 "Признак способа расчёта 4",
                                 "Иванова А.А.",
                                 "770000000001",
                                 "ИНН кассира",
                                 "ИТОГ",
                                 "=200,5",
                                 "НАЛИЧНЫМИ",
                                 "БЕЗНАЛИЧНЫМИ",
                                 "ОПЛАТА ВИДА 10",
                                 "СНО",
                                 "buyer@example.com"}) {
        EXPECT_TRUE(tape.contains(QString::fromUtf8(expected))) << expected;
    }
    EXPECT_FALSE(tape.contains("ПРЕДВАРИТЕЛЬНАЯ")) << "zero payments are registered, not paid";

    // The rows: the registrar's numbers, the ATOL layout's fields.
    QSqlQuery head(ctx.sql());
    ASSERT_TRUE(head.exec(R"(SELECT "NumPos", "TypeCheck", "EmailTelephone", "eShop", "NumCheck",
        "NumSession", "SummCheck", "typeTax", "cashier", "NumDoc", "INN", "Customer", "nn"
        FROM "HeadCheck")") &&
                head.next());
    EXPECT_EQ(head.value(0).toInt(), 2);
    EXPECT_EQ(head.value(1).toInt(), 0);
    EXPECT_EQ(head.value(2).toString(), "buyer@example.com");
    EXPECT_EQ(head.value(3).toInt(), 1);
    EXPECT_EQ(head.value(4).toInt(), 1);
    EXPECT_EQ(head.value(5).toInt(), 1);
    EXPECT_EQ(head.value(6).toLongLong(), 2005000) << "2 × 50,5 + 80 + 19,5";
    // typeTax 2 comes from the end line's last field, and the cashier 5 from the head.
    EXPECT_EQ(head.value(7).toInt(), 2);
    EXPECT_EQ(head.value(8).toInt(), 5);
    EXPECT_EQ(head.value(9).toString(), "");
    EXPECT_EQ(head.value(10).toString(), "");
    EXPECT_EQ(head.value(11).toString(), "");
    QSqlQuery goods(ctx.sql());
    ASSERT_TRUE(goods.exec(R"(SELECT "code", "Naim", "Nalog", "barcode", "Summa_disc", "Summa"
        FROM "goodsCheck" ORDER BY "nn")"));
    // The bread's code "100 " is stored trimmed. The milk's discount of 10 becomes 100000, and the
    // line sums are ×10000: 101 becomes 1010000.
    const QStringList expectedGoods = {"100|Хлеб|2000|0|0|1010000", "200|Молоко|7|7|100000|800000",
                                       "300|Соль||0|0|195000"};
    QStringList goodsRows;
    while (goods.next()) {
        goodsRows << QStringList{goods.value(0).toString(), goods.value(1).toString(),
                                 goods.value(2).toString(), goods.value(3).toString(),
                                 goods.value(4).toString(), goods.value(5).toString()}
                         .join('|');
    }
    EXPECT_EQ(goodsRows, expectedGoods);
    QSqlQuery end(ctx.sql());
    ASSERT_TRUE(end.exec(R"(SELECT "Sum1", "Sum2", "Sum10", "Sum11", "Sum12", "Sum16",
        "Summ_check", "Summ_discount" FROM "EndCheck")") &&
                end.next());
    // The two payments of 100 are stored as 1000000 each, and the 0,5 of kind 10 as 5000.
    EXPECT_EQ(end.value(0).toLongLong(), 1000000);
    EXPECT_EQ(end.value(1).toLongLong(), 1000000);
    EXPECT_EQ(end.value(2).toLongLong(), 5000);
    for (int i = 3; i <= 5; ++i) {
        EXPECT_EQ(end.value(i).toLongLong(), 0) << i;
    }
    EXPECT_EQ(end.value(6).toLongLong(), 2005000) << "the lines' own sums";
    EXPECT_EQ(end.value(7).toLongLong(), 100000);

    // The journal names the fiscal document.
    const auto entries = journal::liveEntries(ctx.sql());
    // A successful print leaves no live journal entry. The journal names document 2, since the
    // shift opening came first.
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(scalar(R"(SELECT "documentNumber" FROM "printJournal")").toInt(), 2);
}

TEST_F(AtolCheckFiles, HeaderAndClosingFieldsFollowTheirFallbacks) {
    struct Case {
        const char* name;
        const char* head;
        const char* end;
        QByteArray answer;
        const char* line;    // expected in the log, or empty
        const char* receipt; // the open receipt's type on the tape, or empty
    };
    const QByteArray ok = printed();
    // Every case uses the same goods lines and differs only in the head or end fields. failed()
    // marks the cases that must open no receipt.
    const Case cases[] = {
        {"empty type", "head|2|1||", "end|0|200,5", failed(),
         "Ошибка формата чека. Не определяется тип чека", ""},
        {"type not a number", "head|2|1|x|", "end|0|200,5", ok,
         "Ошибка формата чека. Не определяется тип чека", "ПРИХОД"},
        {"purchase", "head|2|1|1|", "end|0|200,5", ok, "", "РАСХОД"},
        {"sale return", "head|2|1|2|", "end|0|200,5", ok, "", "ВОЗВРАТ ПРИХОДА"},
        {"purchase return", "head|2|1|3|", "end|0|200,5", ok, "", "ВОЗВРАТ РАСХОДА"},
        // No receipt type reaches the registrar, which then opens no receipt.
        {"type 7", "head|2|1|7|", "end|0|200,5", failed(),
         "Ошибка - Не указан обязательный параметр", ""},
        {"cashier not a number", "head|2|1|0||1|x", "end|0|200,5", ok,
         "Ошибка формата чека. Не определяется пароль кассира - чек будет пробит от администратора",
         "Петров П.П."},
        {"no such cashier", "head|2|1|0||1|99", "end|0|200,5", ok, "", "Петров П.П."},
        {"payment kind 3 not a number", "head|2|1|0|", "end|0|200,5|0|x", ok,
         "Ошибка формата чека. Не определяется оплата видом 3", ""},
        {"receipt discount", "head|2|1|0|", "end|x|200,5", ok,
         "Ошибка формата чека. Не определяется скидка на чек", ""},
        {"online-shop flag", "head|2|1|0||x", "end|0|200,5", ok,
         "Ошибка формата чека. Не определяется \"Режим интернет магазина\" - не критично.", ""},
    };
    const QByteArray goods = "goods|100|Хлеб|2|50,5|1|2000|0|0|0|0|101||4|1\r\n"
                             "goods|200|Молоко|1|80|1|1000|0|0|0|0|80||4|1\r\n"
                             "goods|300|Соль|1|19,5|2|0|0|0|0|0|19,5|||4\r\n";
    int n = 0;
    for (const Case& c : cases) {
        // Each case marks the log, clears the tape and notes the document count, so its checks see
        // only its own effects.
        markLog();
        setAtol("clear-tape");
        const int documents = atol()["documentNumber"].toInt();
        const QString name = QStringLiteral("ch_f%1.txt").arg(++n);
        const QByteArray file = QByteArray(c.head) + "\r\n" + goods + c.end + "\r\n";
        EXPECT_EQ(scan(name, file), c.answer) << c.name;
        if (*c.line) {
            EXPECT_TRUE(logged(QString::fromUtf8(c.line))) << c.name;
        }
        if (*c.receipt) {
            EXPECT_TRUE(atolTape().contains(QString::fromUtf8(c.receipt))) << c.name;
        }
        // A refused file leaves no open receipt and at most one new document, the shift opening,
        // and it stays in the input folder.
        if (c.answer != ok) {
            EXPECT_EQ(atol()["openReceipt"].toObject(), QJsonObject()) << c.name;
            EXPECT_LE(atol()["documentNumber"].toInt(), documents + 1)
                << c.name << ": at most the shift was opened";
            EXPECT_TRUE(inInput(name)) << c.name;
        }
    }
    // log.lines().indexOf finds the first type-format error in the whole log. This check requires
    // that it was not logged after a registrar match that the last case logged.
    EXPECT_FALSE(logged("Нашли соотвествующую кассу - Атол") &&
                 log.lines().indexOf("Ошибка формата чека. Не определяется тип чека") >
                     log.lines().indexOf("Нашли соотвествующую кассу - Атол"));
    // Eleven cases, two of them refused, leave 9 stored heads.
    EXPECT_EQ(heads(), 9);
}

TEST_F(AtolCheckFiles, AGoodsLineThatDoesNotConvertTouchesNoRegistrar) {
    struct Case {
        const char* name;
        const char* goods;
        const char* message;
    };
    const Case cases[] = {
        {"the Shtrih-M layout", "goods|100|Хлеб|2|50,5|1|4|0|101||4|1",
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 14 (признак предмета расчёта) - "
         "нет в строке: строка товара не в формате Атол (нужно 14 полей)"},
        {"quantity", "goods|100|Хлеб|два|50,5|1|2000|0|0|0|0|101||4|1",
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 3 (количество) - не число: \"два\""},
        {"VAT code", "goods|100|Хлеб|2|50,5|1|20%|0|0|0|0|101||4|1",
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 6 (ставка НДС) - не целое число: "
         "\"20%\""},
        {"fourth tax code", "goods|100|Хлеб|2|50,5|1|2000|0|0|4600000000017|0|101||4|1",
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 9 (код налога) - не целое число: "
         "\"4600000000017\""},
        {"line sum", "goods|100|Хлеб|2|50,5|1|2000|0|0|0|0|||4|1",
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 11 (сумма) - не число: \"\""},
        {"payment method", "goods|100|Хлеб|2|50,5|1|2000|0|0|0|0|101||полный|1",
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 13 (признак способа расчёта) - не "
         "целое число: \"полный\""},
        {"payment object missing", "goods|100|Хлеб|2|50,5|1|2000|0|0|0|0|101||4|",
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 14 (признак предмета расчёта) - не "
         "целое число: \"\""},
    };
    int n = 0;
    for (const Case& c : cases) {
        markLog();
        const QString name = QStringLiteral("ch_g%1.txt").arg(++n);
        const QByteArray file = QByteArray("head|2|1|0||1|5\r\n") + c.goods +
                                "\r\nend|0|101|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n";
        // A good file ch_h.txt is dropped again in each pass. Its printed answer shows that the
        // bad file did not stop the scan.
        drop("ch_h.txt", "head|2|1|0||1|5\r\ngoods|1|Чай|1|101|1|2000|0|0|0|0|101||4|1\r\n"
                         "end|0|101\r\n");
        drop(name, file);
        Scan_folder(ctx);
        EXPECT_EQ(read("out/" + name.chopped(4) + ".log"), answer(-1, c.message)) << c.name;
        EXPECT_TRUE(logged(QString::fromUtf8(c.message))) << c.name;
        // The registrar is matched only once per pass, for the good file, so the bad file never
        // reached it.
        EXPECT_EQ(log.lines().mid(m_mark).count("Нашли соотвествующую кассу - Атол"), 1)
            << c.name << ": only the good file reached the registrar";
        EXPECT_TRUE(inInput(name)) << c.name;
        EXPECT_EQ(read("out/ch_h.log"), printed()) << c.name << ": the batch goes on";
        // The bad file is removed, so later passes do not scan it again.
        QFile::remove(QDir(inDir()).filePath(name));
    }
    // Seven passes store seven heads, one per good file.
    EXPECT_EQ(heads(), n) << "only the good files";
}

TEST_F(AtolCheckFiles, ARegistrarThatDoesNotCloseTheReceiptCancelsIt) {
    // The emulator fails the close, and the receipt must be cancelled instead of being left open.
    setAtol("close-fails", "1");
    EXPECT_EQ(scan("ch_1.txt", kAtolReceipt), failed());
    EXPECT_TRUE(atolTape().contains("ЧЕК АННУЛИРОВАН"));
    EXPECT_EQ(atol()["openReceipt"].toObject(), QJsonObject());
    EXPECT_EQ(atolReceipts(), 0);
    EXPECT_EQ(heads(), 0);
    EXPECT_TRUE(inInput("ch_1.txt"));
    // Nothing stays in the journal, because the storage showed the receipt was not signed.
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty()) << "the storage said: not signed";

    // Once the fault is gone, the same file prints on the next scan.
    EXPECT_EQ(scan("ch_1.txt", kAtolReceipt), printed()) << "next time it prints";
    EXPECT_EQ(atolReceipts(), 1);
    EXPECT_EQ(heads(), 1);
}

// The close goes wrong in the ways the field knows; the fiscal storage decides, and every
// file ends printed exactly once.
TEST_F(AtolCheckFiles, WhateverHappensAtTheCloseTheStorageDecides) {
    struct Case {
        const char* key;
        const char* value;
        // False only where the fault fires before the device signs the receipt.
        bool signedAtOnce; // the receipt is in the storage after the first scan
    };
    const Case cases[] = {
        {"raise", "closeReceipt", false},
        {"raise-after", "closeReceipt", true},
        {"fail-after", "closeReceipt", true},
        {"check-closed-failures", "25", true}, // the wait on the document's state gives up
        {"raise", "checkDocumentClosed", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        markLog();
        const QString name = QStringLiteral("ch_c%1.txt").arg(++n);
        QByteArray file = kAtolReceipt;
        // A price of its own: the storage tells the receipts apart by their totals.
        file.replace("|80|1|1000|", "|" + QByteArray::number(80 + n) + "|1|1000|")
            .replace("end|0|100|", "end|0|" + QByteArray::number(100 + n) + "|");
        // The fault is set before the first scan and cleared after it; the second Scan_folder then
        // settles what the first left.
        setAtol(c.key, c.value);
        const int before = atolReceipts();
        const QByteArray first = scan(name, file);
        setAtol("clear-faults");
        setAtol("check-closed-failures", "0");
        // A receipt signed at once is answered as printed. The one raised before signing fails and
        // is printed by the next scan.
        EXPECT_EQ(atolReceipts(), before + (c.signedAtOnce ? 1 : 0)) << c.key;
        EXPECT_EQ(first, c.signedAtOnce ? printed() : failed()) << c.key;
        Scan_folder(ctx);
        EXPECT_EQ(atolReceipts(), before + 1) << c.key << ": printed exactly once";
        EXPECT_EQ(heads(), n) << c.key;
        EXPECT_FALSE(inInput(name)) << c.key;
        EXPECT_EQ(atol()["openReceipt"].toObject(), QJsonObject()) << c.key;
    }
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

TEST_F(AtolCheckFiles, AnUnsettledReceiptHoldsItsRegistrarAndIsSettledLater) {
    ASSERT_EQ(scan("ch_0.txt", kAtolReceipt), printed()); // opens the shift
    // What a process killed right after the close leaves: the receipt signed, its entry open.
    drop("ch_a.txt", kAtolReceipt);
    // The entry mirrors kAtolReceipt: total 2005000, receipt 2, shift 1, and the device's current
    // document number.
    journal::Entry e;
    e.kind = journal::kind::kCheckFile;
    e.key = "ch_a.txt";
    e.hash = journal::contentHash(kAtolReceipt);
    e.registrar = 2;
    e.make = 2;
    e.fiscalStorage = atol()["fnSerial"].toString();
    e.lastDocument = atol()["documentNumber"].toInt();
    e.documentKind = 3;
    e.operationType = 1;
    e.total = Money::fromUnits(2005000);
    e.receiptNumber = 2;
    e.shiftNumber = 1;
    e.payload = checkFilePayload(kAtolReceipt);
    ASSERT_TRUE(journal::open(ctx.sql(), e));
    {
        AtolDriver& d = *ctx.atol;
        const auto c = [&](const char* name) { return d.constant(QString(name)).toInt(); };
        QString error;
        ASSERT_TRUE(reachAtolQuietly(d, *findPos(ctx.sql(), 2), &error));
        ASSERT_EQ(d.operatorLogin(), 0);
        d.setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c("LIBFPTR_RT_SELL"));
        ASSERT_EQ(d.openReceipt(), 0);
        d.setParam(c("LIBFPTR_PARAM_COMMODITY_NAME"), "Всё");
        d.setParam(c("LIBFPTR_PARAM_QUANTITY"), 1.0);
        d.setParam(c("LIBFPTR_PARAM_PRICE"), 200.5);
        d.setParam(c("LIBFPTR_PARAM_TAX_TYPE"), c("LIBFPTR_TAX_VAT20"));
        ASSERT_EQ(d.registration(), 0);
        d.setParam(c("LIBFPTR_PARAM_PAYMENT_TYPE"), c("LIBFPTR_PT_CASH"));
        d.setParam(c("LIBFPTR_PARAM_PAYMENT_SUM"), 200.5);
        ASSERT_EQ(d.payment(), 0);
        ASSERT_EQ(d.closeReceipt(), 0);
        d.close();
    }

    // The registrar cannot be reached: neither file may be answered 0 or printed; the one whose
    // receipt may be signed says so, the other that it was not printed.
    QByteArray other = kAtolReceipt;
    // Changing |17| gives the second file different content.
    other.replace("|17|", "|18|");
    drop("ch_b.txt", other);
    // Port 5556 makes the device unreachable for this scan.
    updatePos([](PosRecord& pos) { pos.IPPORT = 5556; }, 2);
    Scan_folder(ctx);
    const QByteArray unsettled = answer(-1, "Не удалось проверить в ФН, пробит ли чек");
    EXPECT_EQ(read("out/ch_a.log"), unsettled);
    EXPECT_EQ(read("out/ch_b.log"), answer(-1, "Ошибка пробития чека"));
    // Two receipts: ch_0 and the one signed directly.
    EXPECT_EQ(atolReceipts(), 2);
    EXPECT_EQ(heads(), 1);

    // Once it answers, the signed receipt is stored from its file's ATOL layout, and the
    // other one printed.
    updatePos([](PosRecord& pos) { pos.IPPORT = 5555; }, 2);
    Scan_folder(ctx);
    EXPECT_EQ(read("out/ch_a.log"), printed());
    EXPECT_EQ(read("out/ch_b.log"), printed());
    EXPECT_FALSE(inInput("ch_a.txt") || inInput("ch_b.txt"));
    EXPECT_EQ(atolReceipts(), 3);
    // Three heads, each 2005000 with tax 2.
    EXPECT_EQ(scalar(R"(SELECT GROUP_CONCAT("NumCheck" || ':' || "SummCheck" || ':' ||
                        "typeTax") FROM "HeadCheck")")
                  .toString(),
              "1:2005000:2,2:2005000:2,3:2005000:2");
    // Nalog 7 comes from the milk line of each file. Its count of 3 shows that ch_a was stored
    // from its file, not from the one-line receipt signed on the device.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "goodsCheck" WHERE "Nalog" = 7)").toInt(), 3);
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

TEST_F(AtolCheckFiles, PaperOutAfterTheCloseStillPrintsTheReceipt) {
    // Paper runs out after the close. The receipt still counts as printed, and the paper is
    // printed later.
    setAtol("paper", "out");
    EXPECT_EQ(scan("ch_1.txt", kAtolReceipt), printed());
    // The paper error is logged once for each of kAtolStateAttempts state checks.
    EXPECT_EQ(logCount("Не удалось напечатать документ (Ошибка \"Нет бумаги\"). Устраните "
                       "неполадку и повторите."),
              kAtolStateAttempts);
    EXPECT_TRUE(logHas("Касса № 2. Чек пробит, но не напечатан на бумаге. Документ будет "
                       "допечатан после устранения неполадки."));
    EXPECT_EQ(heads(), 1);
    EXPECT_FALSE(atolTape().contains("Молоко"));
    setAtol("paper", "in");
    EXPECT_EQ(scan("ch_2.txt", kAtolReceipt), printed());
    // After the paper is back, the first receipt is printed together with the second, so the milk
    // appears twice.
    EXPECT_EQ(atolTape().count("Молоко"), 2) << "the first receipt comes out with the next one";
}

TEST_F(AtolCheckFiles, RegistrarRefusalsBeforeTheCloseCancelTheReceipt) {
    struct Case {
        const char* name;
        std::function<void()> before;
        QByteArray file;
        const char* line;
    };
    QByteArray unknownVat = kAtolReceipt;
    // VAT code 1800 for the bread is one the print does not know.
    unknownVat.replace("|1|2000|", "|1|1800|");
    const Case cases[] = {
        {"a VAT code the print does not know", [] {}, unknownVat,
         "Ошибка - Не указан обязательный параметр"},
        {"a password the device does not take", [&] { setAtol("user-password", "77"); },
         kAtolReceipt, "Ошибка - Неверный пароль"},
        {"a shift over 24 hours",
         [&] {
             setAtol("user-password", "30");
             // A clock offset of 90000 s is 25 h, which takes the open shift past 24 hours.
             setAtol("clock-offset", "90000");
         },
         kAtolReceipt, "Ошибка - Смена превысила 24 часа"},
    };
    // The shift is opened first, so each case fails at the registrar, not at the shift opening.
    ASSERT_EQ(scan("ch_0.txt", kAtolReceipt), printed()); // opens the shift
    int n = 0;
    for (const Case& c : cases) {
        c.before();
        const QString name = QStringLiteral("ch_r%1.txt").arg(++n);
        EXPECT_EQ(scan(name, c.file), failed()) << c.name;
        EXPECT_TRUE(logHas(c.line)) << c.name;
        EXPECT_EQ(atol()["openReceipt"].toObject(), QJsonObject()) << c.name;
        // The count stays at the one receipt from ch_0, because every refused receipt was
        // cancelled.
        EXPECT_EQ(atolReceipts(), 1) << c.name;
        EXPECT_TRUE(inInput(name)) << c.name;
    }
    EXPECT_EQ(heads(), 1);
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

TEST_F(AtolCheckFiles, ElectronicReceiptsAndAnEmptyContact) {
    // The registrar is set to send no paper receipt.
    updatePos([](PosRecord& p) { p.noCheck = true; }, 2);
    QByteArray file = kAtolReceipt;
    // The contact becomes two spaces, and the last end field becomes 0, which is stored as typeTax
    // 0.
    file.replace("buyer@example.com", "  ").replace("|2\r\n", "|0\r\n");
    EXPECT_EQ(scan("ch_1.txt", file), printed());
    const QStringList lines = log.lines();
    const int client = static_cast<int>(lines.indexOf("Клиент: "));
    // The client line must have a line before it, which is the contact's own line and must be
    // empty.
    ASSERT_GT(client, 0);
    EXPECT_EQ(lines[client - 1], "") << "the contact's own line, empty";
    EXPECT_EQ(atolReceipts(), 1);
    EXPECT_FALSE(atolTape().contains("Молоко")) << "an electronic receipt goes to no paper";
    EXPECT_EQ(scalar(R"(SELECT "typeTax" FROM "HeadCheck")").toInt(), 0);
    EXPECT_EQ(scalar(R"(SELECT "EmailTelephone" FROM "HeadCheck")").toString(), "");
}

} // namespace
