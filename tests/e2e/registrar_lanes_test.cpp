#include "checkd_fixture.h"
#include "support/http_client.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <map>

// Registrars 1 to 4 on four emulated Shtrih-M devices, each printing at its own pace: the
// order of one registrar's files, one slow registrar holding back nothing but its own work,
// a Z report asked for over HTTP on one registrar while another prints, and the log lines of
// each receipt kept together. (How much faster four registrars are than one is a benchmark's
// question: bench/parallel.sh.)
namespace e2e {
namespace {

const QString kPrinted = QStringLiteral("Чек пробит успешно");

// File ch_<registrar>_<nn>.txt costs registrar × 1000 + nn rubles.
QString fileOf(int registrar, int nn) {
    return QStringLiteral("ch_%1_%2.txt").arg(registrar).arg(nn, 2, 10, QLatin1Char('0'));
}
int rublesOf(int registrar, int nn) {
    return registrar * 1000 + nn;
}
QByteArray receiptOf(int registrar, int nn) {
    const QString price = QString::number(rublesOf(registrar, nn));
    return receiptFile({QStringLiteral("head|%1|%2|0||1||0||").arg(registrar).arg(nn),
                        "goods|1|Товар " + price + "|1|" + price + "|1|4|0|" + price + "||4|1",
                        "end|0|" + price + "|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"});
}

class RegistrarLanes : public CheckdTest {
protected:
    void SetUp() override {
        CheckdTest::SetUp();
        for (int num = 2; num <= 4; ++num) {
            const QString n = QString::number(num);
            ASSERT_EQ(runTool("tamblo-checkd", {"--data-dir", m_data.path(), "registrar", "add", n,
                                                "--com-port", n, "--emulated"})
                          .exitCode,
                      0);
            ASSERT_EQ(runTool("tamblo-registrar",
                              {"--data-dir", m_data.path(), "add-shtrih", n, "--com", n})
                          .exitCode,
                      0);
        }
    }
    // The device of registrar num: how long each of its closes takes.
    bool setDeviceTime(int num, int ms) const {
        return runTool("tamblo-registrar",
                       {"--data-dir", m_data.path(), "set", "shtrih", QString::number(num),
                        "device-time", QString::number(ms)})
                   .exitCode == 0;
    }
    // The receipts signed by registrar num's fiscal storage, in the order signed, in rubles.
    std::vector<int> signedTotals(int num) const {
        std::vector<int> totals;
        const QJsonObject state = m_data.registrarState("shtrih-" + QString::number(num));
        for (const QJsonValue& d : state["fiscalDocuments"].toArray()) {
            if (d["kind"].toInt() == 3) {
                totals.push_back(int(d["total"].toDouble() / 10000));
            }
        }
        return totals;
    }
    bool answered(const QString& name) const {
        return m_data.exists("out/" + name.chopped(4) + ".log");
    }
    bool archived(const QString& name) const {
        return !m_data.exists("in/" + name) && m_data.exists("archive/" + name);
    }
};

TEST_F(RegistrarLanes, EachRegistrarPrintsItsFilesInOrderWithEachReceiptsLinesTogether) {
    constexpr int kPerRegistrar = 8;
    // Dropped in name order; the scan lists them so, and so each registrar must print them.
    for (int num = 1; num <= 4; ++num) {
        for (int nn = 1; nn <= kPerRegistrar; ++nn) {
            m_data.dropInput(fileOf(num, nn), receiptOf(num, nn));
        }
    }
    startServer();
    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.inputFiles().isEmpty(); }))
        << m_server.transcript();
    for (int num = 1; num <= 4; ++num) {
        std::vector<int> expected;
        for (int nn = 1; nn <= kPerRegistrar; ++nn) {
            expected.push_back(rublesOf(num, nn));
            EXPECT_TRUE(archived(fileOf(num, nn)));
            EXPECT_EQ(m_data.readFile("out/" + fileOf(num, nn).chopped(4) + ".log"),
                      resultFileBytes(0, kPrinted));
        }
        EXPECT_EQ(signedTotals(num), expected) << "registrar " << num;
    }
    ASSERT_EQ(m_server.stop(), 0);

    // From a receipt's first line to its "printed", no line of another receipt.
    const QStringList lines = m_server.lines();
    int receipts = 0;
    for (int i = 0; i < lines.size(); ++i) {
        if (!lines[i].startsWith("Считываем данные из файла - ")) {
            continue;
        }
        ++receipts;
        const int printed = int(lines.indexOf(kPrinted, i));
        ASSERT_GT(printed, i) << lines[i].toStdString();
        for (int k = i + 1; k < printed; ++k) {
            EXPECT_FALSE(lines[k].startsWith("Считываем данные из файла - "))
                << "inside the lines of " << lines[i].toStdString() << ": "
                << lines[k].toStdString();
        }
    }
    EXPECT_EQ(receipts, 4 * kPerRegistrar);
}

TEST_F(RegistrarLanes, ASlowRegistrarHoldsBackOnlyItsOwnWork) {
    // Registrar 2 needs two seconds a receipt; the others print at once.
    ASSERT_TRUE(setDeviceTime(2, 2000));
    for (int nn = 1; nn <= 3; ++nn) {
        m_data.dropInput(fileOf(2, nn), receiptOf(2, nn));
    }
    for (int num : {1, 3, 4}) {
        for (int nn = 1; nn <= 5; ++nn) {
            m_data.dropInput(fileOf(num, nn), receiptOf(num, nn));
        }
    }
    startServer();
    ASSERT_TRUE(m_server.waitUntil([&] {
        for (int num : {1, 3, 4}) {
            for (int nn = 1; nn <= 5; ++nn) {
                if (!archived(fileOf(num, nn))) {
                    return false;
                }
            }
        }
        return true;
    })) << m_server.transcript();
    // Registrar 2's last receipt cannot be printed before some four seconds have passed (with
    // the waits off, a receipt that finds the device still printing is answered failed and
    // tried again at the next tick, as on a device that is slow to finish).
    EXPECT_FALSE(archived(fileOf(2, 3))) << "the other registrars waited for registrar 2";
    ASSERT_TRUE(m_server.waitUntil([&] { return archived(fileOf(2, 3)); }))
        << m_server.transcript();
    EXPECT_EQ(signedTotals(2), (std::vector<int>{2001, 2002, 2003}));
}

TEST_F(RegistrarLanes, AZReportAskedOverHttpRunsWhileAnotherRegistrarPrints) {
    const int port = m_data.enableServer(true);
    ASSERT_GT(port, 0);
    ASSERT_TRUE(setDeviceTime(1, 1000));
    constexpr int kFiles = 8;
    for (int nn = 1; nn <= kFiles; ++nn) {
        m_data.dropInput(fileOf(1, nn), receiptOf(1, nn));
    }
    startServer();
    ASSERT_TRUE(m_server.waitUntil([&] { return answered(fileOf(1, 1)); }))
        << m_server.transcript();

    const auto res = HttpClient(port).post("/report", R"({"report":[{"k":"Z","n":2}]})");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The report did not wait for registrar 1's pile, some seven seconds of it.
    EXPECT_FALSE(archived(fileOf(1, kFiles))) << m_server.transcript();
    const QString tape2 = QString::fromUtf8(m_data.readFile("registrars/shtrih-2.tape"));
    EXPECT_TRUE(tape2.contains("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ")) << tape2.toStdString();
    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.inputFiles().isEmpty(); }))
        << m_server.transcript();
    EXPECT_EQ(signedTotals(1).size(), size_t(kFiles));
}

} // namespace
} // namespace e2e
