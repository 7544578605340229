/*
 * End-to-end tests that each receipt file dropped into in/ is signed by the fiscal storage exactly
 * once. The tests cover faults injected at FNCloseCheckEx, a server process that dies, a shift
 * closed at the device, a tape that cannot be written and a database that refuses inserts. Each
 * test drops files through m_data, starts the server, and waits on files or log lines. It then
 * compares the registrar's signed totals, the answer files in out/ and the HeadCheck rows. Every
 * receipt gets its own ruble amount, so a total identifies one receipt, and fiscalReceipts counts
 * how often each total was signed.
 */
#include "checkd_fixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <map>

namespace e2e {
namespace {

const QString kPrinted = QStringLiteral("Чек пробит успешно");

QByteArray receiptOf(int rubles) {
    return oneItemReceipt(rubles, QString::number(rubles));
}

class ExactlyOnceTest : public CheckdTest {
protected:
    std::map<int, int> fiscalReceipts() const { return m_data.fiscalReceiptTotals(); }
    // The answer name drops the four-character extension and adds ".log", so ch_1.txt is answered
    // in out/ch_1.log. The file must equal the expected bytes exactly.
    bool answered(const QString& name, int code) const {
        return m_data.readFile("out/" + name.chopped(4) + ".log") ==
               resultFileBytes(code, kPrinted);
    }
    // A file counts as archived only once it is moved: gone from in/ and present in archive/.
    bool archived(const QString& name) const {
        return !m_data.exists("in/" + name) && m_data.exists("archive/" + name);
    }
    // Every stored receipt is the fiscal document its journal entry names, with its total.
    void expectRowsMatchTheFiscalStorage() const {
        // Maps each fiscal document number in the emulated registrar's state to its total; if a
        // number repeats, the last total wins.
        std::map<int, double> totalByNumber;
        for (const QJsonValue& d : m_data.registrarState()["fiscalDocuments"].toArray()) {
            totalByNumber[d.toObject()["number"].toInt()] = d.toObject()["total"].toDouble();
        }
        // The LEFT JOIN keeps heads without a journal entry. Their documentNumber becomes 0, and
        // the ASSERT below then fails unless the storage holds a document 0.
        const auto rows = m_data.rows(R"(SELECT h."nn", h."SummCheck", j."documentNumber"
            FROM "HeadCheck" h LEFT JOIN "printJournal" j ON j."nn_head" = h."nn")");
        for (const QVariantMap& row : rows) {
            const int number = row["documentNumber"].toInt();
            ASSERT_TRUE(totalByNumber.count(number)) << "head " << row["nn"].toInt();
            EXPECT_EQ(totalByNumber[number], row["SummCheck"].toDouble())
                << "head " << row["nn"].toInt() << " is fiscal document " << number;
        }
        // No two HeadCheck rows may share both NumSession and NumCheck.
        EXPECT_EQ(m_data
                      .rows(R"(SELECT 1 FROM "HeadCheck" GROUP BY "NumSession", "NumCheck"
                                 HAVING COUNT(*) > 1)")
                      .size(),
                  0)
            << "two rows with one receipt number";
    }
};

// The close of ch_<n>_b.txt goes wrong in one of the ways the field knows; the server may die
// of it. Then the shift may be closed at the device, and a file with an earlier name arrives
// before the server comes back. Every file ends printed exactly once, answered 0 only then.
TEST_F(ExactlyOnceTest, WhateverHappensAtTheCloseEachFileIsPrintedOnce) {
    struct Case {
        const char* fault; // at FNCloseCheckEx
        bool dies;         // the server process dies of it
        bool shiftClosedMeanwhile;
    };
    // Eight cases. Each pairs a fault with whether the server is expected to die of it and whether
    // a Z-report closes the shift before the restart.
    const Case cases[] = {
        {"raise", false, false},       {"raise", false, true},      {"die", true, false},
        {"die", true, true},           {"die-after", true, false},  {"die-after", true, true},
        {"raise-after", false, false}, {"fail-after", false, true},
    };
    std::map<int, int> expected;
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        // The case tag is built here; for example, the fourth case reads "die + Z". It is attached
        // to every failure message.
        const QString what =
            QStringLiteral("%1%2").arg(c.fault, c.shiftClosedMeanwhile ? " + Z" : "");
        // Case n uses total 100n+2 for the late file and 100n+1 for the early one. For n = 3 these
        // are 302 and 301, so every total in the run is distinct.
        const QString late = QStringLiteral("ch_%1_b.txt").arg(n);
        const QString early = QStringLiteral("ch_%1_a.txt").arg(n);
        ASSERT_TRUE(m_data.setRegistrar(c.fault, "FNCloseCheckEx")) << what.toStdString();
        m_data.dropInput(late, receiptOf(100 * n + 2));
        startServer(); // its first tick takes the file
        if (c.dies) {
            ASSERT_TRUE(m_server.waitForEnd()) << what.toStdString() << m_server.transcript();
        } else {
            ASSERT_TRUE(m_server.waitUntil([&] {
                return m_data.exists("out/" + late.chopped(4) + ".log");
            })) << what.toStdString()
                << m_server.transcript();
            EXPECT_EQ(m_server.stop(), 0) << what.toStdString();
        }
        // Never told "printed" for a receipt the storage does not hold.
        if (m_data.readFile("out/" + late.chopped(4) + ".log").startsWith("0\r\n")) {
            EXPECT_EQ(fiscalReceipts()[100 * n + 2], 1) << what.toStdString();
        }
        if (c.shiftClosedMeanwhile) {
            // Faults are cleared first, so the Z-report itself is not hit by the injected fault.
            ASSERT_TRUE(m_data.setRegistrar("clear-faults"));
            if (m_data.registrarStatus()["mode"].toInt() == 8) {
                ASSERT_TRUE(m_data.setRegistrar("mode", "2")); // the cashier cancels it there
            }
            ASSERT_TRUE(m_data.setRegistrar("z-report")) << what.toStdString();
        }
        m_data.dropInput(early, receiptOf(100 * n + 1));
        startServer();
        // After the restart, both files must end archived, including the late one whose close
        // failed.
        ASSERT_TRUE(m_server.waitUntil([&] { return archived(late) && archived(early); }))
            << what.toStdString() << m_server.transcript();
        EXPECT_TRUE(answered(late, 0)) << what.toStdString();
        EXPECT_TRUE(answered(early, 0)) << what.toStdString();
        // expected grows with every case, so each comparison also checks that no earlier receipt
        // was signed again.
        expected[100 * n + 1] = 1;
        expected[100 * n + 2] = 1;
        EXPECT_EQ(fiscalReceipts(), expected) << what.toStdString() << m_server.transcript();
        EXPECT_EQ(m_server.stop(), 0) << what.toStdString();
    }
    // There is one HeadCheck row per expected total, which is sixteen after the eight cases.
    EXPECT_EQ(m_data.rows(R"(SELECT * FROM "HeadCheck")").size(), expected.size());
    expectRowsMatchTheFiscalStorage();
}

// The server keeps the registrar in memory between calls; a fault set with tamblo-registrar
// while it runs still reaches its next call.
TEST_F(ExactlyOnceTest, AFaultSetWhileTheServerRunsReachesItsNextReceipt) {
    startServer();
    m_data.dropInput("ch_1.txt", receiptOf(150));
    // The first receipt shows the server is running before the fault is set from outside.
    ASSERT_TRUE(m_server.waitUntil([&] { return archived("ch_1.txt"); })) << m_server.transcript();

    ASSERT_TRUE(m_data.setRegistrar("die", "FNCloseCheckEx"));
    m_data.dropInput("ch_2.txt", receiptOf(151));
    // The server must end on its own on ch_2's close. If the new fault never reached it, this wait
    // fails.
    ASSERT_TRUE(m_server.waitForEnd())
        << "the fault did not reach the server" << m_server.transcript();

    ASSERT_TRUE(m_data.setRegistrar("clear-faults"));
    startServer();
    ASSERT_TRUE(m_server.waitUntil([&] { return archived("ch_2.txt"); })) << m_server.transcript();
    EXPECT_TRUE(answered("ch_2.txt", 0));
    // Total 151 appears once: the restart must not sign ch_2 a second time.
    EXPECT_EQ(fiscalReceipts(), (std::map<int, int>{{150, 1}, {151, 1}}));
    EXPECT_EQ(m_server.stop(), 0);
}

TEST_F(ExactlyOnceTest, ATapeThatCannotBeWrittenSignsNothingAndTheReceiptPrintsOnceMended) {
    startServer();
    const QString tape = m_data.filePath("registrars/shtrih-1.tape");
    // The rename sets an existing tape aside; the second condition accepts a tape that does not
    // exist yet.
    ASSERT_TRUE(QFile::rename(tape, tape + ".saved") || !QFile::exists(tape));
    // A directory at the tape's path keeps the tape from being opened as a file.
    ASSERT_TRUE(QDir().mkdir(tape)); // the paper tape cannot be written
    m_data.dropInput("ch_1.txt", receiptOf(150));
    // A few ticks, each of which used to sign the receipt once more.
    ASSERT_TRUE(m_server.waitForLine("Считываем данные из файла - ch_1.txt", 3))
        << m_server.transcript();
    // Three reads of the file later, nothing is signed, the answer does not claim printing, and
    // the file is still in in/.
    EXPECT_TRUE(fiscalReceipts().empty());
    EXPECT_FALSE(m_data.readFile("out/ch_1.log").startsWith("0\r\n"));
    EXPECT_TRUE(m_data.exists("in/ch_1.txt"));

    // Removing the directory lets the running server take the same file on a later tick.
    ASSERT_TRUE(QDir().rmdir(tape));
    ASSERT_TRUE(m_server.waitUntil([&] { return archived("ch_1.txt"); })) << m_server.transcript();
    EXPECT_TRUE(answered("ch_1.txt", 0));
    EXPECT_EQ(fiscalReceipts(), (std::map<int, int>{{150, 1}}));
    EXPECT_EQ(m_data.rows(R"(SELECT * FROM "HeadCheck")").size(), 1);
}

TEST_F(ExactlyOnceTest, ASignedReceiptWhoseRowsCannotBeStoredIsAnsweredPrintedAndStoredLater) {
    // The trigger aborts every insert into HeadCheck, so signing can succeed while storing the
    // rows fails.
    ASSERT_TRUE(m_data.exec(R"(CREATE TRIGGER "fail_head" BEFORE INSERT ON "HeadCheck"
                               BEGIN SELECT RAISE(ABORT, 'disk full'); END)"));
    startServer();
    m_data.dropInput("ch_1.txt", receiptOf(150));
    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.exists("out/ch_1.log"); }))
        << m_server.transcript();
    // The answer 0 comes once the receipt is signed, even though the file stays in in/ until its
    // rows are stored.
    EXPECT_TRUE(answered("ch_1.txt", 0)) << m_server.transcript();
    EXPECT_TRUE(m_data.exists("in/ch_1.txt"));
    EXPECT_EQ(fiscalReceipts(), (std::map<int, int>{{150, 1}}));

    ASSERT_TRUE(m_data.exec(R"(DROP TRIGGER "fail_head")"));
    // Once the trigger is dropped, the rows are stored and the file archived without a second
    // signature.
    ASSERT_TRUE(m_server.waitUntil([&] { return archived("ch_1.txt"); })) << m_server.transcript();
    EXPECT_TRUE(answered("ch_1.txt", 0));
    EXPECT_EQ(fiscalReceipts(), (std::map<int, int>{{150, 1}}));
    EXPECT_EQ(m_data.rows(R"(SELECT * FROM "HeadCheck")").size(), 1);
    expectRowsMatchTheFiscalStorage();
}

TEST_F(ExactlyOnceTest, TheSameBasketTwiceUnderOneNameIsTwoSales) {
    startServer();
    for (int sale = 1; sale <= 2; ++sale) {
        m_data.dropInput("ch_1.txt", receiptOf(150));
        // The second sale is dropped only after the first file has left in/, so it is a new file
        // with the same name and the same contents.
        ASSERT_TRUE(m_server.waitUntil([&] { return !m_data.exists("in/ch_1.txt"); }))
            << "sale " << sale << m_server.transcript();
        EXPECT_TRUE(answered("ch_1.txt", 0)) << "sale " << sale;
        // The count for 150 must equal the sale number: 1 after the first sale and 2 after the
        // second.
        EXPECT_EQ(fiscalReceipts(), (std::map<int, int>{{150, sale}})) << "sale " << sale;
    }
    EXPECT_EQ(m_data.rows(R"(SELECT * FROM "HeadCheck")").size(), 2);
}

} // namespace
} // namespace e2e
