/*
 * Sets up a checkd data folder with an emulated ATOL registrar registered as number 2. Each test
 * drops ATOL receipt files or correction files into the input folder, then starts the real server.
 * It then checks the answers in out/, the moves to archive/ and the server log. It also checks the
 * HeadCheck, goodsCheck, EndCheck and printJournal rows and the fiscal documents held in the
 * emulated registrars' state. Files are dropped before startServer so the first scan sees them
 * all. Registrar state and tables are read only after waiting for an answer or for archiving.
 */
#include "checkd_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

// Receipt files for an ATOL registrar and correction files, sent to the real server as a
// sender does, and what the emulated registrars' fiscal storages hold afterwards.
namespace e2e {
namespace {

// These are the message texts that answer files carry with code 0 and -1; they are compared byte
// for byte through resultFileBytes.
const QString kPrinted = QStringLiteral("Чек пробит успешно");
const QString kFailed = QStringLiteral("Ошибка пробития чека");

// The ATOL layout: goods lines of fourteen fields, closing lines of eighteen.
QByteArray atolReceipt(const QString& type, int rubles) {
    // The end line's third field is the total. The bread line is 2 × 50,5 = 101 and the second
    // good costs rubles, so rubles 80 gives 181. The type goes into the head's fourth field, so a
    // test can pass an empty or unsupported type.
    const QString price = QString::number(rubles);
    return receiptFile(
        {"head|2|" + price + "|" + type + "|buyer@example.com|1|||",
         "goods|100|Хлеб|2|50,5|1|2000|0|0|0|0|101||4|1",
         "goods|200|Товар " + price + "|1|" + price + "|1|1000|0|0|7|0|" + price + "||4|1",
         "end|0|" + QString::number(101 + rubles) + "|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|2"});
}

class AtolAndCorrectionFilesTest : public CheckdTest {
protected:
    void SetUp() override {
        // The base setup runs before the registrar is added. An ASSERT_EQ failing in SetUp ends
        // the test before its body runs.
        CheckdTest::SetUp();
        ASSERT_EQ(
            runTool("tamblo-checkd", {"--data-dir", m_data.path(), "registrar", "add", "2",
                                      "--make", "atol", "--ip", "127.0.0.1", "--name", "Атол"})
                .exitCode,
            0);
        ASSERT_EQ(
            runTool("tamblo-registrar", {"--data-dir", m_data.path(), "add-atol", "127.0.0.1"})
                .exitCode,
            0);
    }
    // Reads the emulated ATOL registrar's state afresh on each call, so a value taken after a
    // print already reflects it.
    QJsonObject atol() const { return m_data.registrarState("atol-127.0.0.1-5555"); }
    // Changes a setting of the emulated ATOL device through the tool; it returns false when the
    // tool exits non-zero, and callers ASSERT on that.
    bool setAtol(const QString& key, const QString& value) const {
        return runTool("tamblo-registrar",
                       {"--data-dir", m_data.path(), "set", "atol", "127.0.0.1", key, value})
                   .exitCode == 0;
    }
    // Documents of a kind in a fiscal storage's archive: total in whole rubles -> how many.
    static std::map<int, int> documents(const QJsonObject& state, int kind) {
        // The total is truncated to whole rubles, so 1810000 gives key 181. Documents of other
        // kinds are skipped, and an absent array gives an empty map.
        std::map<int, int> totals;
        for (const QJsonValue& d : state["fiscalDocuments"].toArray()) {
            if (d["kind"].toInt() == kind) {
                ++totals[int(d["total"].toDouble() / 10000)];
            }
        }
        return totals;
    }
    bool waitAnswer(const QString& name) {
        // chopped(4) drops the four-character extension, so "ch_a.txt" waits for out/ch_a.log;
        // every name passed must end in such an extension.
        return m_server.waitUntil([&] { return m_data.exists("out/" + name.chopped(4) + ".log"); });
    }
    QByteArray answer(const QString& name) const {
        return m_data.readFile("out/" + name.chopped(4) + ".log");
    }
    bool archived(const QString& name) const {
        // Both conditions must hold: a file only removed from input, or only present in the
        // archive, does not count.
        return !m_data.exists("in/" + name) && m_data.exists("archive/" + name);
    }
};

TEST_F(AtolAndCorrectionFilesTest, AReceiptFilePrintsOnTheAtolRegistrarAtItsAddress) {
    m_data.dropInput("ch_a.txt", atolReceipt("0", 80));
    startServer();
    // Waits for the move to archive rather than for the answer, so the tape, state and rows below
    // are read after the file was fully handled.
    ASSERT_TRUE(m_server.waitUntil([&] { return archived("ch_a.txt"); })) << m_server.transcript();
    EXPECT_EQ(answer("ch_a.txt"), resultFileBytes(0, kPrinted));

    const QString tape = QString::fromUtf8(m_data.readFile("registrars/atol-127.0.0.1-5555.tape"));
    // Each fragment is checked on its own, in no order; "=181" is the total traced in atolReceipt.
    for (const char* expected : {"ПРИХОД", "1. Хлеб", "НДС 20%", "2. Товар 80", "НДС 10%", "=181",
                                 "НАЛИЧНЫМИ", "СНО", "buyer@example.com"}) {
        EXPECT_TRUE(tape.contains(QString::fromUtf8(expected))) << expected;
    }
    // Exactly one kind-3 document with total 181, so the receipt was signed once.
    EXPECT_EQ(documents(atol(), 3), (std::map<int, int>{{181, 1}}));
    const auto heads = m_data.rows(R"(SELECT "NumPos", "NumCheck", "NumSession", "SummCheck",
        "typeTax", "nn" FROM "HeadCheck")");
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0]["NumPos"].toInt(), 2);
    EXPECT_EQ(heads[0]["NumCheck"].toInt(), atol()["receiptNumber"].toInt());
    EXPECT_EQ(heads[0]["NumSession"].toInt(), atol()["shiftNumber"].toInt());
    // SummCheck stores the total scaled by 10000: 181 rubles is 1810000.
    EXPECT_EQ(heads[0]["SummCheck"].toLongLong(), 1810000);
    EXPECT_EQ(heads[0]["typeTax"].toInt(), 2);
    const auto goods = m_data.rows(R"(SELECT "Nalog", "barcode" FROM "goodsCheck" ORDER BY "nn")");
    ASSERT_EQ(goods.size(), 2u);
    EXPECT_EQ(goods[0]["Nalog"].toInt(), 2000);
    EXPECT_EQ(goods[1]["Nalog"].toInt(), 7) << "the last tax code that is not 0";
    EXPECT_EQ(goods[1]["barcode"].toString(), "7");
    const auto ends = m_data.rows(R"(SELECT * FROM "EndCheck")");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0]["Sum1"].toLongLong(), 1810000);
    // Sum1 carries the whole cash payment; only Sum11 to Sum16 are checked for zero here.
    for (int k = 11; k <= 16; ++k) {
        EXPECT_EQ(ends[0]["Sum" + QString::number(k)].toLongLong(), 0) << k;
    }
}

TEST_F(AtolAndCorrectionFilesTest, ReceiptsTheRegistrarCannotTakeAreAnsweredAndNotStored) {
    // The first close on the emulated device fails. The test later expects this same file to print
    // on a following tick, so a later close must succeed.
    ASSERT_TRUE(setAtol("close-fails", "1"));
    // Totals 182, 183 and 184 keep the three files apart in documents(); only 182 may ever appear.
    m_data.dropInput("ch_a_not_closed.txt", atolReceipt("0", 81));
    m_data.dropInput("ch_b_no_type.txt", atolReceipt("", 82));
    m_data.dropInput("ch_c_type_7.txt", atolReceipt("7", 83));
    startServer();
    for (const char* name : {"ch_a_not_closed.txt", "ch_b_no_type.txt", "ch_c_type_7.txt"}) {
        ASSERT_TRUE(waitAnswer(name)) << name << m_server.transcript();
        // All three answer -1 with the failure text, whatever the cause.
        EXPECT_EQ(answer(name), resultFileBytes(-1, kFailed)) << name;
    }
    // A receipt's lines reach the log once it is done, just after its answer.
    EXPECT_TRUE(m_server.waitForLine("Ошибка формата чека. Не определяется тип чека"));
    EXPECT_TRUE(m_server.waitForLine("Ошибка - Не указан обязательный параметр"))
        << "a receipt without a type is not opened";
    // None of the failed receipts wrote a head row.
    EXPECT_TRUE(m_data.rows(R"(SELECT 1 FROM "HeadCheck")").isEmpty());

    // The receipt that was not closed prints on the next tick, once; the others stay.
    ASSERT_TRUE(m_server.waitUntil([&] { return archived("ch_a_not_closed.txt"); }))
        << m_server.transcript();
    EXPECT_EQ(documents(atol(), 3), (std::map<int, int>{{182, 1}}));
    EXPECT_TRUE(m_data.exists("in/ch_b_no_type.txt"));
    EXPECT_TRUE(m_data.exists("in/ch_c_type_7.txt"));
}

// The server dies at the close, before or right after the registrar signed the receipt; after
// a restart each file is printed exactly once and answered 0.
TEST_F(AtolAndCorrectionFilesTest, AServerKilledAtTheCloseNeverPrintsTwice) {
    // Incremented before use, so the two faults print 91 and 92 rubles, giving documents with
    // totals 192 and 193.
    int rubles = 90;
    for (const char* fault : {"die", "die-after"}) {
        const QString name = QStringLiteral("ch_%1.txt").arg(fault);
        ++rubles;
        // Arms the fault at closeReceipt. waitForEnd then expects the first server process to exit
        // on its own, and the second start handles the file still in the input folder.
        ASSERT_TRUE(setAtol(fault, "closeReceipt"));
        m_data.dropInput(name, atolReceipt("0", rubles));
        startServer();
        ASSERT_TRUE(m_server.waitForEnd()) << fault << m_server.transcript();
        startServer();
        ASSERT_TRUE(m_server.waitUntil([&] { return archived(name); }))
            << fault << m_server.transcript();
        EXPECT_EQ(answer(name), resultFileBytes(0, kPrinted)) << fault;
        // Lookup by total: a second print would give 2 and a lost one 0.
        EXPECT_EQ(documents(atol(), 3)[101 + rubles], 1) << fault << ": printed exactly once";
        // Stops the restarted server with exit code 0, so the next iteration starts a fresh
        // process.
        EXPECT_EQ(m_server.stop(), 0);
    }
    // Killed before the close, the first receipt was left open on the registrar: the next
    // print cancelled it.
    EXPECT_EQ(m_server.count("Касса № 2. На кассе остался открытый документ (чек), отменяем его"),
              1)
        << m_server.transcript();
    // One head row per file, two in all, and no journal entry left outside the archived state.
    EXPECT_EQ(m_data.rows(R"(SELECT 1 FROM "HeadCheck")").size(), 2u);
    EXPECT_TRUE(
        m_data.rows(R"(SELECT 1 FROM "printJournal" WHERE "state" <> 'archived')").isEmpty());
}

TEST_F(AtolAndCorrectionFilesTest, CorrectionFilesPrintOnePerTick) {
    // Income correction of 150 (cash 100, card 50), simplified tax system; then one of 70.
    m_data.dropInput("crr_1.txt", "1|0|1|150|100|50|0|0|0|0|0|0|0|0|0|2|\r\n");
    m_data.dropInput("crr_2.txt", "1|1|3|70|70|0|0|0|0|0|0|0|0|0|0|1|\r\n");
    // Names registrar 9, which this test never configures.
    m_data.dropInput("crr_9.txt", "9|0|1|10|10|0|0|0|0|0|0|0|0|0|0|1|\r\n");
    startServer();
    const QString found = "Есть файлы с чеками коррекции.Считываем данные";
    // crr_2 is handled on the tick after crr_1, so waiting for it covers both files.
    ASSERT_TRUE(m_server.waitUntil([&] { return archived("crr_2.txt"); })) << m_server.transcript();
    EXPECT_TRUE(archived("crr_1.txt"));
    EXPECT_EQ(answer("crr_1.txt"), resultFileBytes(0, kPrinted));
    EXPECT_EQ(answer("crr_2.txt"), resultFileBytes(0, kPrinted));
    const QStringList lines = m_server.lines();
    const int first = m_server.indexOf("Считываем данные из файла - crr_1.txt");
    const int second = m_server.indexOf("Считываем данные из файла - crr_2.txt");
    // indexOf gives -1 when the line is missing; requiring more than 0 also rejects a match on the
    // very first log line.
    ASSERT_GT(first, 0);
    EXPECT_GT(m_server.indexOf(found, first), 0);
    // The scan line searched from crr_1's reading must come before crr_2's reading, so a new scan
    // started between the two files.
    EXPECT_LT(m_server.indexOf(found, first), second) << "the second file on the next tick";

    const QJsonObject shtrih = m_data.registrarState();
    // Kind-31 documents keyed by ruble total: one of 150 and one of 70.
    EXPECT_EQ(documents(shtrih, 31), (std::map<int, int>{{150, 1}, {70, 1}}));
    QList<int> operations;
    for (const QJsonValue& d : shtrih["fiscalDocuments"].toArray()) {
        if (d["kind"].toInt() == 31) {
            operations << d["operationType"].toInt();
        }
    }
    // The operation types, in archive order, match each file's third field: 1 then 3.
    EXPECT_EQ(operations, QList<int>({1, 3}));
    const QString tape = m_data.tape();
    EXPECT_TRUE(tape.contains("УСН доход")) << tape.toStdString();
    EXPECT_TRUE(tape.contains("ПО ПРЕДПИСАНИЮ"));

    // The file for an unknown registrar stays and logs its two lines on each tick.
    ASSERT_TRUE(m_server.waitForLine("Пробивается чек коррекции на кассе №9", 3));
    EXPECT_TRUE(m_data.exists("in/crr_9.txt"));
    EXPECT_FALSE(m_data.exists("out/crr_9.log"));
    const QStringList all = m_server.lines();
    const int at = static_cast<int>(all.lastIndexOf("Пробивается чек коррекции на кассе №9"));
    // On each tick the scan line, the reading line and this line come in that order.
    EXPECT_EQ(all[at - 1], "Считываем данные из файла - crr_9.txt");
    EXPECT_EQ(all[at - 2], found);
    // The log may end here; when more follows, the next line must not go on handling crr_9.
    if (at + 1 < all.size()) {
        EXPECT_FALSE(all[at + 1].contains("crr_9")) << all[at + 1].toStdString();
        EXPECT_FALSE(all[at + 1].startsWith("Нашли")) << all[at + 1].toStdString();
    }
}

} // namespace
} // namespace e2e
