/*
 * Runs the tamblo-registrar command-line tool as a child process against a per-test data folder
 * and checks its exit codes, its JSON on standard output and its one-line errors. runTool starts
 * the binary with the given arguments and environment, waits for it, and gathers the exit code and
 * both streams; jsonOf parses standard output as a JSON object. The fixture prefixes every
 * argument list with --data-dir so each test works in its own folder. The last test has the tool
 * and an emulated ATOL driver in this process change one device, so device state kept under the
 * registrars folder must be seen by both.
 */
#include "fiscal/emulator/atol_emulator.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// exitCode stays -1 unless the tool exited normally, so a crash never passes for exit 0 or 2.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun runTool(const QStringList& args,
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(env);
    // TAMBLO_BIN_DIR is fixed at build time, so the test runs the tool built alongside it.
    process.start(QStringLiteral(TAMBLO_BIN_DIR "/tamblo-registrar"), args);
    // A run that outlasts 60 seconds fails the check, yet whatever output was read is still
    // returned.
    EXPECT_TRUE(process.waitForFinished(60000)) << args.join(u' ').toStdString();
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardOutput(), process.readAllStandardError()};
}

QJsonObject jsonOf(const ToolRun& run) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(run.out, &error);
    // On a parse error the raw output is shown and an empty object comes back, so every field read
    // from it gives a default.
    EXPECT_EQ(error.error, QJsonParseError::NoError) << run.out.toStdString();
    return doc.object();
}

class RegistrarToolTest : public ::testing::Test {
protected:
    // Every argument list starts with --data-dir and the test's temporary folder, keeping tests
    // apart from each other and from the user's data.
    QStringList args(QStringList rest) const {
        return QStringList{u"--data-dir"_qs, m_data.path()} + rest;
    }
    TempDataDir m_data;
};

TEST_F(RegistrarToolTest, ShowsTheDefaultShtrihDevice) {
    // The default Shtrih device numbered 1 is there without any prior set-up.
    const ToolRun status = runTool(args({u"status"_qs, u"shtrih"_qs, u"1"_qs}));
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    const QJsonObject state = jsonOf(status);
    EXPECT_EQ(state[u"ld"_qs].toInt(), 1);
    EXPECT_EQ(state[u"comPort"_qs].toInt(), 1);
    // A successful run writes nothing to standard error.
    EXPECT_TRUE(status.err.isEmpty());

    const ToolRun tape = runTool(args({u"tape"_qs, u"shtrih"_qs, u"1"_qs}));
    EXPECT_EQ(tape.exitCode, 0) << tape.err.toStdString();
    // Printing the tape creates the registrars folder inside the data folder.
    EXPECT_TRUE(QFile::exists(QDir(m_data.path()).filePath(u"registrars"_qs)));
}

// Without --data-dir, TAMBLO_CHECK_HOME from the environment names the data folder.
TEST_F(RegistrarToolTest, DataFolderDefaultsToTambloCheckHome) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"TAMBLO_CHECK_HOME"_qs, m_data.path());
    const ToolRun list = runTool({u"list"_qs}, env);
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    EXPECT_EQ(jsonOf(list)[u"shtrih"_qs].toArray().size(), 1);
    EXPECT_FALSE(QDir(m_data.filePath(u"registrars"_qs)).isEmpty());
}

TEST_F(RegistrarToolTest, UsageErrorsAndUnknownDevicesExitWithTwo) {
    // Each list is a usage error or names a device the tool does not know, such as an ATOL address
    // never added, a device numbered 7, a non-numeric port or an impossible address.
    const QStringList cases[] = {
        {u"frobnicate"_qs},
        {},
        {u"--no-such-option"_qs, u"list"_qs},
        {u"status"_qs, u"atol"_qs, u"10.0.0.1"_qs},
        {u"status"_qs, u"shtrih"_qs, u"7"_qs},
        {u"status"_qs, u"kkm"_qs, u"1"_qs},
        {u"tape"_qs, u"atol"_qs, u"10.0.0.1:notaport"_qs},
        {u"set"_qs, u"shtrih"_qs, u"1"_qs, u"mode"_qs},
        {u"add-atol"_qs, u"300.1.1.1"_qs},
        {u"list"_qs, u"--name"_qs, u"x"_qs},
    };
    for (const QStringList& c : cases) {
        const ToolRun run = runTool(args(c));
        // Exit code 2 marks both kinds of failure; nothing may go to standard output, and standard
        // error holds exactly one line, counted by its newlines.
        EXPECT_EQ(run.exitCode, 2) << c.join(u' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << c.join(u' ').toStdString();
        EXPECT_EQ(run.err.count('\n'), 1)
            << c.join(u' ').toStdString() << ": " << run.err.toStdString();
    }
    // Help is no error: it exits 0 and prints to standard output.
    const ToolRun help = runTool({u"--help"_qs});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.contains("add-atol"));
}

// The tool and the server's driver change one device from two processes.
TEST_F(RegistrarToolTest, ChangesAnAtolDeviceThatADriverUses) {
    // Adding the same address again with port 5555 fails, so 5555 is the port taken when none is
    // given.
    ASSERT_EQ(runTool(args({u"add-atol"_qs, u"10.0.0.7"_qs})).exitCode, 0);
    EXPECT_EQ(runTool(args({u"add-atol"_qs, u"10.0.0.7"_qs, u"5555"_qs})).exitCode, 2);

    QString error;
    // The driver reads the same registrars folder the tool writes, which is what lets the two
    // processes share the device.
    auto driver = makeEmulatedAtolDriver(m_data.filePath(u"registrars"_qs), &error);
    ASSERT_TRUE(driver) << error.toStdString();
    auto c = [&](const char* name) { return driver->constant(QString::fromLatin1(name)); };
    // The settings point the driver at the device just added over TCP/IP, and only take effect
    // once applied, before open.
    driver->setSingleSetting(c("LIBFPTR_SETTING_PORT").toString(),
                             c("LIBFPTR_PORT_TCPIP").toString());
    driver->setSingleSetting(c("LIBFPTR_SETTING_IPADDRESS").toString(), u"10.0.0.7"_qs);
    driver->setSingleSetting(c("LIBFPTR_SETTING_IPPORT").toString(), u"5555"_qs);
    driver->applySingleSettings();
    ASSERT_EQ(driver->open(), 0);
    // The operator name set here before each login appears on the tape later.
    driver->setParam(1021, u"Петров П.П."_qs);
    driver->operatorLogin();
    ASSERT_EQ(driver->openShift(), 0);

    // The tool takes the paper out while the driver holds the device open, so the driver's next
    // close fails.
    ASSERT_EQ(runTool(args({u"set"_qs, u"atol"_qs, u"10.0.0.7:5555"_qs, u"paper"_qs, u"out"_qs}))
                  .exitCode,
              0);
    driver->setParam(1021, u"Петров П.П."_qs);
    driver->operatorLogin();
    driver->setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE").toInt(), c("LIBFPTR_RT_SELL"));
    ASSERT_EQ(driver->openReceipt(), 0);
    driver->setParam(c("LIBFPTR_PARAM_COMMODITY_NAME").toInt(), u"Чай зелёный"_qs);
    driver->setParam(c("LIBFPTR_PARAM_QUANTITY").toInt(), 1.0);
    driver->setParam(c("LIBFPTR_PARAM_PRICE").toInt(), 120.5);
    driver->setParam(c("LIBFPTR_PARAM_TAX_TYPE").toInt(), c("LIBFPTR_TAX_VAT20"));
    ASSERT_EQ(driver->registration(), 0);
    driver->setParam(c("LIBFPTR_PARAM_PAYMENT_TYPE").toInt(), c("LIBFPTR_PT_CASH"));
    driver->setParam(c("LIBFPTR_PARAM_PAYMENT_SUM").toInt(), 120.5);
    ASSERT_EQ(driver->payment(), 0);
    EXPECT_EQ(driver->closeReceipt(), -1);
    EXPECT_EQ(driver->errorCode(), 44) << "the tool took the paper out";

    // The receipt is registered but its print is pending: receipt 1 of the shift, one pending
    // print, and the shift's cash total written with a decimal comma as 120,5.
    const ToolRun status = runTool(args({u"status"_qs, u"atol"_qs, u"10.0.0.7"_qs}));
    ASSERT_EQ(status.exitCode, 0) << status.err.toStdString();
    const QJsonObject state = jsonOf(status);
    EXPECT_EQ(state[u"shiftState"_qs].toString(), u"opened"_qs);
    EXPECT_EQ(state[u"receiptNumber"_qs].toInt(), 1);
    EXPECT_EQ(state[u"pendingPrint"_qs].toInt(), 1);
    EXPECT_EQ(state[u"shiftTotals"_qs][u"sell"_qs][u"payments"_qs][u"cash"_qs].toString(),
              u"120,5"_qs);

    // Once the paper is back, continuing the print completes the receipt left pending.
    ASSERT_EQ(
        runTool(args({u"set"_qs, u"atol"_qs, u"10.0.0.7"_qs, u"paper"_qs, u"in"_qs})).exitCode, 0);
    EXPECT_EQ(driver->continuePrint(), 0);
    const ToolRun tape = runTool(args({u"tape"_qs, u"atol"_qs, u"10.0.0.7"_qs}));
    ASSERT_EQ(tape.exitCode, 0);
    const QString text = QString::fromUtf8(tape.out);
    // The tape holds the shift opening report, the item and the operator's name.
    EXPECT_TRUE(text.contains(u"ОТЧЁТ ОБ ОТКРЫТИИ СМЕНЫ"_qs));
    EXPECT_TRUE(text.contains(u"Чай зелёный"_qs));
    EXPECT_TRUE(text.contains(u"Петров П.П."_qs));

    // After clear-tape the tape prints nothing.
    ASSERT_EQ(runTool(args({u"set"_qs, u"atol"_qs, u"10.0.0.7"_qs, u"clear-tape"_qs})).exitCode, 0);
    EXPECT_TRUE(runTool(args({u"tape"_qs, u"atol"_qs, u"10.0.0.7"_qs})).out.isEmpty());
}

} // namespace
