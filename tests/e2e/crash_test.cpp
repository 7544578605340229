#include "checkd_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <map>
#include <random>

// The server killed (SIGKILL) at random moments while receipt files keep arriving, with now
// and then a registrar fault at the close or a shift closed at the device between two lives.
// After every life: no receipt is in the fiscal storage twice, and every file answered 0 has
// its receipt there. At the end every file is printed exactly once, answered 0, archived and
// stored as the fiscal document its journal entry names.
//
// TAMBLO_CRASH_FILES, TAMBLO_CRASH_LIVES and TAMBLO_CRASH_SEED change the run (bench/ runs it
// longer); the figures go to stdout.
namespace e2e {
namespace {

int setting(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

QString fileName(int i) {
    return QStringLiteral("ch_%1.txt").arg(i, 4, 10, QLatin1Char('0'));
}

// File i costs 1000 + i rubles: the fiscal storage's record tells the receipts apart by total.
int totalOf(int i) {
    return 1000 + i;
}

QByteArray receiptOf(int i) {
    return oneItemReceipt(totalOf(i), QString::number(i));
}

class CrashTest : public CheckdTest {
protected:
    std::map<int, int> fiscalReceipts() const { return m_data.fiscalReceiptTotals(); }

    // The invariants that hold at every moment; false stops the run.
    bool checkAfterLife(int life, int dropped) {
        const std::map<int, int> receipts = fiscalReceipts();
        for (const auto& [total, count] : receipts) {
            EXPECT_EQ(count, 1) << "life " << life << ": receipt of " << total << " signed "
                                << count << " times";
            if (count != 1) {
                return false;
            }
        }
        for (int i = 1; i <= dropped; ++i) {
            const QByteArray answer = m_data.readFile("out/" + fileName(i).chopped(4) + ".log");
            if (answer.startsWith("0\r\n") && !receipts.count(totalOf(i))) {
                ADD_FAILURE() << "life " << life << ": " << fileName(i).toStdString()
                              << " answered 0 but not in the fiscal storage";
                return false;
            }
        }
        return true;
    }

    int countLogLines(const QString& part) const {
        int count = 0;
        const QDir logs(m_data.filePath(QStringLiteral("logs")));
        for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            count += int(QString::fromUtf8(m_data.readFile("logs/" + name)).count(part));
        }
        return count;
    }
};

TEST_F(CrashTest, KilledAtRandomMomentsEveryFileIsPrintedExactlyOnce) {
    const int files = setting("TAMBLO_CRASH_FILES", 200);
    const int lives = setting("TAMBLO_CRASH_LIVES", 300);
    const auto seed = static_cast<unsigned>(
        setting("TAMBLO_CRASH_SEED", int(QDateTime::currentMSecsSinceEpoch() % 1000000)));
    std::printf("crash test: %d files, %d lives, seed %u\n", files, lives, seed);
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    const char* const kFaults[] = {"raise", "raise-after", "fail-after", "die", "die-after"};

    QElapsedTimer elapsed;
    elapsed.start();
    int dropped = 0;
    const auto drop = [&](int count) {
        for (int k = 0; k < count && dropped < files; ++k) {
            ++dropped;
            m_data.dropInput(fileName(dropped), receiptOf(dropped));
        }
    };
    drop(std::min(files, 10));
    int killed = 0;
    int diedOfFaults = 0;
    int faults = 0;
    bool unplugged = false;
    for (int life = 1; life <= lives; ++life) {
        QProcess server;
        server.setProcessEnvironment(serverEnvironment());
        server.setStandardOutputFile(QProcess::nullDevice());
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(QDir(QStringLiteral(TAMBLO_BIN_DIR)).filePath(QStringLiteral("tamblo-checkd")),
                     {QStringLiteral("--data-dir"), m_data.path()});
        ASSERT_TRUE(server.waitForStarted(kWaitMs)) << "life " << life;
        // Start-up takes some 100 ms, a receipt some 50: the kills land anywhere from the
        // settling at start-up to the middle of a batch.
        if (server.waitForFinished(int(random() % 200))) {
            ++diedOfFaults;
        } else {
            server.kill();
            server.waitForFinished(kWaitMs);
            ++killed;
        }
        if (!checkAfterLife(life, dropped)) {
            FAIL() << "seed " << seed << ", life " << life;
        }
        // Files keep arriving, spread over the lives, so the last ones still have work.
        const double rate = double(files - dropped) / (lives - life + 1);
        drop(int(rate) + (int(random() % 1000) < int((rate - int(rate)) * 1000) ? 1 : 0));
        if (unplugged) {
            m_data.setRegistrar("com-port", "1");
            unplugged = false;
        } else if (chance(10)) {
            ++faults;
            m_data.setRegistrar(QString::fromLatin1(kFaults[random() % 5]), "FNCloseCheckEx");
        } else if (chance(3)) {
            m_data.setRegistrar("z-report"); // refused while a receipt is open: that is fine
        } else if (chance(3)) {
            ++faults;
            unplugged = m_data.setRegistrar("com-port", "9"); // for one life it cannot be asked
        }
    }
    drop(files);

    // One last life without a kill finishes the work.
    m_data.setRegistrar("com-port", "1");
    m_data.setRegistrar("clear-faults");
    startServer();
    // Up to 200 files may be left for this life: on a loaded machine that outlasts one wait,
    // so the wait only has to see the pile shrink.
    for (qsizetype left = m_data.inputFiles().size(); left > 0; left = m_data.inputFiles().size()) {
        ASSERT_TRUE(m_server.waitUntil([&] { return m_data.inputFiles().size() < left; }))
            << "still waiting: " << m_data.inputFiles().join(' ').toStdString() << ", seed "
            << seed;
    }
    EXPECT_EQ(m_server.stop(), 0);

    std::map<int, int> expected;
    for (int i = 1; i <= files; ++i) {
        expected[totalOf(i)] = 1;
        EXPECT_EQ(m_data.readFile("out/" + fileName(i).chopped(4) + ".log"),
                  resultFileBytes(0, QStringLiteral("Чек пробит успешно")))
            << fileName(i).toStdString();
    }
    EXPECT_EQ(fiscalReceipts(), expected) << "seed " << seed;
    const auto rows = m_data.rows(R"(SELECT h."SummCheck", j."documentNumber", h."NumSession",
        h."NumCheck" FROM "HeadCheck" h LEFT JOIN "printJournal" j ON j."nn_head" = h."nn")");
    EXPECT_EQ(int(rows.size()), files);
    std::map<int, double> totalByNumber;
    for (const QJsonValue& d : m_data.registrarState()["fiscalDocuments"].toArray()) {
        totalByNumber[d.toObject()["number"].toInt()] = d.toObject()["total"].toDouble();
    }
    std::map<std::pair<int, int>, int> receiptNumbers;
    for (const QVariantMap& row : rows) {
        const int number = row["documentNumber"].toInt();
        EXPECT_EQ(totalByNumber[number], row["SummCheck"].toDouble()) << "document " << number;
        ++receiptNumbers[{row["NumSession"].toInt(), row["NumCheck"].toInt()}];
    }
    for (const auto& [key, count] : receiptNumbers) {
        EXPECT_EQ(count, 1) << "shift " << key.first << " receipt " << key.second;
    }
    EXPECT_TRUE(
        m_data.rows(R"(SELECT * FROM "printJournal" WHERE "state" <> 'archived')").isEmpty());

    std::printf("crash test: %d lives (%d killed, %d died of an injected fault, %d faults "
                "injected), %d files printed once each, %d fiscal documents; settled at "
                "start-up or before a print: %d found signed, %d not signed, %d could not be "
                "asked; %.1f s\n",
                lives, killed, diedOfFaults, faults, files,
                int(m_data.registrarState()["documentNumber"].toInt()),
                countLogLines(QStringLiteral(" найден в ФН: ФД № ")),
                countLogLines(QStringLiteral(" не найден в ФН: документ не пробит")),
                countLogLines(QStringLiteral(" - не удалось проверить в ФН: ")),
                double(elapsed.elapsed()) / 1000);
}

} // namespace
} // namespace e2e
