#include "checkd_fixture.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <map>
#include <random>
#include <tuple>

// The server killed (SIGKILL) at random moments while receipt files and queued web receipts keep
// arriving for four registrars on three devices, printing at once (two records reach one
// device, an ATOL and a second Shtrih-M have their own), with now and then a registrar fault
// in the middle of a receipt or at its close, or a shift closed at the device between two lives.
// After every life: no receipt is in the fiscal storage twice, and every file answered 0 has
// its receipt there. At the end every file and every queued receipt is printed exactly once
// (files answered 0 and archived, the queue empty) and stored as the fiscal document its
// journal entry names.
//
// Over a line (ctest -L wire, or TAMBLO_E2E_LINE=pty|tcp) the Shtrih-M device is served by
// tamblo-registrar and its faults are the line's: cut after the call ran, its answer dropped or
// damaged, the frame refused, the device switched off right after it acted, the line gone for
// a whole life.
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

// Every fifth file goes to registrar 3, an ATOL, and every fifth to registrar 4, a Shtrih-M
// device of its own (in the server's process); of the others, odd ones to registrar 1 and
// even ones to registrar 2, both the same Shtrih-M device. Each device prints in its own lane,
// all at once.
constexpr int kAtol = 3;
constexpr int kSecondShtrih = 4;
const QString kAtolIp = QStringLiteral("127.0.0.1");
const QString kSecondShtrihState = QStringLiteral("shtrih-4");

int registrarOf(int i) {
    return i % 5 == 0 ? kAtol : i % 5 == 3 ? kSecondShtrih : i % 2 == 1 ? 1 : 2;
}

// The fiscal storages: registrars 1 and 2 share the first.
enum Storage { kFirstStorage, kAtolStorage, kSecondStorage };
Storage storageOf(int registrar) {
    return registrar == kAtol           ? kAtolStorage
           : registrar == kSecondShtrih ? kSecondStorage
                                        : kFirstStorage;
}

QByteArray receiptOf(int i) {
    const QString price = QString::number(totalOf(i));
    const QString head = QStringLiteral("head|%1|%2|0||1||0||").arg(registrarOf(i)).arg(i);
    if (registrarOf(i) == kAtol) {
        return receiptFile({head,
                            "goods|" + price + "|Товар " + price + "|1|" + price +
                                "|1|1000|0|0|7|0|" + price + "||4|1",
                            "end|0|" + price + "|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|2"});
    }
    return receiptFile(
        {head, "goods|" + price + "|Товар " + price + "|1|" + price + "|1|4|0|" + price + "||4|1",
         "end|0|" + price + "|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"});
}

// Queued web receipt j costs 5000 + j rubles.
int queuedTotal(int j) {
    return 5000 + j;
}

class CrashTest : public CheckdTest {
protected:
    // Receipts of every device: total in whole rubles -> how many times signed.
    std::map<int, int> fiscalReceipts() const {
        std::map<int, int> totals = m_data.fiscalReceiptTotals();
        for (const QJsonObject& state : {atolState(), m_data.registrarState(kSecondShtrihState)}) {
            for (const QJsonValue& d : state["fiscalDocuments"].toArray()) {
                if (d["kind"].toInt() == 3) {
                    ++totals[int(d["total"].toDouble() / 10000)];
                }
            }
        }
        return totals;
    }
    bool setSecondShtrih(const QString& key, const QString& value) const {
        return runTool(QStringLiteral("tamblo-registrar"),
                       {QStringLiteral("--data-dir"), m_data.path(), QStringLiteral("set"),
                        QStringLiteral("shtrih"), QString::number(kSecondShtrih), key, value})
                   .exitCode == 0;
    }
    QJsonObject atolState() const {
        return m_data.registrarState(QStringLiteral("atol-%1-5555").arg(kAtolIp));
    }
    bool setAtol(const QString& key, const QString& value = QStringLiteral("-")) const {
        return runTool(QStringLiteral("tamblo-registrar"),
                       {QStringLiteral("--data-dir"), m_data.path(), QStringLiteral("set"),
                        QStringLiteral("atol"), kAtolIp, key, value})
                   .exitCode == 0;
    }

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
    const QByteArray over = overTheWire() ? " over " + e2eLine().toUtf8() : QByteArray();
    std::printf("crash test%s: %d files, %d lives, seed %u\n", over.constData(), files, lives,
                seed);
    std::mt19937 random(seed);
    const auto chance = [&](int percent) { return int(random() % 100) < percent; };
    const char* const kFaults[] = {"raise", "raise-after", "fail-after", "die", "die-after"};
    const char* const kLineFaults[] = {"cut-after", "drop-answer", "bad-lrc", "nak", "die-after"};
    // A fault at an item leaves a receipt open on the device; one at the close leaves its fate
    // to the fiscal storage.
    const char* const kFaultedCalls[] = {"FNCloseCheckEx", "FNCloseCheckEx", "FNOperation"};
    const int queued = files / 4;
    const ToolRun second =
        runTool(QStringLiteral("tamblo-checkd"),
                QStringList{QStringLiteral("--data-dir"), m_data.path(),
                            QStringLiteral("registrar"), QStringLiteral("add"), QStringLiteral("2"),
                            QStringLiteral("--com-port"), QStringLiteral("1")} +
                    (overTheWire() ? QStringList{QStringLiteral("--device")} + m_line.deviceArgs()
                                   : QStringList{QStringLiteral("--emulated")}));
    ASSERT_EQ(second.exitCode, 0) << second.err.constData();
    ASSERT_EQ(runTool(QStringLiteral("tamblo-checkd"),
                      {QStringLiteral("--data-dir"), m_data.path(), QStringLiteral("registrar"),
                       QStringLiteral("add"), QString::number(kAtol), QStringLiteral("--make"),
                       QStringLiteral("atol"), QStringLiteral("--ip"), kAtolIp,
                       QStringLiteral("--emulated")})
                  .exitCode,
              0);
    ASSERT_EQ(
        runTool(QStringLiteral("tamblo-registrar"),
                {QStringLiteral("--data-dir"), m_data.path(), QStringLiteral("add-atol"), kAtolIp})
            .exitCode,
        0);
    const char* const kAtolFaultedCalls[] = {"closeReceipt", "closeReceipt", "registration"};
    ASSERT_EQ(
        runTool(QStringLiteral("tamblo-checkd"),
                {QStringLiteral("--data-dir"), m_data.path(), QStringLiteral("registrar"),
                 QStringLiteral("add"), QString::number(kSecondShtrih),
                 QStringLiteral("--com-port"), QStringLiteral("2"), QStringLiteral("--emulated")})
            .exitCode,
        0);
    ASSERT_EQ(
        runTool(QStringLiteral("tamblo-registrar"),
                {QStringLiteral("--data-dir"), m_data.path(), QStringLiteral("add-shtrih"),
                 QString::number(kSecondShtrih), QStringLiteral("--com"), QStringLiteral("2")})
            .exitCode,
        0);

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
    int enqueued = 0;
    const auto enqueue = [&](int count) {
        for (int k = 0; k < count && enqueued < queued; ++k) {
            ++enqueued;
            const int registrars[] = {1, 2, kSecondShtrih};
            ASSERT_TRUE(m_data.enqueueReceipt(registrars[enqueued % 3], queuedTotal(enqueued),
                                              QStringLiteral("w%1").arg(enqueued)))
                << "queued receipt " << enqueued;
        }
    };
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
        if (chance(100 * queued / lives + 1)) {
            enqueue(1);
        }
        if (overTheWire() && !m_line.isRunning()) {
            ASSERT_TRUE(m_line.restart()) << m_line.transcript().toStdString();
            unplugged = false;
        } else if (unplugged) {
            m_data.setRegistrar("com-port", "1");
            unplugged = false;
        } else if (chance(10)) {
            ++faults;
            m_data.setRegistrar(QString::fromLatin1(overTheWire() ? kLineFaults[random() % 5]
                                                                  : kFaults[random() % 5]),
                                QString::fromLatin1(kFaultedCalls[random() % 3]));
        } else if (chance(4)) {
            ++faults;
            setSecondShtrih(QString::fromLatin1(kFaults[random() % 5]),
                            QString::fromLatin1(kFaultedCalls[random() % 3]));
        } else if (chance(4)) {
            ++faults;
            setAtol(QString::fromLatin1(kFaults[random() % 5]),
                    QString::fromLatin1(kAtolFaultedCalls[random() % 3]));
        } else if (chance(3)) {
            m_data.setRegistrar("z-report"); // refused while a receipt is open: that is fine
        } else if (chance(3)) {
            ++faults;
            if (overTheWire()) {
                m_line.stop(); // for one life the line is gone
                unplugged = true;
            } else {
                unplugged = m_data.setRegistrar("com-port", "9"); // for one life it cannot be asked
            }
        }
    }
    drop(files);
    enqueue(queued);

    // One last life without a kill finishes the work.
    if (overTheWire()) {
        if (!m_line.isRunning()) {
            ASSERT_TRUE(m_line.restart()) << m_line.transcript().toStdString();
        }
    } else {
        m_data.setRegistrar("com-port", "1");
    }
    m_data.setRegistrar("clear-faults");
    setAtol(QStringLiteral("clear-faults"));
    setSecondShtrih(QStringLiteral("clear-faults"), {});
    startServer();
    // Up to 200 files may be left for this life: on a loaded machine that outlasts one wait,
    // so the wait only has to see the pile shrink.
    const auto queueDepth = [&] {
        return m_data.scalar(R"(SELECT COUNT(*) FROM "HeadCheckOtloj")").toInt();
    };
    for (qsizetype left = m_data.inputFiles().size() + queueDepth(); left > 0;
         left = m_data.inputFiles().size() + queueDepth()) {
        ASSERT_TRUE(m_server.waitUntil([&] {
            return m_data.inputFiles().size() + queueDepth() < left;
        })) << "still waiting: "
            << m_data.inputFiles().join(' ').toStdString() << ", " << queueDepth()
            << " queued, seed " << seed << "\n"
            << m_server.transcript().substr(
                   m_server.transcript().size() > 4000 ? m_server.transcript().size() - 4000 : 0);
    }
    EXPECT_EQ(m_server.stop(), 0);

    std::map<int, int> expected;
    for (int i = 1; i <= files; ++i) {
        expected[totalOf(i)] = 1;
        EXPECT_EQ(m_data.readFile("out/" + fileName(i).chopped(4) + ".log"),
                  resultFileBytes(0, QStringLiteral("Чек пробит успешно")))
            << fileName(i).toStdString();
    }
    for (int j = 1; j <= queued; ++j) {
        expected[queuedTotal(j)] = 1;
    }
    EXPECT_EQ(fiscalReceipts(), expected) << "seed " << seed;
    const auto rows = m_data.rows(R"(SELECT h."SummCheck", j."documentNumber", h."NumSession",
        h."NumCheck", h."NumPos" FROM "HeadCheck" h
        LEFT JOIN "printJournal" j ON j."nn_head" = h."nn")");
    EXPECT_EQ(int(rows.size()), files + queued);
    // Document numbers per storage.
    std::map<std::pair<Storage, int>, double> totalByNumber;
    const std::pair<Storage, QJsonObject> storages[] = {
        {kFirstStorage, m_data.registrarState()},
        {kAtolStorage, atolState()},
        {kSecondStorage, m_data.registrarState(kSecondShtrihState)}};
    for (const auto& [storage, state] : storages) {
        for (const QJsonValue& d : state["fiscalDocuments"].toArray()) {
            totalByNumber[{storage, d.toObject()["number"].toInt()}] =
                d.toObject()["total"].toDouble();
        }
    }
    std::map<std::tuple<Storage, int, int>, int> receiptNumbers;
    for (const QVariantMap& row : rows) {
        const Storage storage = storageOf(row["NumPos"].toInt());
        const int number = row["documentNumber"].toInt();
        const double signedTotal = totalByNumber[{storage, number}];
        EXPECT_EQ(signedTotal, row["SummCheck"].toDouble())
            << "storage " << storage << " document " << number;
        ++receiptNumbers[{storage, row["NumSession"].toInt(), row["NumCheck"].toInt()}];
    }
    for (const auto& [key, count] : receiptNumbers) {
        EXPECT_EQ(count, 1) << "storage " << std::get<0>(key) << " shift " << std::get<1>(key)
                            << " receipt " << std::get<2>(key);
    }
    EXPECT_TRUE(
        m_data.rows(R"(SELECT * FROM "printJournal" WHERE "state" <> 'archived')").isEmpty());

    std::printf("crash test: %d lives (%d killed, %d died of an injected fault, %d faults "
                "injected), %d files and %d queued receipts printed once each, %d fiscal "
                "documents on the first Shtrih-M device, %d on the second, %d on the ATOL; %d "
                "documents left open "
                "cancelled; settled at "
                "start-up or before a print: %d found signed, %d not signed, %d could not be "
                "asked; %.1f s\n",
                lives, killed, diedOfFaults, faults, files, queued,
                int(m_data.registrarState()["documentNumber"].toInt()),
                int(m_data.registrarState(kSecondShtrihState)["documentNumber"].toInt()),
                int(atolState()["fiscalDocuments"].toArray().size()),
                countLogLines(QStringLiteral("На кассе остался открытый документ")),
                countLogLines(QStringLiteral(" найден в ФН: ФД № ")),
                countLogLines(QStringLiteral(" не найден в ФН: документ не пробит")),
                countLogLines(QStringLiteral(" - не удалось проверить в ФН: ")),
                double(elapsed.elapsed()) / 1000);
}

} // namespace
} // namespace e2e
