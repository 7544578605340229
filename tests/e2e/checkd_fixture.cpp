/*
 * Helpers for end-to-end tests that run the project's programs as child processes with a
 * controlled environment and inspect the data folder they share. runTool runs a command to
 * completion. DataFolder reads and changes the folder's SQLite database and files through
 * short-lived named connections. CheckdProcess keeps a server running and collects its output line
 * by line, so tests can wait for messages. ServedLine runs an emulated device on a TCP port or
 * pseudo-terminal and points registrar 1 at it. In CheckdTest, SetUp initialises the folder, sets
 * the interval and optionally starts the line; a test then calls startServer, and TearDown stops
 * the server before the line.
 */
#include "checkd_fixture.h"

#include "common/cp1251.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <cstdio>

namespace e2e {

namespace {

// QProcess and the SQL plugins want an application object; gtest_main makes none.
void ensureCoreApplication() {
    // Returns early when the process already has an application, so repeated calls create at most
    // one.
    if (QCoreApplication::instance()) {
        return;
    }
    // These are static because QCoreApplication keeps using argc and argv and must outlive every
    // caller; they live until the process exits.
    static int argc = 1;
    static char name[] = "test_e2e";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

QString binary(const QString& name) {
    // Programs are taken from the build's binary folder, not from PATH.
    return QDir(QStringLiteral(TAMBLO_BIN_DIR)).filePath(name);
}

} // namespace

// Only the waits are scaled and secrets use the tests' key; nothing of the caller's own
// tamblo-check settings (home folder, deployment overrides such as the cloud host) may reach
// the process, except what a test adds.
QProcessEnvironment serverEnvironment(const QStringList& extra) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keys are copied first because the loop removes entries from env while iterating.
    const QStringList keys = env.keys();
    for (const QString& key : keys) {
        if (key.startsWith(QStringLiteral("TAMBLO_CHECK_"))) {
            env.remove(key);
        }
    }
    // Nor the machine's own installation: its settings file, or a systemd that started us.
    for (const char* key : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) {
        env.remove(QString::fromLatin1(key));
    }
    env.insert(QStringLiteral("TAMBLO_CHECK_SETTINGS_FILE"),
               QStringLiteral(TAMBLO_BIN_DIR "/../no-settings-file.conf"));
    env.insert(QStringLiteral("TAMBLO_CHECK_WAIT_SCALE"), QStringLiteral("0"));
    env.insert(QStringLiteral("TAMBLO_CHECK_KEY_FILE"),
               QStringLiteral(TAMBLO_BIN_DIR "/../test-secret.key"));
    // Extra entries come as KEY=VALUE and are applied last, so they override the values above.
    // Only the first '=' splits, e.g. "A=b=c" sets A to "b=c".
    for (const QString& assignment : extra) {
        const qsizetype eq = assignment.indexOf(QLatin1Char('='));
        env.insert(assignment.left(eq), assignment.mid(eq + 1));
    }
    return env;
}

namespace {

QString uniqueConnectionName() {
    // QSqlDatabase connections share one process-wide name registry, so each helper call takes a
    // fresh name. The atomic counter gives e2e-1, e2e-2 and so on.
    static std::atomic<int> counter{0};
    return QStringLiteral("e2e-%1").arg(++counter);
}

} // namespace

int freeTcpPort() {
    ensureCoreApplication();
    QTcpServer probe;
    // Port 0 lets the system choose a free port. It is released again when probe is destroyed on
    // return, so the caller gets a number, not a reserved socket, or -1 if listening failed.
    if (!probe.listen(QHostAddress::Any, 0)) { // the servers listen on every address
        return -1;
    }
    return probe.serverPort();
}

ToolRun runTool(const QString& name, const QStringList& args, const QByteArray& input) {
    ensureCoreApplication();
    QProcess process;
    // Each tool gets the same cleaned environment as the server.
    process.setProcessEnvironment(serverEnvironment());
    process.start(binary(name), args);
    ToolRun run;
    // If the program cannot start, or later does not finish, the returned run keeps its default
    // fields, with out and err empty.
    if (!process.waitForStarted(kWaitMs)) {
        return run;
    }
    // Input is written and the write channel closed, so a tool reading stdin sees end of input
    // instead of waiting until the timeout.
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(kWaitMs)) {
        // A tool still running after kWaitMs is killed and reaped before returning.
        process.kill();
        process.waitForFinished(kWaitMs);
        return run;
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // A crash leaves exitCode at its default, so tests comparing it with 0 fail.
    if (process.exitStatus() == QProcess::NormalExit) {
        run.exitCode = process.exitCode();
    }
    return run;
}

QByteArray resultFileBytes(int code, const QString& message) {
    // For example, code 0 and message M give 0, CRLF, M in cp1251, CRLF.
    return QByteArray::number(code) + "\r\n" + cp1251::encode(message) + "\r\n";
}

QByteArray receiptFile(const QStringList& lines) {
    QByteArray bytes;
    for (const QString& line : lines) {
        // Lines are UTF-8, each ended by CRLF, including the last.
        bytes += line.toUtf8() + "\r\n";
    }
    return bytes;
}

// Builds one goods line priced at rubles, always for registrar 1. For example, 50 gives
// goods|50|Товар 50|1|50|... and an end line with total 50.
QByteArray oneItemReceipt(int rubles, const QString& docNumber) {
    const QString price = QString::number(rubles);
    return receiptFile(
        {"head|1|" + docNumber + "|0||1||0||",
         "goods|" + price + "|Товар " + price + "|1|" + price + "|1|4|0|" + price + "||4|1",
         "end|0|" + price + "|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"});
}

QString DataFolder::filePath(const QString& relative) const {
    return QDir(m_path).filePath(relative);
}

bool DataFolder::init() const {
    // Runs the server program with --init on this folder and succeeds only on exit code 0.
    const ToolRun run = runTool(QStringLiteral("tamblo-checkd"),
                                {QStringLiteral("--data-dir"), m_path, QStringLiteral("--init")});
    return run.exitCode == 0;
}

bool DataFolder::setIni(const QString& column, const QVariant& value) const {
    ensureCoreApplication();
    const QString name = uniqueConnectionName();
    bool ok = false;
    {
        // The connection lives inside this block so that the QSqlDatabase and query are destroyed
        // before removeDatabase, which Qt needs in order to drop a connection cleanly.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(filePath(QStringLiteral("db.sqlite")));
        if (db.open()) {
            QSqlQuery query(db);
            // The column is spliced into the SQL as an identifier, since placeholders bind only
            // values; the value itself is bound. Only the row with the lowest nn is changed.
            query.prepare(QStringLiteral("UPDATE \"ini\" SET \"%1\" = :value WHERE \"nn\" = "
                                         "(SELECT MIN(\"nn\") FROM \"ini\")")
                              .arg(column));
            query.bindValue(QStringLiteral(":value"), value);
            // Succeeds only when exactly one row changed, so an empty ini table counts as a
            // failure.
            ok = query.exec() && query.numRowsAffected() == 1;
            if (!ok) {
                std::fprintf(stderr, "setIni: %s\n", qPrintable(query.lastError().text()));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

QVariant DataFolder::scalar(const QString& sql) const {
    const QList<QVariantMap> all = rows(sql);
    // QVariantMap orders columns by name, so with several columns this returns the one whose name
    // sorts first, not the first selected. It gives an invalid QVariant when there are no rows or
    // no columns.
    return all.isEmpty() || all.front().isEmpty() ? QVariant() : all.front().first();
}

int DataFolder::enableServer(bool web) const {
    // Picks a free port, stores it for the web server (web true) or the other server, and switches
    // that server on. Returns the port, or -1 if either update fails.
    const int port = freeTcpPort();
    const bool ok = setIni(web ? QStringLiteral("webPort") : QStringLiteral("webPosPort"), port) &&
                    setIni(web ? QStringLiteral("webActiv") : QStringLiteral("webPosActiv"), 1);
    return ok ? port : -1;
}

QList<QVariantMap> DataFolder::rows(const QString& sql) const {
    ensureCoreApplication();
    const QString name = uniqueConnectionName();
    QList<QVariantMap> result;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(filePath(QStringLiteral("db.sqlite")));
        // The server may be writing at the same moment.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(sql)) {
                while (query.next()) {
                    QVariantMap row;
                    const QSqlRecord record = query.record();
                    for (int i = 0; i < record.count(); ++i) {
                        // Columns become map keys by name, so two result columns with the same
                        // name keep only the last value.
                        row.insert(record.fieldName(i), record.value(i));
                    }
                    result.append(row);
                }
            } else {
                // A failing query is reported on stderr and yields an empty list, the same as a
                // query with no rows.
                std::fprintf(stderr, "rows: %s\n", qPrintable(query.lastError().text()));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return result;
}

void DataFolder::dropInput(const QString& name, const QByteArray& content) const {
    const QString target = filePath(QStringLiteral("in/") + name);
    // The content is written under a .part name and then renamed, so the final name appears only
    // once the whole file is in place.
    const QString partial = target + QStringLiteral(".part");
    QFile file(partial);
    // A failing ASSERT here returns only from dropInput; the calling test is marked failed but
    // carries on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << partial.toStdString();
    ASSERT_EQ(file.write(content), content.size());
    file.close();
    ASSERT_TRUE(QFile::rename(partial, target)) << target.toStdString();
}

QStringList DataFolder::inputFiles() const {
    // Lists only regular files, sorted by name.
    return QDir(filePath(QStringLiteral("in"))).entryList(QDir::Files, QDir::Name);
}

bool DataFolder::exists(const QString& relative) const {
    return QFile::exists(filePath(relative));
}

QByteArray DataFolder::readFile(const QString& relative) const {
    QFile file(filePath(relative));
    if (!file.open(QIODevice::ReadOnly)) {
        // A missing or unreadable file gives an empty array, the same as an empty file.
        return {};
    }
    return file.readAll();
}

bool DataFolder::exec(const QString& sql) const {
    // Runs one statement with the same busy timeout as rows; any result is discarded and only
    // success is returned.
    ensureCoreApplication();
    const QString name = uniqueConnectionName();
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(filePath(QStringLiteral("db.sqlite")));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        if (db.open()) {
            QSqlQuery query(db);
            ok = query.exec(sql);
            if (!ok) {
                std::fprintf(stderr, "exec: %s\n", qPrintable(query.lastError().text()));
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool DataFolder::setRegistrar(const QString& key, const QString& value) const {
    // Always targets device shtrih 1.
    QStringList args{QStringLiteral("--data-dir"), m_path,
                     QStringLiteral("set"),        QStringLiteral("shtrih"),
                     QStringLiteral("1"),          key};
    // An empty value is left off, for settings that take only a key.
    if (!value.isEmpty()) {
        args << value;
    }
    const ToolRun run = runTool(QStringLiteral("tamblo-registrar"), args);
    if (run.exitCode != 0) {
        std::fprintf(stderr, "tamblo-registrar set %s: %s\n", qPrintable(key), run.err.constData());
    }
    return run.exitCode == 0;
}

QJsonObject DataFolder::registrarState(const QString& name) const {
    // Reads the device's state file and merges in its archive under fiscalDocuments; a missing
    // file gives an empty object or list.
    QJsonObject state =
        QJsonDocument::fromJson(readFile(QStringLiteral("registrars/") + name + ".json")).object();
    // The fiscal storage's archive has a file of its own, a document a line.
    QJsonArray documents;
    for (const QByteArray& line :
         readFile(QStringLiteral("registrars/") + name + ".archive").split('\n')) {
        // Skips blank lines, such as the one after a trailing newline.
        if (!line.isEmpty())
            documents.append(QJsonDocument::fromJson(line).object());
    }
    state.insert(QStringLiteral("fiscalDocuments"), documents);
    return state;
}

std::map<int, int> DataFolder::fiscalReceiptTotals() const {
    std::map<int, int> totals;
    for (const QJsonValue& d : registrarState()[QStringLiteral("fiscalDocuments")].toArray()) {
        const QJsonObject doc = d.toObject();
        // Counts documents of kind 3 by total divided by 10000, the factor enqueueReceipt
        // multiplies by. For example, a total of 500000 adds one to totals[50].
        if (doc[QStringLiteral("kind")].toInt() == 3) {
            ++totals[int(doc[QStringLiteral("total")].toDouble() / 10000)];
        }
    }
    return totals;
}

bool DataFolder::enqueueReceipt(int registrar, int rubles, const QString& docNumber) const {
    // rubles is multiplied by 10000 in 64 bits, e.g. 50 gives 500000, used for the price and both
    // sums.
    const QString units = QString::number(qint64(rubles) * 10000);
    // The child rows find their head as the highest nn, which is the row just inserted as long as
    // nothing else inserts in between.
    const QString head = QStringLiteral(R"((SELECT MAX("nn") FROM "HeadCheckOtloj"))");
    // The three inserts run separately without a transaction: the first failure stops the chain
    // and leaves earlier rows in place. docNumber is spliced into the SQL text as it is.
    return exec(QStringLiteral(R"(INSERT INTO "HeadCheckOtloj" ("NumPos", "NumDoc", "TypeCheck",
                   "EmailTelephone", "eShop", "DateCheck", "TimeCheck", "webCheck", "mobileCheck")
                   VALUES (%1, '%2', 0, '', 1, '2026-12-13', '10:00:00', 1, 0))")
                    .arg(registrar)
                    .arg(docNumber)) &&
           exec(QStringLiteral(R"(INSERT INTO "goodsCheckOtloj" ("code", "Naim", "KolVo", "Price",
                   "Otdel", "Nalog", "Summa_disc", "Summa", "barcode", "nn_head",
                   "PriznakSposobaRacheta", "PriznakPredmetaRacheta")
                   VALUES ('%1', 'Заказ %1', 10000, %2, 1, 4, 0, %2, '', %3, 4, 1))")
                    .arg(docNumber, units, head)) &&
           exec(QStringLiteral(R"(INSERT INTO "EndCheckOtloj" ("nn_head", "Summ_check",
                   "Summ_discount", "Sum1") VALUES (%1, %2, 0, %2))")
                    .arg(head, units));
}

QJsonObject DataFolder::registrarStatus() const {
    const ToolRun run = runTool(QStringLiteral("tamblo-registrar"),
                                {QStringLiteral("--data-dir"), m_path, QStringLiteral("status"),
                                 QStringLiteral("shtrih"), QStringLiteral("1")});
    // On failure, stderr is echoed and an empty object returned, which receiptNumber turns into
    // -1.
    if (run.exitCode != 0) {
        std::fprintf(stderr, "tamblo-registrar status: %s\n", run.err.constData());
        return {};
    }
    return QJsonDocument::fromJson(run.out).object();
}

int DataFolder::receiptNumber() const {
    return registrarStatus().value(QStringLiteral("receiptNumber")).toInt(-1);
}

QString DataFolder::tape() const {
    // Returns the printed text recorded for device shtrih 1, or an empty string if nothing was
    // printed.
    return QString::fromUtf8(readFile(QStringLiteral("registrars/shtrih-1.tape")));
}

CheckdProcess::~CheckdProcess() {
    // Kills a server still running when the object is destroyed, so a failed test does not leave
    // it behind.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
    }
}

bool CheckdProcess::start(const QString& dataDir, const QStringList& environment) {
    ensureCoreApplication();
    m_partial.clear(); // the unfinished line of a process that was killed
    // m_lines and m_stderr are kept, so after a restart the transcript and occurrence counts
    // include the earlier run.
    m_process.setProcessEnvironment(serverEnvironment(environment));
    m_process.start(binary(QStringLiteral("tamblo-checkd")),
                    {QStringLiteral("--data-dir"), dataDir});
    return m_process.waitForStarted(kWaitMs);
}

bool CheckdProcess::isRunning() const {
    return m_process.state() == QProcess::Running;
}

void CheckdProcess::readOutput(int waitMs) {
    // Waits for output only while the process runs; once it has ended, this just collects what is
    // buffered.
    if (m_process.state() != QProcess::NotRunning) {
        m_process.waitForReadyRead(waitMs);
    }
    m_partial += m_process.readAllStandardOutput();
    m_stderr += m_process.readAllStandardError();
    qsizetype end = 0;
    // Only complete lines move into m_lines; text after the last newline waits in m_partial for
    // the next read.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        m_lines.append(QString::fromUtf8(m_partial.left(end)));
        m_partial.remove(0, end + 1);
    }
}

bool CheckdProcess::waitUntil(const std::function<bool()>& condition) {
    // The whole wait is bounded by one kWaitMs deadline, checked between reads of up to 50 ms.
    const QDeadlineTimer deadline(kWaitMs);
    for (;;) {
        if (condition()) {
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        // Once the process has ended no more output can arrive, so its remaining output is read
        // and the condition checked one last time.
        if (m_process.state() == QProcess::NotRunning) {
            readOutput(0);
            return condition();
        }
        readOutput(50);
    }
}

bool CheckdProcess::waitForLineWhere(const std::function<bool(const QString&)>& match,
                                     int occurrence) {
    // Counts matches from the first line ever read, so occurrence 2 needs two matching lines,
    // earlier ones included.
    return waitUntil([&] {
        int found = 0;
        for (const QString& line : std::as_const(m_lines)) {
            if (match(line) && ++found == occurrence) {
                return true;
            }
        }
        return false;
    });
}

bool CheckdProcess::waitForLine(const QString& line, int occurrence) {
    return waitForLineWhere([&line](const QString& l) { return l == line; }, occurrence);
}

std::string CheckdProcess::transcript() const {
    // Output lines are joined by newlines; stderr is appended only when non-empty.
    QString text = QStringLiteral("\n--- tamblo-checkd output ---\n") + m_lines.join(u'\n');
    if (!m_stderr.isEmpty()) {
        text += QStringLiteral("\n--- stderr ---\n") + QString::fromUtf8(m_stderr);
    }
    return text.toStdString();
}

int CheckdProcess::stop() {
    // When the process has already ended, this reports how it ended, with -1 for a crash.
    if (m_process.state() == QProcess::NotRunning) {
        readOutput(0);
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    m_process.terminate(); // SIGTERM
    // A server that is still running kWaitMs after SIGTERM is killed and -1 returned, so a hung
    // shutdown fails the stop check.
    if (!m_process.waitForFinished(kWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
        return -1;
    }
    readOutput(0);
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void CheckdProcess::kill() {
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill(); // SIGKILL
        m_process.waitForFinished(kWaitMs);
    }
    // Collects output even when the process was already gone.
    readOutput(0);
}

bool CheckdProcess::waitForEnd() {
    // True when the process had already ended or ends within kWaitMs; output is collected either
    // way.
    const bool ended =
        m_process.state() == QProcess::NotRunning || m_process.waitForFinished(kWaitMs);
    readOutput(0);
    return ended;
}

QString e2eLine() {
    // An empty value means no served line; any value is trimmed and lower-cased, so " TCP " counts
    // as tcp.
    return qEnvironmentVariable("TAMBLO_E2E_LINE").trimmed().toLower();
}

ServedLine::~ServedLine() {
    if (isRunning()) {
        stop();
    }
}

bool ServedLine::launch() {
    ensureCoreApplication();
    m_output.clear();
    m_process.setProcessEnvironment(serverEnvironment());
    // Stdout and stderr are merged because readiness is detected in the combined text.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(binary(QStringLiteral("tamblo-registrar")), m_args);
    if (!m_process.waitForStarted(kWaitMs)) {
        return false;
    }
    // It names the line once it is there.
    QDeadlineTimer deadline(kWaitMs);
    // Fails if the program exits, or the deadline passes, before the text appears; each wait takes
    // at most the time left.
    while (!m_output.contains(" served on ")) {
        if (deadline.hasExpired() || m_process.state() != QProcess::Running) {
            return false;
        }
        m_process.waitForReadyRead(int(deadline.remainingTime()));
        m_output += m_process.readAll();
    }
    return true;
}

bool ServedLine::start(const DataFolder& data, const QString& line) {
    QStringList device;
    m_args = QStringList{QStringLiteral("--data-dir"), data.path(), QStringLiteral("serve"),
                         QStringLiteral("shtrih"), QStringLiteral("1")};
    // "tcp" serves on a free loopback port; every other value serves on a pseudo-terminal linked
    // inside the data folder.
    if (line == u"tcp") {
        const int port = freeTcpPort();
        m_args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:%1").arg(port);
        device = {QStringLiteral("--connection"), QStringLiteral("tcp"),
                  QStringLiteral("--ip"),         QStringLiteral("127.0.0.1"),
                  QStringLiteral("--ip-port"),    QString::number(port)};
    } else {
        const QString link = data.filePath(QStringLiteral("ttyShtrih1"));
        m_args << QStringLiteral("--pty") << link;
        device = {QStringLiteral("--connection"), QStringLiteral("com"), QStringLiteral("--tty"),
                  link};
    }
    m_device = device;
    if (!launch()) {
        return false;
    }
    // Once the line is up, registrar 1 is set to use it, and start succeeds only if that command
    // also exits 0.
    const ToolRun set = runTool(QStringLiteral("tamblo-checkd"),
                                QStringList{QStringLiteral("--data-dir"), data.path(),
                                            QStringLiteral("registrar"), QStringLiteral("set"),
                                            QStringLiteral("1"), QStringLiteral("--device")} +
                                    device);
    return set.exitCode == 0;
}

int ServedLine::stop() {
    // Uses the same escalation as CheckdProcess::stop: kill after kWaitMs and return -1.
    m_process.terminate();
    if (!m_process.waitForFinished(kWaitMs)) {
        m_process.kill();
        m_process.waitForFinished(kWaitMs);
        return -1;
    }
    m_output += m_process.readAll();
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

bool ServedLine::restart() {
    // Relaunches with the same arguments, so the same port or link stays valid for the registrar
    // setting.
    if (isRunning()) {
        stop();
    }
    return launch();
}

QString ServedLine::transcript() const {
    return QString::fromUtf8(m_output);
}

CheckdTest::CheckdTest()
    : m_data(m_tmp.path()) {}

void CheckdTest::SetUp() {
    // An empty path means the temporary folder could not be made; a fatal failure in SetUp skips
    // the test body.
    ASSERT_TRUE(m_tmp.path().size() > 0);
    ASSERT_TRUE(m_data.init());
    // One-second polling keeps waits short; tests can override it.
    ASSERT_TRUE(m_data.setIni(QStringLiteral("Interval"), 1));
    // When TAMBLO_E2E_LINE is set, each test also runs device 1 behind a served line of that kind.
    if (!e2eLine().isEmpty()) {
        ASSERT_TRUE(m_line.start(m_data, e2eLine())) << m_line.transcript().toStdString();
    }
}

void CheckdTest::TearDown() {
    // The server is stopped before the line, and each must exit with code 0, or the test fails
    // after its body.
    if (m_server.isRunning()) {
        EXPECT_EQ(m_server.stop(), 0) << m_server.transcript();
    }
    if (m_line.isRunning()) {
        EXPECT_EQ(m_line.stop(), 0) << m_line.transcript().toStdString();
    }
}

void CheckdTest::startServer() {
    // Returns once the server logs kStartupDone, so each test begins with a server that has
    // finished starting.
    ASSERT_TRUE(m_server.start(m_data.path()));
    ASSERT_TRUE(m_server.waitForLine(kStartupDone)) << m_server.transcript();
}

} // namespace e2e

// gtest uses this to print QByteArray values in failed expectations. The bytes are decoded as
// cp1251, as result files are, with CR and LF shown escaped so the value stays on one line,
// followed by the byte count.
void PrintTo(const QByteArray& bytes, std::ostream* os) {
    QString text = cp1251::decode(bytes);
    text.replace(u'\r', QStringLiteral("\\r")).replace(u'\n', QStringLiteral("\\n"));
    *os << '"' << text.toStdString() << "\" (" << bytes.size() << " bytes)";
}
