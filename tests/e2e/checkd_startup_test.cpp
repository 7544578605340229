/*
 * Runs tamblo-checkd end to end for its start-up and its command-line options. The first test
 * starts the server on a data folder that does not exist yet and checks the order of its first
 * lines. It then stops the server with SIGTERM and compares the monitor logs on disk with what the
 * server printed. The second test runs the tool with a table of options, each of which must answer
 * and exit without starting the server.
 */
#include "checkd_fixture.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace e2e {
namespace {

// The monitor-log files of the data folder, oldest day first, as one list of lines.
QStringList dailyLogLines(const DataFolder& data) {
    const QDir logs(data.filePath(QStringLiteral("logs")));
    QStringList lines;
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            // Qt::SkipEmptyParts drops the empty piece after each file's final newline, so the
            // joined list can equal server.lines() line for line.
            lines += QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
        }
    }
    return lines;
}

TEST(CheckdStartup, FreshDataFolderStartsInOrderKeepsRunningAndEndsCleanly) {
    TempDataDir tmp;
    const DataFolder data(tmp.filePath(QStringLiteral("data"))); // not there yet
    CheckdProcess server;
    ASSERT_TRUE(server.start(data.path()));
    ASSERT_TRUE(server.waitForLine(kStartupDone)) << server.transcript();

    const QStringList lines = server.lines();
    // Seven lines are needed so that lines[0] to lines[6] below can be indexed without running
    // past the end.
    ASSERT_GE(lines.size(), 7) << server.transcript();
    EXPECT_EQ(lines[0], "Папка данных - " + QDir::toNativeSeparators(data.path()))
        << server.transcript();
    EXPECT_EQ(lines[1], "Подключен драйвер Штрих-М");
    EXPECT_EQ(lines[2], "Подключен драйвер Атол 10.х");
    EXPECT_EQ(lines[3], "Версия программы - 1.0.0");
    const QRegularExpression started(
        QStringLiteral(R"(^Начало работы - \d{2}\.\d{2}\.\d{4} - \d{2}:\d{2}:\d{2}$)"));
    EXPECT_TRUE(started.match(lines[4]).hasMatch()) << lines[4].toStdString();
    EXPECT_EQ(lines[5], "Установлен интервал опроса файлов - 5с.");
    EXPECT_EQ(lines[6], "Количество зарегистрированных в системе логических устройств - 1шт.");
    // The search starts at 7, so the probe has to come after the seven fixed lines; if it is
    // absent, indexOf gives -1 and the next check fails.
    const int probe = server.indexOf(QStringLiteral("Проверка связи с сервером"), 7);
    EXPECT_GE(probe, 7) << server.transcript();
    EXPECT_GT(server.indexOf(kStartupDone), probe);

    EXPECT_TRUE(server.isRunning());
    EXPECT_EQ(server.stop(), 0) << server.transcript();

    EXPECT_TRUE(data.exists(QStringLiteral("db.sqlite")));
    // The server must write every printed line to the daily logs, in the same order and with none
    // missing.
    EXPECT_EQ(dailyLogLines(data), server.lines());
}

struct OptionCase {
    const char* name;
    QStringList args;
    int exitCode;
    QByteArray out; // exact; empty: nothing
    bool errorLine; // exactly one line on stderr, else nothing
    QString outHas; // a part of stdout when out is not given exactly
};

TEST(CheckdOptions, AnswerAndExitWithoutStartingTheServer) {
    TempDataDir tmp;
    QFile plain(tmp.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A path inside a regular file, so the data folder can never be made there.
    const QString underFile = tmp.filePath(QStringLiteral("plain/data"));

    const std::vector<OptionCase> cases{
        {"version", {"--version"}, 0, "tamblo-checkd 1.0.0\n", false, {}},
        {"help", {"--help"}, 0, {}, false, "--data-dir"},
        {"unknown option", {"--data-dir", tmp.path(), "--bogus"}, 2, {}, true, {}},
        {"data folder without a value", {"--data-dir"}, 2, {}, true, {}},
        {"data folder under a regular file", {"--data-dir", underFile}, 2, {}, true, {}},
    };
    for (const OptionCase& c : cases) {
        const ToolRun run = runTool(QStringLiteral("tamblo-checkd"), c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name;
        // An empty outHas means stdout is compared exactly, so an empty out requires that nothing
        // was printed.
        if (c.outHas.isEmpty()) {
            EXPECT_EQ(run.out, c.out) << c.name;
        } else {
            EXPECT_TRUE(QString::fromUtf8(run.out).contains(c.outHas)) << c.name;
        }
        if (c.errorLine) {
            // More than one byte means the line holds text besides its newline.
            EXPECT_GT(run.err.size(), 1) << c.name;
            EXPECT_TRUE(run.err.endsWith('\n')) << c.name;
            EXPECT_EQ(run.err.count('\n'), 1) << c.name << ": " << run.err.constData();
        } else {
            EXPECT_TRUE(run.err.isEmpty()) << c.name << ": " << run.err.constData();
        }
    }
    // An unknown option is refused before anything is created.
    EXPECT_FALSE(QFile::exists(tmp.filePath(QStringLiteral("db.sqlite"))));
}

} // namespace
} // namespace e2e
