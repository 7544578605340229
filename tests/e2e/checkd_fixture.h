#pragma once

#include "support/temp_dir.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>

// Driving the real tamblo-checkd process the way a sender does: files into in/, answers from
// out/, and what the server printed, stored and put on the emulated registrar's tape.
namespace e2e {

// Generous: the machine is shared, and a wait ends as soon as its line arrives.
constexpr int kWaitMs = 20000;

// The last line of the server's start-up when the statistics server cannot be reached.
inline const QString kStartupDone = QStringLiteral("Нет связи с сервером статистики");

struct ToolRun {
    int exitCode = -1; // -1 when the tool crashed or did not end in time
    QByteArray out;
    QByteArray err;
};

// The environment the server and the tool get: the waits scaled to zero, secrets under the
// tests' key, nothing of the caller's own TAMBLO_CHECK_ settings, settings file or systemd
// notify socket, and the NAME=value settings of extra.
QProcessEnvironment serverEnvironment(const QStringList& extra = {});

// A TCP port of the loopback that nothing listens on just now.
int freeTcpPort();

// Runs TAMBLO_BIN_DIR/name to its end with the environment the server gets; input is its
// standard input.
ToolRun runTool(const QString& name, const QStringList& args, const QByteArray& input = {});

// A result file as a sender reads it: the code and the message, each followed by CR LF, in
// Windows-1251.
QByteArray resultFileBytes(int code, const QString& message);

// The lines in UTF-8, each followed by CR LF.
QByteArray receiptFile(const QStringList& lines);

// A receipt for registrar 1 of one item at `rubles`, paid in cash: a price of its own lets
// the fiscal storage's record tell receipts apart by their totals.
QByteArray oneItemReceipt(int rubles, const QString& docNumber);

// A data folder on disk and what a test reads of it while the server may be running.
class DataFolder {
public:
    explicit DataFolder(QString path)
        : m_path(std::move(path)) {}

    QString path() const { return m_path; }
    QString filePath(const QString& relative) const;

    // tamblo-checkd --init.
    bool init() const;
    // Changes one column of the first settings row; the server must not be running.
    bool setIni(const QString& column, const QVariant& value) const;
    // Every row of the query, column name -> value; empty on error (logged to stderr).
    QList<QVariantMap> rows(const QString& sql) const;
    // The value of a one-column query's first row; invalid on error.
    QVariant scalar(const QString& sql) const;
    // Turns the web receipt server (web) or the mobile cashier server on, on a free port, and
    // returns the port; the server must not be running.
    int enableServer(bool web) const;

    // Writes in/<name> whole under another name first, so a tick never sees half a file.
    void dropInput(const QString& name, const QByteArray& content) const;
    QStringList inputFiles() const;
    bool exists(const QString& relative) const;
    QByteArray readFile(const QString& relative) const;

    // Runs a statement of the test's own on the database (the server may be running).
    bool exec(const QString& sql) const;

    // tamblo-registrar status shtrih 1; empty when the tool failed.
    QJsonObject registrarStatus() const;
    // tamblo-registrar set shtrih 1 KEY [VALUE].
    bool setRegistrar(const QString& key, const QString& value = QString()) const;
    // An emulated registrar's stored state with its fiscal storage's archive, read straight
    // from its files (the state is replaced whole on every change): cheaper than the tool when
    // a test looks often. name: the files' name in registrars/, Shtrih-M device 1 by default.
    QJsonObject registrarState(const QString& name = QStringLiteral("shtrih-1")) const;
    // The receipts in the registrar's fiscal storage: total in whole rubles -> how many.
    std::map<int, int> fiscalReceiptTotals() const;
    // Puts a receipt of one item into the deferred queue, as the web server stores it; for
    // when no server runs.
    bool enqueueReceipt(int registrar, int rubles, const QString& docNumber) const;
    int receiptNumber() const;
    QString tape() const;

private:
    QString m_path;
};

// One tamblo-checkd process and the lines it printed so far.
class CheckdProcess {
public:
    CheckdProcess() = default;
    CheckdProcess(const CheckdProcess&) = delete;
    CheckdProcess& operator=(const CheckdProcess&) = delete;
    ~CheckdProcess();

    // environment: NAME=value settings added to the process's environment.
    bool start(const QString& dataDir, const QStringList& environment = {});
    bool isRunning() const;

    // Each wait reads output until the condition holds; false after kWaitMs or when the
    // process ended without it.
    bool waitForLine(const QString& line, int occurrence = 1);
    bool waitForLineWhere(const std::function<bool(const QString&)>& match, int occurrence = 1);
    bool waitUntil(const std::function<bool()>& condition);

    QStringList lines() const { return m_lines; }
    int count(const QString& line) const { return static_cast<int>(m_lines.count(line)); }
    int indexOf(const QString& line, int from = 0) const {
        return static_cast<int>(m_lines.indexOf(line, from));
    }
    // The lines so far and the error output, for failure messages.
    std::string transcript() const;

    // SIGTERM and the exit code; -1 when it crashed or did not end in time.
    int stop();
    // SIGKILL, and waits for the end.
    void kill();
    // Waits until the process has ended by itself (e.g. killed from inside); false after
    // kWaitMs.
    bool waitForEnd();

private:
    void readOutput(int waitMs);

    QProcess m_process;
    QByteArray m_partial; // output after the last complete line
    QByteArray m_stderr;
    QStringList m_lines;
};

// The line over which the tests reach registrar 1: "" (the emulator in the server's process),
// "pty" or "tcp" (the emulator served by tamblo-registrar on a pseudo-terminal or a TCP port,
// registrar 1 a device on that line), from TAMBLO_E2E_LINE. The ctest label "wire" runs the
// roads over both lines.
QString e2eLine();

// The emulated registrar 1 of a data folder served on a line by tamblo-registrar, and
// registrar 1 pointed at it as a device.
class ServedLine {
public:
    ServedLine() = default;
    ServedLine(const ServedLine&) = delete;
    ServedLine& operator=(const ServedLine&) = delete;
    ~ServedLine();

    // line: "pty" or "tcp".
    bool start(const DataFolder& data, const QString& line);
    // Also sees an end Qt has not noticed yet (a fault that ended the process between two
    // looks, with no event loop running meanwhile).
    bool isRunning() {
        m_process.waitForFinished(0);
        return m_process.state() == QProcess::Running;
    }
    // SIGTERM; the serving process's exit code, -1 when it crashed or did not end in time.
    int stop();
    // Starts it again on the same line (after a fault ended it, or after stop()).
    bool restart();
    QString transcript() const;
    // The options of "registrar add/set" that point a record at this line.
    QStringList deviceArgs() const { return m_device; }

private:
    bool launch();

    QProcess m_process;
    QStringList m_args;
    QStringList m_device;
    QByteArray m_output;
};

// A data folder made by --init with a polling interval of one second, and its server.
class CheckdTest : public ::testing::Test {
protected:
    CheckdTest();
    void SetUp() override;
    // Every test's server must end cleanly on SIGTERM.
    void TearDown() override;

    // Starts the server and waits for the end of its start-up.
    void startServer();

    // Whether registrar 1 is reached over a line. A test whose road depends on the emulator
    // in the server's process (a fault that kills the process making the call) skips then.
    static bool overTheWire() { return !e2eLine().isEmpty(); }

    TempDataDir m_tmp;
    DataFolder m_data;
    CheckdProcess m_server;
    ServedLine m_line; // running when e2eLine() names one
};

} // namespace e2e

// Failure messages show result files as text (read as Windows-1251) with CR and LF visible,
// not as a list of bytes.
void PrintTo(const QByteArray& bytes, std::ostream* os);
