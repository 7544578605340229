/*
 * End-to-end tests of receipt files on the default emulated registrar. A file dropped into in/ is
 * printed, answered in out/, stored in HeadCheck, goodsCheck and EndCheck, and moved to archive/.
 * Other tests check the order in which one tick takes receipts, reports and corrections, and that
 * a serial port is free between ticks. They also check that a weighed item whose sums differ from
 * the storage's still counts as printed once. A receipt whose archive copy already exists, or
 * whose move fails, must never print again. Tests wait on log lines or file moves before reading
 * the registrar, tape or tables.
 */
#include "checkd_fixture.h"
#include "fiscal/wire/shtrih_transport.h"

#include <QDir>
#include <QFile>

namespace e2e {
namespace {

const QString kPrinted = QStringLiteral("Чек пробит успешно");

// Two goods, the second with a line discount of 10, paid in full with payment type 1.
QByteArray breadAndMilk(const QString& docNumber) {
    // Bread is 2 × 50,5 = 101 and milk 80, so the end total is 181. The milk line's discount of 10
    // does not lower what is paid.
    return receiptFile({
        "head|1|" + docNumber + "|0|buyer@example.com|1||0||",
        "goods|100|Хлеб|2|50,5|1|4|0|101||4|1",
        "goods|200|Молоко|1|80|1|4|10|80||4|1",
        "end|0|181|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0",
    });
}

QByteArray oneTea(const QString& docNumber) {
    // One item at 50, paid 50; only the document number differs between files built from it.
    return receiptFile({
        "head|1|" + docNumber + "|0||1||0||",
        "goods|500|Чай|1|50|1|4|0|50||4|1",
        "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0",
    });
}

class CheckFilesTest : public CheckdTest {
protected:
    // The server logs this line just before it moves the file.
    QString movingLine(const QString& name) const {
        // Uses native separators because the log line is matched exactly, including the server's
        // path.
        return "Переносим в архив файл чека - " +
               QDir::toNativeSeparators(m_data.filePath("archive/" + name));
    }

    bool waitArchived(const QString& name) {
        // Requires the input to be gone and the archive copy to be present.
        return m_server.waitUntil(
            [&] { return !m_data.exists("in/" + name) && m_data.exists("archive/" + name); });
    }

    // Counts every HeadCheck row, one per stored receipt.
    int headRows() const { return static_cast<int>(m_data.rows("SELECT * FROM HeadCheck").size()); }
};

TEST_F(CheckFilesTest, ReceiptFileIsPrintedStoredAnsweredAndArchived) {
    startServer();
    // Read after the server starts but before any file is dropped, so it is the count before this
    // test's receipt.
    const int receiptsBefore = m_data.receiptNumber();
    ASSERT_GE(receiptsBefore, 0);

    m_data.dropInput("ch_17.txt", breadAndMilk("17"));
    // The log line comes just before the move, so waitArchived must still wait for the move
    // itself.
    ASSERT_TRUE(m_server.waitForLine(movingLine("ch_17.txt"))) << m_server.transcript();
    ASSERT_TRUE(waitArchived("ch_17.txt")) << m_server.transcript();

    EXPECT_EQ(m_data.readFile("out/ch_17.log"), resultFileBytes(0, kPrinted));
    EXPECT_TRUE(m_data.inputFiles().isEmpty()) << m_data.inputFiles().join(' ').toStdString();
    EXPECT_GE(m_server.indexOf(kPrinted), 0) << m_server.transcript();

    const QJsonObject status = m_data.registrarStatus();
    // One print raises the registrar's receipt number by exactly one.
    EXPECT_EQ(status.value("receiptNumber").toInt(), receiptsBefore + 1);

    const auto heads = m_data.rows("SELECT * FROM HeadCheck");
    ASSERT_EQ(heads.size(), 1);
    const QVariantMap& head = heads[0];
    EXPECT_EQ(head["NumPos"].toInt(), 1);
    EXPECT_EQ(head["NumDoc"].toString(), "17");
    EXPECT_EQ(head["TypeCheck"].toInt(), 0);
    EXPECT_EQ(head["EmailTelephone"].toString(), "buyer@example.com");
    EXPECT_EQ(head["eShop"].toInt(), 1);
    // Money and quantities are stored × 10000: 181 rubles is 1810000.
    EXPECT_EQ(head["SummCheck"].toLongLong(), 1810000);
    EXPECT_EQ(head["NumCheck"].toInt(), receiptsBefore + 1);
    EXPECT_EQ(head["NumSession"].toInt(), status.value("shiftNumber").toInt());
    const qlonglong nn = head["nn"].toLongLong();

    const auto goods = m_data.rows("SELECT * FROM goodsCheck ORDER BY nn");
    ASSERT_EQ(goods.size(), 2);
    struct GoodsRow {
        const char* code;
        const char* Naim;
        qlonglong KolVo, Price, Summa_disc, Summa;
    };
    // Bread: quantity 2 gives 20000, price 50,5 gives 505000, sum 101 gives 1010000. Milk:
    // discount 10 gives 100000, while its sum stays 80, giving 800000.
    const GoodsRow expected[] = {{"100", "Хлеб", 20000, 505000, 0, 1010000},
                                 {"200", "Молоко", 10000, 800000, 100000, 800000}};
    for (int i = 0; i < 2; ++i) {
        const QVariantMap& row = goods[i];
        EXPECT_EQ(row["nn_head"].toLongLong(), nn) << "goods row " << i;
        EXPECT_EQ(row["code"].toString(), expected[i].code) << "goods row " << i;
        EXPECT_EQ(row["Naim"].toString(), QString::fromUtf8(expected[i].Naim)) << "goods row " << i;
        EXPECT_EQ(row["KolVo"].toLongLong(), expected[i].KolVo) << "goods row " << i;
        EXPECT_EQ(row["Price"].toLongLong(), expected[i].Price) << "goods row " << i;
        EXPECT_EQ(row["Otdel"].toInt(), 1) << "goods row " << i;
        EXPECT_EQ(row["Nalog"].toInt(), 4) << "goods row " << i;
        EXPECT_EQ(row["Summa_disc"].toLongLong(), expected[i].Summa_disc) << "goods row " << i;
        EXPECT_EQ(row["Summa"].toLongLong(), expected[i].Summa) << "goods row " << i;
        EXPECT_EQ(row["PriznakSposobaRacheta"].toInt(), 4) << "goods row " << i;
        EXPECT_EQ(row["PriznakPredmetaRacheta"].toInt(), 1) << "goods row " << i;
    }

    const auto ends = m_data.rows("SELECT * FROM EndCheck");
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(ends[0]["nn_head"].toLongLong(), nn);
    EXPECT_EQ(ends[0]["Sum1"].toLongLong(), 1810000);
    // Payment type 1 fills Sum1 only; every other payment sum stays zero.
    for (int k = 2; k <= 16; ++k) {
        EXPECT_EQ(ends[0]["Sum" + QString::number(k)].toLongLong(), 0) << "Sum" << k;
    }
    EXPECT_EQ(ends[0]["Summ_check"].toLongLong(), 1810000);
    // The discount total is the milk line's 10, scaled to 100000.
    EXPECT_EQ(ends[0]["Summ_discount"].toLongLong(), 100000);

    // The discount shows on paper only: after its item, and summed up before the close.
    const QString tape = m_data.tape();
    const QStringList inOrder{"Код товара: 100; Хлеб", "Код товара: 200; Молоко",
                              "Скидка на позицию: 10", "Итого скидка: 10", "Сумма без скидки: 191"};
    qsizetype at = 0;
    // Each text must appear after the previous one; on a miss, at stays put, so the later texts
    // are still searched from the last hit. The 191 without discount is 181 plus 10.
    for (const QString& text : inOrder) {
        const qsizetype found = tape.indexOf(text, at);
        EXPECT_GE(found, 0) << text.toStdString() << "\n" << tape.toStdString();
        at = found < 0 ? at : found;
    }
}

TEST_F(CheckFilesTest, OneTickHandlesReceiptsThenReportsThenCorrectionsAnyLetterCase) {
    // All there before the first tick, so one scan sees them together.
    m_data.dropInput("ch_1.txt", oneTea("1"));
    // Upper-case names must be handled like lower case. The answer keeps the base name's case:
    // out/CH_2.log.
    m_data.dropInput("CH_2.TXT", oneTea("2"));
    m_data.dropInput("rep_1.txt", "rep|1|0\r\n");
    m_data.dropInput("crr_1.txt", "crr|1|0\r\n");
    // Read before startServer, so no print can have happened yet.
    const int receiptsBefore = m_data.receiptNumber(); // before the server can print anything
    startServer();

    const QString receipts = "Есть файлы с чеками.Считываем данные";
    const QString reports = "Есть файлы для выполнения отчётов.Считываем данные";
    const QString corrections = "Есть файлы с чеками коррекции.Считываем данные";
    // Once the corrections line appears, the same tick's receipts and reports lines are already in
    // the log if the order holds.
    ASSERT_TRUE(m_server.waitForLine(corrections)) << m_server.transcript();
    const int receiptsAt = m_server.indexOf(receipts);
    const int reportsAt = m_server.indexOf(reports);
    const int correctionsAt = m_server.indexOf(corrections);
    EXPECT_GE(receiptsAt, 0) << m_server.transcript();
    EXPECT_GT(reportsAt, receiptsAt) << m_server.transcript();
    EXPECT_GT(correctionsAt, reportsAt) << m_server.transcript();
    // Both receipts were done before the reports were looked at.
    for (const QString& name : {QStringLiteral("ch_1.txt"), QStringLiteral("CH_2.TXT")}) {
        // Each reading line must fall between the receipts line and the reports line.
        const int reading = m_server.indexOf("Считываем данные из файла - " + name);
        EXPECT_GT(reading, receiptsAt) << name.toStdString() << m_server.transcript();
        EXPECT_LT(reading, reportsAt) << name.toStdString();
    }

    ASSERT_TRUE(waitArchived("ch_1.txt")) << m_server.transcript();
    ASSERT_TRUE(waitArchived("CH_2.TXT")) << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/ch_1.log"), resultFileBytes(0, kPrinted));
    EXPECT_EQ(m_data.readFile("out/CH_2.log"), resultFileBytes(0, kPrinted));
    EXPECT_EQ(m_data.receiptNumber(), receiptsBefore + 2);
    EXPECT_EQ(m_data.rows("SELECT * FROM HeadCheck WHERE NumDoc IN ('1', '2')").size(), 2);

    // The report file ran its one line (a kind that does nothing) and is gone; the correction
    // names no registrar (its first field is not a number): it is there on the next tick.
    const int reportLine = m_server.indexOf("Выполняется отчёт на кассе №1");
    EXPECT_GT(reportLine, reportsAt) << m_server.transcript();
    EXPECT_LT(reportLine, correctionsAt) << m_server.transcript();
    // The second corrections line marks the next tick; by then the correction must be the only
    // file still waiting.
    ASSERT_TRUE(m_server.waitForLine(corrections, 2)) << m_server.transcript();
    EXPECT_EQ(m_data.inputFiles(), QStringList({"crr_1.txt"}));
}

// A serial registrar's port is the server's only while it prints: once the tick's receipts are
// done, another program (the maker's utility) can open it, and the next receipt prints again.
TEST_F(CheckFilesTest, BetweenTicksTheRegistrarsPortIsFreeForOtherPrograms) {
    // The port is only reached as a file when the e2e line is pty.
    if (e2eLine() != u"pty") {
        GTEST_SKIP() << "a serial line only";
    }
    startServer();
    const QString port = m_data.filePath(QStringLiteral("ttyShtrih1"));
    for (const QString& doc : {QStringLiteral("31"), QStringLiteral("32")}) {
        const QString name = "ch_" + doc + ".txt";
        m_data.dropInput(name, oneTea(doc));
        ASSERT_TRUE(waitArchived(name)) << m_server.transcript();
        QString error;
        // Retries until the port opens, which fails as long as the server still holds it.
        const bool opened = m_server.waitUntil([&] {
            return openSerialPort(port, 6, &error) != nullptr; // closed again at once
        });
        EXPECT_TRUE(opened) << error.toStdString() << "\n" << m_server.transcript();
        // replace turns ch_31.txt into the answer name out/ch_31.log.
        EXPECT_EQ(m_data.readFile("out/" + QString(name).replace(".txt", ".log")),
                  resultFileBytes(0, kPrinted));
    }
}

// 0.355 kg at 129.90: the registrar's storage signs 46.11 (each line's sum in kopecks), the
// file's goods make 46.1145. The receipt is the storage's document all the same: answered
// printed, once.
TEST_F(CheckFilesTest, AWeighedItemIsAnsweredPrintedOnce) {
    startServer();
    const int receiptsBefore = m_data.receiptNumber();
    m_data.dropInput("ch_77.txt", receiptFile({
                                      "head|1|77|0||1||0||",
                                      "goods|500|Сыр|0,355|129,9|1|4|0|46,11||4|1",
                                      "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0",
                                  }));
    ASSERT_TRUE(waitArchived("ch_77.txt")) << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/ch_77.log"), resultFileBytes(0, kPrinted))
        << m_server.transcript();
    EXPECT_EQ(m_data.receiptNumber(), receiptsBefore + 1);
    // Counts printJournal rows with a non-empty held value; none may be left after this receipt.
    EXPECT_EQ(m_data.rows("SELECT * FROM printJournal WHERE held <> ''").size(), 0);
}

TEST_F(CheckFilesTest, ReceiptAlreadyInTheArchiveIsPrintedThenDeleted) {
    const QByteArray earlier = oneTea("4");
    // The archive already holds ch_5.txt with document 4's bytes before the server starts.
    QFile archived(m_data.filePath("archive/ch_5.txt"));
    ASSERT_TRUE(archived.open(QIODevice::WriteOnly));
    archived.write(earlier);
    archived.close();
    startServer();
    const int receiptsBefore = m_data.receiptNumber();

    m_data.dropInput("ch_5.txt", oneTea("5"));
    const QString exists = "Файл чека - " +
                           QDir::toNativeSeparators(m_data.filePath("archive/ch_5.txt")) +
                           " уже есть в архиве";
    ASSERT_TRUE(m_server.waitForLine(exists)) << m_server.transcript();
    // Waits for the input file to vanish rather than for archiving, since an archive copy existed
    // from the start.
    ASSERT_TRUE(m_server.waitUntil([&] { return !m_data.exists("in/ch_5.txt"); }))
        << m_server.transcript();

    EXPECT_EQ(m_data.readFile("out/ch_5.log"), resultFileBytes(0, kPrinted));
    // The older archive copy is kept as it was; the new file is deleted instead of replacing it.
    EXPECT_EQ(m_data.readFile("archive/ch_5.txt"), earlier);
    EXPECT_EQ(m_data.receiptNumber(), receiptsBefore + 1);
    EXPECT_EQ(headRows(), 1);
}

TEST_F(CheckFilesTest, ReceiptThatCannotBeArchivedIsNeverPrintedTwice) {
    // A folder below a regular file can never be made, whoever runs the server.
    ASSERT_TRUE(m_data.setIni("CatOutArh", m_data.filePath("db.sqlite/archive/")));
    startServer();
    const int receiptsBefore = m_data.receiptNumber();
    // Built with QDir::filePath so it matches the configured folder joined with the file name.
    const QString moving =
        "Переносим в архив файл чека - " +
        QDir::toNativeSeparators(QDir(m_data.filePath("db.sqlite/archive/")).filePath("ch_9.txt"));

    m_data.dropInput("ch_9.txt", oneTea("9"));
    ASSERT_TRUE(m_server.waitForLine(moving)) << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/ch_9.log"), resultFileBytes(0, kPrinted));
    // An ASSERT, because every later tick is compared with this receipt number and with the tape
    // read next.
    ASSERT_EQ(m_data.receiptNumber(), receiptsBefore + 1);
    const QString tape = m_data.tape();

    for (int tick = 2; tick <= 4; ++tick) {
        // Each tick answers afresh; the file of the tick before is taken away first.
        ASSERT_TRUE(QFile::remove(m_data.filePath("out/ch_9.log")));
        // tick counts appearances of the moving line; the first was already seen above, so the
        // loop starts at 2.
        ASSERT_TRUE(m_server.waitForLine(moving, tick)) << "tick " << tick << m_server.transcript();
        EXPECT_EQ(m_data.readFile("out/ch_9.log"), resultFileBytes(0, kPrinted)) << "tick " << tick;
        // The file stays in in/, yet the receipt number, tape and head rows stay as they were
        // after the first print.
        EXPECT_TRUE(m_data.exists("in/ch_9.txt")) << "tick " << tick;
        EXPECT_EQ(m_data.receiptNumber(), receiptsBefore + 1) << "tick " << tick;
        EXPECT_EQ(m_data.tape(), tape) << "tick " << tick;
        EXPECT_EQ(headRows(), 1) << "tick " << tick;
    }
}

} // namespace
} // namespace e2e
