#include "common/cp1251.h"
#include "exchange/check_files.h"
#include "exchange/folder_scan.h"
#include "support/server_context_fixture.h"

#include <QFile>
#include <QJsonObject>
#include <QSqlQuery>

namespace {

const char* const kReceipt = "head|1|17|0|buyer@example.com|1||0||\r\n"
                             "goods|100|Хлеб|2|50,5|1|4|0|101||4|1\r\n"
                             "goods|200|Молоко|1|80|1|4|10|80||4|1\r\n"
                             "end|0|181|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n";

class CheckFiles : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        openShift();
    }
    void drop(const QString& name, const QByteArray& content) {
        QFile f(QDir(inDir()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QByteArray answer(int code, const char* message) {
        return cp1251::encodeLines({QString::number(code), QString::fromUtf8(message)});
    }
    int receiptCount() const { return shtrihStatus()["documentNumber"].toInt(); }
    int heads() const { return scalar(R"(SELECT COUNT(*) FROM "HeadCheck")").toInt(); }
    QString tape() const { return shtrih_emu::tapeText(registrarsDir(), 1); }
    bool inInput(const QString& name) const { return QFile::exists(QDir(inDir()).filePath(name)); }
};

TEST_F(CheckFiles, AReceiptClosedBeforeACrashIsStoredButNeverPrintedAgain) {
    drop("ch_1.txt", kReceipt);
    Scan_folder(ctx);
    ASSERT_EQ(heads(), 1);
    const int documents = receiptCount();
    // What a crash between the close and the stored rows leaves: an open journal entry and
    // the file still in the input folder.
    QSqlQuery q(ctx.sql());
    ASSERT_TRUE(q.exec(R"(DELETE FROM "HeadCheck")"));
    ASSERT_TRUE(q.exec(R"(DELETE FROM "goodsCheck")"));
    ASSERT_TRUE(q.exec(R"(DELETE FROM "EndCheck")"));
    ASSERT_TRUE(q.exec(R"(UPDATE "inputJournal" SET "state" = 'printing', "nn_head" = NULL)"));
    ASSERT_TRUE(QFile::rename(path("archive/ch_1.txt"), QDir(inDir()).filePath("ch_1.txt")));
    QFile::remove(path("out/ch_1.log"));

    Scan_folder(ctx);
    EXPECT_EQ(receiptCount(), documents);
    EXPECT_EQ(tape().count("Код товара: 100; Хлеб"), 1);
    EXPECT_EQ(heads(), 1);
    EXPECT_EQ(scalar(R"(SELECT "NumCheck" FROM "HeadCheck")").toInt(), 1);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "goodsCheck")").toInt(), 2);
    EXPECT_EQ(scalar(R"(SELECT "Summ_check" FROM "EndCheck")").toLongLong(), 1810000);
    EXPECT_EQ(read("out/ch_1.log"), answer(0, "Чек пробит успешно"));
    EXPECT_FALSE(inInput("ch_1.txt"));

    // The same file dropped again is answered from the journal.
    QFile::copy(path("archive/ch_1.txt"), QDir(inDir()).filePath("ch_1.txt"));
    Scan_folder(ctx);
    EXPECT_EQ(receiptCount(), documents);
    EXPECT_EQ(heads(), 1);
    EXPECT_FALSE(inInput("ch_1.txt"));
}

TEST_F(CheckFiles, AnEntryWhoseReceiptNeverClosedIsPrintedOnce) {
    drop("ch_1.txt", kReceipt);
    setShtrih("raise", "FNCloseCheckEx"); // fails before the registrar closes anything
    EXPECT_ANY_THROW(Scan_folder(ctx));
    EXPECT_EQ(heads(), 0);

    Scan_folder(ctx);
    EXPECT_EQ(heads(), 1);
    EXPECT_EQ(read("out/ch_1.log"), answer(0, "Чек пробит успешно"));
    EXPECT_EQ(shtrihStatus()["receiptNumber"].toInt(), 1);
}

TEST_F(CheckFiles, ThePasswordOfTheCashierNeverReachesTheLog) {
    QSqlQuery(ctx.sql()).exec(
        R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "inn", "noSync") VALUES (1, 'Иванова', 7, 0, 0))");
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
    };
    for (const Case c : {Case{0, "Неизвестный производитель кассы - 0. Чек не пробит - касса №1"},
                         Case{2, "Печать чеков на кассах Атол пока не поддерживается. Чек не "
                                 "пробит - касса №1"}}) {
        updatePos([&](PosRecord& p) { p.type_pos = c.typePos; });
        drop("ch_1.txt", kReceipt);
        Scan_folder(ctx);
        EXPECT_TRUE(logHas(QString::fromUtf8(c.line))) << c.typePos;
        EXPECT_EQ(read("out/ch_1.log"), answer(-1, "Ошибка пробития чека")) << c.typePos;
        EXPECT_TRUE(inInput("ch_1.txt"));
    }
    EXPECT_EQ(heads(), 0);
}

TEST_F(CheckFiles, DiscountRulesFollowThePaperWidth) {
    struct Case {
        int width;
        int rule;
        bool widthLine;
    };
    int seenWidthLines = 0;
    setShtrih("print-width", "720"); // paper for 60 characters of 12 dots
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
    EXPECT_TRUE(tape().contains(code.left(31)));
    EXPECT_FALSE(tape().contains(code.left(32)));
}

TEST_F(CheckFiles, ElectronicReceiptsSwitchThePrinterOff) {
    updatePos([](PosRecord& p) { p.noCheck = true; });
    drop("ch_1.txt", kReceipt);
    Scan_folder(ctx);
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
    drop("Ch_5.TXT", kReceipt);
    drop(".ch_hidden.txt", kReceipt);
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
