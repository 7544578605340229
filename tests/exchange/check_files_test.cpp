/*
 * Tests of the receipt-file scan: each drops files into the input folder, runs Scan_folder and
 * checks the log, the answer file in out, whether the file stayed in input, the stored rows and
 * the emulated tape. In these tests a failing file is answered -1 and stays in input, and a
 * printed one is answered 0 and leaves it. The last test swaps in fake report, correction and
 * order handlers to see the order in which file kinds are taken.
 */
#include "check_files_fixture.h"

namespace {

TEST_F(CheckFiles, ThePasswordOfTheCashierNeverReachesTheLog) {
    QSqlQuery(ctx.sql()).exec(
        R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "inn", "noSync") VALUES (1, 'Иванова', 7, 0, 0))");
    // The replacement puts 7 into the head's seventh field, which is empty in kReceipt. The
    // cashier inserted above has password 7, so the log can name cashier №1 while the stored head
    // keeps the 7.
    drop("ch_1.txt", QByteArray(kReceipt).replace("|1||0||", "|1|7|0||"));
    Scan_folder(ctx);
    EXPECT_TRUE(logHas("Кассир - №1 Иванова"));
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.startsWith("Пароль кассира")) << line.toStdString();
    }
    EXPECT_EQ(scalar(R"(SELECT "cashier" FROM "HeadCheck")").toInt(), 7);
}

TEST_F(CheckFiles, RegistrarsOfOtherMakesAreNotReportedAsPrinted) {
    struct Case {
        int typePos;
        const char* line;
        const char* answer;
    };
    const char* const notAtol = "Ошибка формата чека. Товар 1 (строка файла 2): поле 14 "
                                "(признак предмета расчёта) - нет в строке: строка товара не в "
                                "формате Атол (нужно 14 полей)";
    // Both cases drop the same name; the failed file stays in input, so the next drop overwrites
    // it.
    for (const Case c : {Case{0, "Неизвестный производитель кассы - 0. Чек не пробит - касса №1",
                              "Ошибка пробития чека"},
                         // An ATOL registrar reads its own layout, which this file is not in.
                         Case{2, notAtol, notAtol}}) {
        updatePos([&](PosRecord& p) { p.type_pos = c.typePos; });
        drop("ch_1.txt", kReceipt);
        Scan_folder(ctx);
        EXPECT_TRUE(logHas(QString::fromUtf8(c.line))) << c.typePos;
        EXPECT_EQ(read("out/ch_1.log"), answer(-1, c.answer)) << c.typePos;
        EXPECT_TRUE(inInput("ch_1.txt"));
    }
    EXPECT_EQ(heads(), 0);
}

TEST_F(CheckFiles, TheFirstReceiptAfterAZReportPrintsAtOnceMended) {
    // Closing the shift on the emulator means the scan must reopen it and print in the same pass,
    // giving answer 0 and one receipt.
    setShtrih("z-report", "");
    drop("ch_1.txt", kReceipt);
    Scan_folder(ctx);
    EXPECT_TRUE(logHas("Смена была закрыта. Открываем смену"));
    EXPECT_EQ(read("out/ch_1.log"), answer(0, "Чек пробит успешно"));
    EXPECT_FALSE(inInput("ch_1.txt"));
    EXPECT_EQ(fiscalReceipts(), 1);
}

TEST_F(CheckFiles, DiscountRulesFollowThePaperWidth) {
    struct Case {
        int width;
        int rule;
        bool widthLine;
    };
    int seenWidthLines = 0;
    setShtrih("print-width", "720"); // paper for 60 characters of 12 dots
    // With width 60 the rules are 50 signs long, with 40 they are 40, and with 0 the scan logs the
    // missing width once and draws them 36 long.
    for (const Case c : {Case{60, 50, false}, Case{0, 36, true}, Case{40, 40, false}}) {
        setShtrih("clear-tape", "1");
        updatePos([&](PosRecord& p) { p.width_check = c.width; });
        drop("ch_" + QString::number(c.width) + ".txt", kReceipt);
        Scan_folder(ctx);
        const QString rule(c.rule, QChar('='));
        EXPECT_EQ(tape().count("\n" + rule + "\n"), 2) << c.width;
        const int widthLines = logCount("Не указана ширина чековой ленты для текущей кассы.");
        EXPECT_EQ(widthLines - seenWidthLines, c.widthLine ? 1 : 0) << c.width;
        seenWidthLines = widthLines;
    }
}

TEST_F(CheckFiles, MarkingCodeIsCutForTheRegistrarButStoredWhole) {
    const QString code = QString(40, QChar('M')) + "01234";
    drop("ch_1.txt", QString("head|1|1|0||1||0||\r\ngoods|1|Товар|1|10|1|4|0|10|" + code +
                             "|4|1\r\nend|0|10|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n")
                         .toUtf8());
    Scan_folder(ctx);
    EXPECT_EQ(scalar(R"(SELECT "barcode" FROM "goodsCheck")").toString(), code);
    // The code begins with 40 'M', so left(31) and left(32) differ only in length: the tape holds
    // the first 31 characters but not 32.
    EXPECT_TRUE(tape().contains(code.left(31)));
    EXPECT_FALSE(tape().contains(code.left(32)));
}

TEST_F(CheckFiles, ElectronicReceiptsSwitchThePrinterOff) {
    updatePos([](PosRecord& p) { p.noCheck = true; });
    drop("ch_1.txt", kReceipt);
    Scan_folder(ctx);
    // After the scan the test reads table 17, row 1, field 7 straight from the registrar through
    // the driver; a receipt marked noCheck must leave 1 there.
    auto& p = ctx.shtrih->props();
    p.comNumber = 1;
    ctx.shtrih->Connect();
    p.password = 30;
    p.TableNumber = 17;
    p.RowNumber = 1;
    p.FieldNumber = 7;
    ctx.shtrih->ReadTable();
    EXPECT_EQ(p.ValueOfFieldInteger, 1);
}

TEST_F(CheckFiles, MissingReceiptTypeTouchesNoRegistrar) {
    // Emptying the head's fourth field leaves the receipt without a type; the unchanged document
    // number shows no document was started.
    drop("ch_1.txt", QByteArray(kReceipt).replace("|17|0|", "|17||"));
    const int documents = receiptCount();
    Scan_folder(ctx);
    EXPECT_TRUE(logHas("Ошибка формата чека. Не определяется тип чека"));
    EXPECT_EQ(read("out/ch_1.log"), answer(-1, "Ошибка пробития чека"));
    EXPECT_EQ(receiptCount(), documents);
}

TEST_F(CheckFiles, ABlankLineBeforeTheGoodsIsABadFileNotACrash) {
    drop("ch_1.txt", QByteArray(kReceipt).replace("\r\ngoods|100", "\r\n\r\ngoods|100"));
    drop("ch_2.txt", kReceipt);
    Scan_folder(ctx);
    const QByteArray bad = read("out/ch_1.log");
    EXPECT_TRUE(bad.startsWith("-1\r\n")) << bad.toStdString();
    EXPECT_TRUE(cp1251::decode(bad).contains("Товар 1")) << "names the goods line";
    EXPECT_TRUE(inInput("ch_1.txt"));
    EXPECT_EQ(read("out/ch_2.log"), answer(0, "Чек пробит успешно"));
}

TEST_F(CheckFiles, FolderSettingsWorkWithOrWithoutTrailingSeparator) {
    updateSettings([&](SettingsRecord& s) {
        s.CatIN = inDir();
        s.CatOut = path("out") + "/";
        s.CatOutArh = path("archive");
    });
    // An upper-case name and extension still count as a receipt file, and its answer keeps the
    // base name with a .log extension.
    drop("Ch_5.TXT", kReceipt);
    drop(".ch_hidden.txt", kReceipt);
    // A folder named like a receipt file must not be taken either; the single HeadCheck row shows
    // only Ch_5.TXT was printed.
    QDir(inDir()).mkdir("ch_folder.txt");
    Scan_folder(ctx);
    EXPECT_EQ(read("out/Ch_5.log"), answer(0, "Чек пробит успешно"));
    EXPECT_TRUE(QFile::exists(path("archive/Ch_5.TXT")));
    EXPECT_TRUE(inInput(".ch_hidden.txt")) << "hidden files are not listed";
    EXPECT_EQ(heads(), 1);
}

TEST_F(CheckFiles, KindsAreScannedInTheirOrderAndOrdersOnlyWithCloudExchange) {
    for (const char* name : {"order_1.txt", "crr_1.txt", "rep_1.txt", "ch_1.txt"}) {
        drop(name, name[0] == 'c' && name[1] == 'h' ? QByteArray(kReceipt) : QByteArray("x"));
    }
    QStringList calls;
    ScanHandlers handlers;
    handlers.reports = [&](ServerContext&, const QStringList& l) { calls << "rep:" + l.join(","); };
    handlers.corrections = [&](ServerContext&, const QStringList& l) {
        calls << "crr:" + l.join(",");
    };
    handlers.orders = [&](ServerContext&, const QStringList& l) {
        calls << "order:" + l.join(",");
    };
    Scan_folder(ctx, handlers);
    EXPECT_EQ(calls, QStringList({"rep:rep_1.txt", "crr:crr_1.txt"}));
    const QStringList lines = log.lines();
    EXPECT_LT(lines.indexOf("Есть файлы с чеками.Считываем данные"),
              lines.indexOf("Есть файлы для выполнения отчётов.Считываем данные"));
    EXPECT_LT(lines.indexOf("Есть файлы для выполнения отчётов.Считываем данные"),
              lines.indexOf("Есть файлы с чеками коррекции.Считываем данные"));

    updateSettings([](SettingsRecord& s) { s.active_cloud = true; });
    calls.clear();
    Scan_folder(ctx, handlers);
    // The fakes move no files, so the second scan sees every kind again; with cloud exchange on,
    // orders are taken last.
    EXPECT_EQ(calls.last(), "order:order_1.txt");
}

} // namespace

namespace {

TEST_F(CheckFiles, CustomerDetailsGoToTheReceiptOnlyWhenGiven) {
    drop("ch_1.txt",
         QByteArray(kReceipt).replace("|1||0||", "|1||0| 7701000001 | ООО \"Покупатель\" "));
    drop("ch_2.txt", kReceipt);
    Scan_folder(ctx);
    EXPECT_TRUE(logHas(" 7701000001 ")) << "logged as written";
    EXPECT_TRUE(logHas(QString::fromUtf8(" ООО \"Покупатель\" ")));
    EXPECT_EQ(tape().count("7701000001"), 1);
    EXPECT_EQ(tape().count(QString::fromUtf8("ООО \"Покупатель\"")), 1);
    EXPECT_EQ(scalar(R"(SELECT "INN" FROM "HeadCheck" ORDER BY "nn" LIMIT 1)").toString(),
              "7701000001");
    EXPECT_EQ(heads(), 2);
}

} // namespace
