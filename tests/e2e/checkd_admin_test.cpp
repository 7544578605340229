/*
 * End-to-end tests that drive the tamblo-checkd administration commands and the device emulator
 * against a server started from the shared fixture. They check the tools' printed text, the
 * server's log lines, the result files in out/ and the emulated device's state. Each CheckdAdmin
 * test gets a fresh data folder with a one-second polling interval. The helpers here prefix every
 * tool call with that folder, so the tools, the emulator and the server all see the same database
 * and files. Two further tests build their own folder or only check the packaged systemd unit.
 */
#include "checkd_fixture.h"

#include "common/number_format.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStandardPaths>

namespace e2e {
namespace {

// Expected content of a result file after a successful print: code 0, then the message, each ended
// by CRLF. resultFileBytes encodes the message in cp1251.
const QByteArray kPrinted = resultFileBytes(0, QStringLiteral("Чек пробит успешно"));

// Builds a three-line receipt file (head, one goods line, end) whose head names the registrar and
// document number. For example, receiptFor(2, "7") starts with head|2|7|, and the registrar number
// decides which device the server prints on.
QByteArray receiptFor(int registrar, const QString& docNumber) {
    return receiptFile({
        QStringLiteral("head|%1|%2|0||1||0||").arg(registrar).arg(docNumber),
        "goods|500|Чай|1|50|1|4|0|50||4|1",
        "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0",
    });
}

QString text(const QByteArray& bytes) {
    return QString::fromUtf8(bytes);
}

// The administration commands driven as an operator drives them, against a running server.
class CheckdAdmin : public CheckdTest {
protected:
    // Runs the administration tool against this test's data folder, so it reads and writes the
    // same settings the running server uses.
    ToolRun admin(const QStringList& args) const {
        return runTool(QStringLiteral("tamblo-checkd"),
                       QStringList{"--data-dir", m_data.path()} + args);
    }
    // Runs the device emulator tool on the same folder; it creates devices and changes their
    // state, such as mode, shift time or paper.
    ToolRun emulator(const QStringList& args) const {
        return runTool(QStringLiteral("tamblo-registrar"),
                       QStringList{"--data-dir", m_data.path()} + args);
    }
    // Waits until a result file of that name appears in out/, reading the server's output
    // meanwhile, and gives up after the fixture's wait limit.
    bool answered(const QString& name) {
        return m_server.waitUntil([&] { return m_data.exists("out/" + name); });
    }
};

TEST_F(CheckdAdmin, ANewIntervalTakesEffectOnTheRunningServer) {
    // Starts with a one-minute interval, overriding the one second set in SetUp, so that a quick
    // answer below can only come from the change made while running.
    ASSERT_EQ(admin({"settings", "set", "Interval", "60"}).exitCode, 0);
    startServer();
    m_data.dropInput("ch_1.txt", receiptFor(1, "1"));

    const ToolRun set = admin({"settings", "set", "Interval", "2"});
    EXPECT_EQ(set.exitCode, 0) << set.err.constData();
    // The tool reports the old and the new value, then that the server picked the change up.
    EXPECT_EQ(text(set.out), "Interval: 60 -> 2\nСервер применил изменения.\n");
    EXPECT_TRUE(m_server.waitForLine("Установлен интервал опроса файлов - 2с."))
        << m_server.transcript();

    // Polled at the new interval: the file is answered within seconds, not after a minute.
    QElapsedTimer timer;
    timer.start();
    ASSERT_TRUE(answered("ch_1.log")) << m_server.transcript();
    // 15 s is far below the 60 s the server started with, yet leaves room for a slow machine.
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_EQ(m_data.readFile("out/ch_1.log"), kPrinted);
    // A second file shows the server keeps polling after the change, not only once.
    m_data.dropInput("ch_2.txt", receiptFor(1, "2"));
    ASSERT_TRUE(answered("ch_2.log")) << m_server.transcript();
}

TEST_F(CheckdAdmin, ARegistrarAddedWhileRunningPrintsTheNextReceiptFile) {
    startServer();
    // The emulated device 2 must exist before the registrar that points at it is added.
    ASSERT_EQ(emulator({"add-shtrih", "2"}).exitCode, 0);
    const ToolRun add = admin({"registrar", "add", "2", "--com-port", "2", "--emulated"});
    EXPECT_EQ(add.exitCode, 0) << add.err.constData();
    EXPECT_TRUE(text(add.out).endsWith("Сервер применил изменения.\n")) << add.out.constData();
    EXPECT_TRUE(m_server.waitForLine("Добавлена касса № 2")) << m_server.transcript();

    m_data.dropInput("ch_7.txt", receiptFor(2, "7"));
    ASSERT_TRUE(answered("ch_7.log")) << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/ch_7.log"), kPrinted) << m_server.transcript();
    const ToolRun device = emulator({"status", "shtrih", "2"});
    // Device 2's receipt counter is 1, so the receipt went to the new device as its first.
    EXPECT_EQ(QJsonDocument::fromJson(device.out).object()["receiptNumber"].toInt(), 1);
    // The stored receipt header keeps the registrar number taken from the file's head line.
    EXPECT_EQ(m_data.rows(R"(SELECT "NumPos" FROM "HeadCheck")").value(0).value("NumPos").toInt(),
              2);

    // Removed while running: the next file for it is not printed.
    ASSERT_EQ(admin({"registrar", "remove", "2"}).exitCode, 0);
    EXPECT_TRUE(m_server.waitForLine("Касса № 2 удалена из списка")) << m_server.transcript();
    m_data.dropInput("ch_8.txt", receiptFor(2, "8"));
    ASSERT_TRUE(answered("ch_8.log")) << m_server.transcript();
    // The answer for a registrar no longer in the list starts with code -1 instead of the printed
    // result.
    EXPECT_TRUE(m_data.readFile("out/ch_8.log").startsWith("-1\r\n"));
}

TEST_F(CheckdAdmin, HealthWarningsAndStatusOfTheRunningAndTheStoppedServer) {
    // Prepares device 1 before the server starts: mode 2, a shift opened 23.5 hours ago
    // (23*3600+1800 = 84600 s) and fiscal storage that expires in 10 days. Together these make the
    // server log both warnings at startup.
    const QDate expiry = QDate::currentDate().addDays(10);
    for (const QStringList& change :
         {QStringList{"mode", "2"},
          QStringList{
              "shift-opened-at",
              QDateTime::currentDateTime().addSecs(-(23 * 3600 + 1800)).toString(Qt::ISODate)},
          QStringList{"fn-expiry", expiry.toString(Qt::ISODate)}}) {
        const ToolRun run = emulator(QStringList{"set", "shtrih", "1"} + change);
        ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    }
    startServer();
    // The hours are printed with a decimal comma, so 23.5 appears as 23,5.
    const QString shiftWarning =
        "Внимание! Касса № 1. Смена открыта более 23 часов (23,5 ч): закройте смену (Z-отчёт), "
        "через 24 часа после открытия чеки не пробиваются.";
    EXPECT_TRUE(m_server.waitForLine(shiftWarning)) << m_server.transcript();
    EXPECT_TRUE(
        m_server.waitForLine("Внимание! Касса № 1. Срок действия ФН истекает через 10 дн. (" +
                             fmt::formatDate(expiry) + "): замените ФН."))
        << m_server.transcript();

    // The text status of a running server lists each registrar with indented lines for connection,
    // shift, storage expiry and paper.
    const ToolRun status = admin({"status"});
    ASSERT_EQ(status.exitCode, 0) << status.err.constData();
    const QString out = text(status.out);
    EXPECT_TRUE(out.startsWith("Сервер: работает с ")) << status.out.constData();
    EXPECT_TRUE(out.contains("Касса № 1 \"Штрих-М\" (ШТРИХ-М, COM / VCOM COM1)\n"))
        << status.out.constData();
    EXPECT_TRUE(out.contains("  связь: есть\n"));
    EXPECT_TRUE(out.contains("  смена: № 1 открыта 23,5 ч назад")) << status.out.constData();
    EXPECT_TRUE(out.contains("осталось 10 дн.\n"));
    EXPECT_TRUE(out.contains("  бумага: есть\n"));

    // Paper runs out while the server is running; both the JSON status and a new warning line must
    // reflect it.
    ASSERT_EQ(emulator({"set", "shtrih", "1", "paper", "out"}).exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(admin({"status", "--json"}).out).object();
    EXPECT_TRUE(json["running"].toBool());
    EXPECT_TRUE(json["polling"].toBool());
    // 1 is the interval SetUp stored.
    EXPECT_EQ(json["interval"].toInt(), 1);
    const QJsonObject first = json["registrars"].toArray()[0].toObject();
    EXPECT_TRUE(first["reachable"].toBool());
    EXPECT_EQ(first["mode"].toInt(), 2);
    EXPECT_DOUBLE_EQ(first["shiftAgeHours"].toDouble(), 23.5);
    EXPECT_EQ(first["fnDaysLeft"].toInt(), 10);
    EXPECT_EQ(first["paper"].toString(), "out");
    EXPECT_TRUE(m_server.waitForLine("Внимание! Касса № 1. Нет бумаги: заправьте чековую ленту."))
        << m_server.transcript();
    // Each warning once, not again on every request.
    EXPECT_EQ(m_server.count(shiftWarning), 1);

    ASSERT_EQ(m_server.stop(), 0) << m_server.transcript();
    // With the server stopped, status still exits 0 and shows the device details the server last
    // recorded, including the missing paper.
    const ToolRun stopped = admin({"status"});
    EXPECT_EQ(stopped.exitCode, 0);
    EXPECT_TRUE(text(stopped.out)
                    .startsWith("Сервер: не запущен\nСведения о кассах - последние, "
                                "записанные сервером "))
        << stopped.out.constData();
    EXPECT_TRUE(text(stopped.out).contains("  бумага: нет\n")) << stopped.out.constData();
}

TEST_F(CheckdAdmin, ASecondServerOnTheSameDataFolderIsRefused) {
    startServer();
    // A plain second server start on the same folder must exit with code 1 and leave the first one
    // running.
    const ToolRun second = runTool(QStringLiteral("tamblo-checkd"), {"--data-dir", m_data.path()});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(text(second.err).contains("уже работает другой сервер")) << second.err.constData();
    EXPECT_TRUE(m_server.isRunning());
}

TEST(CheckdFreshFolder, ARegistrarAddedBeforeTheFirstStartPrintsOnItsDevice) {
    TempDataDir tmp;
    // Uses its own folder rather than the fixture's, so nothing has been initialised before
    // registrar add runs.
    const DataFolder data(tmp.filePath(QStringLiteral("shop")));
    auto checkd = [&](const QStringList& args) {
        return runTool(QStringLiteral("tamblo-checkd"),
                       QStringList{"--data-dir", data.path()} + args);
    };
    const ToolRun add = checkd({"registrar", "add", "2", "--com-port", "2", "--emulated"});
    ASSERT_EQ(add.exitCode, 0) << add.err.constData();
    // Without a running server, the tool says the change waits for the next start.
    EXPECT_EQ(text(add.out), "Касса № 2 добавлена: Штрих-М (ШТРИХ-М, COM / VCOM COM2, 115200; "
                             "эмулятор, чек не фискальный)\n"
                             "Сервер не запущен: изменения вступят в силу при его запуске.\n");
    ASSERT_EQ(
        runTool(QStringLiteral("tamblo-registrar"), {"--data-dir", data.path(), "add-shtrih", "2"})
            .exitCode,
        0);
    // One second, as the fixture would set, so the file is picked up quickly.
    ASSERT_EQ(checkd({"settings", "set", "Interval", "1"}).exitCode, 0);
    const ToolRun init = checkd({"--init"});
    // --init prints the data folder path followed by a newline.
    EXPECT_EQ(init.out, (data.path() + "\n").toUtf8());

    CheckdProcess server;
    ASSERT_TRUE(server.start(data.path()));
    ASSERT_TRUE(server.waitForLine(kStartupDone)) << server.transcript();
    data.dropInput("ch_1.txt", receiptFor(2, "1"));
    ASSERT_TRUE(server.waitUntil([&] { return data.exists("out/ch_1.log"); }))
        << server.transcript();
    EXPECT_EQ(data.readFile("out/ch_1.log"), kPrinted);
    // Emulated device 2 records printed text in its tape file; the goods name from receiptFor
    // shows the receipt was printed there.
    EXPECT_TRUE(QString::fromUtf8(data.readFile("registrars/shtrih-2.tape")).contains("Чай"));
    EXPECT_EQ(server.stop(), 0);
}

// The test is skipped, not failed, where systemd-analyze is absent.
TEST(ServiceUnit, PassesSystemdVerification) {
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (analyze.isEmpty()) {
        GTEST_SKIP() << "systemd-analyze is not installed";
    }
    // As the build made it from packaging/tamblo-checkd.service.in.
    QFile unit(QStringLiteral(TAMBLO_BIN_DIR "/../packaging/tamblo-checkd.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    // The unit as installed, pointing at the programs of this build.
    QString content = QString::fromUtf8(unit.readAll());
    content.replace(QStringLiteral("/usr/local/bin/"), QStringLiteral(TAMBLO_BIN_DIR "/"));
    TempDataDir tmp;
    // The edited unit is written into a temporary folder, leaving the build's own unit file
    // unchanged.
    QFile copy(tmp.filePath(QStringLiteral("tamblo-checkd.service")));
    ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
    copy.write(content.toUtf8());
    copy.close();
    // exitCode is set only when verify finishes normally within kWaitMs; otherwise it keeps
    // ToolRun's default, and the expectation below reports stderr.
    const ToolRun run = [&] {
        QProcess process;
        process.start(analyze, {QStringLiteral("verify"), copy.fileName()});
        ToolRun r;
        if (process.waitForFinished(kWaitMs) && process.exitStatus() == QProcess::NormalExit) {
            r.exitCode = process.exitCode();
        }
        r.err = process.readAllStandardError();
        return r;
    }();
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
}

} // namespace
} // namespace e2e
