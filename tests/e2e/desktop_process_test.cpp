/*
 * Runs the built tamblo-check desktop program as a child process and checks it only from outside,
 * through its exit status, its output and its log files. Every child gets its environment from
 * noDisplay, so the caller's display and TAMBLO_CHECK_ settings never reach it. The runs that need
 * a window system put back the offscreen platform. Start-up is detected by polling the data
 * folder's *.log files for kStartupDone, every 20 ms, until a kWaitMs deadline. Each process is
 * waited for before the test ends.
 */
#include "checkd_fixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

namespace e2e {
namespace {

QString desktopBinary() {
    // The path is joined from the build-time TAMBLO_BIN_DIR macro, so the test runs the binary in
    // that directory instead of looking it up by name.
    return QDir(QStringLiteral(TAMBLO_BIN_DIR)).filePath(QStringLiteral("tamblo-check"));
}

// The environment of a machine without any display.
QProcessEnvironment noDisplay() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        env.remove(QString::fromLatin1(name));
    }
    // env.keys() returns a list by value, so removing entries inside this loop does not disturb
    // the iteration.
    for (const QString& key : env.keys()) {
        if (key.startsWith(QStringLiteral("TAMBLO_CHECK_"))) {
            env.remove(key);
        }
    }
    // This is inserted after the sweep, so it is the only TAMBLO_CHECK_ variable the child sees.
    env.insert(QStringLiteral("TAMBLO_CHECK_WAIT_SCALE"), QStringLiteral("0"));
    return env;
}

TEST(DesktopProcess, HelpAndVersionNeedNoDisplay) {
    // Its result is ignored; the call is made only for its effect before the first QProcess below
    // is created.
    runTool(QStringLiteral("tamblo-checkd"),
            {QStringLiteral("--version")}); // the application
                                            // object QProcess needs
    struct Case {
        const char* option;
        const char* starts;
    };
    // DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are all removed, so an exit code of 0 shows
    // that both options are answered without any display.
    for (const Case c :
         {Case{"--help", "Usage: tamblo-check "}, Case{"--version", "tamblo-check 1.0.0"}}) {
        QProcess process;
        process.setProcessEnvironment(noDisplay());
        process.start(desktopBinary(), {QString::fromLatin1(c.option)});
        ASSERT_TRUE(process.waitForFinished(kWaitMs)) << c.option;
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << c.option;
        // Standard error is attached to the failure, so the child's own reason for failing appears
        // in the test log.
        EXPECT_EQ(process.exitCode(), 0)
            << c.option << process.readAllStandardError().toStdString();
        EXPECT_TRUE(process.readAllStandardOutput().startsWith(c.starts)) << c.option;
    }

    // --show names a window of this program; anything else is refused before start.
    QProcess help;
    help.setProcessEnvironment(noDisplay());
    help.start(desktopBinary(), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(kWaitMs));
    EXPECT_TRUE(help.readAllStandardOutput().contains("--show WINDOW"));
    QProcess bad;
    bad.setProcessEnvironment(noDisplay());
    bad.start(desktopBinary(), {QStringLiteral("--show"), QStringLiteral("journal")});
    ASSERT_TRUE(bad.waitForFinished(kWaitMs));
    // Exit code 2 and this exact single line are required. The window names listed in the message
    // must follow the program's accepted list.
    EXPECT_EQ(bad.exitCode(), 2);
    EXPECT_EQ(
        bad.readAllStandardError(),
        "tamblo-check: option --show needs monitor, supervisor, settings, about or support\n");
}

TEST(DesktopProcess, OneSigtermEndsItWithTheMonitorShown) {
    TempDataDir tmp;
    const DataFolder data(tmp.filePath(QStringLiteral("data")));
    ASSERT_TRUE(data.init());
    // Offscreen there is no tray, so the monitor window stays shown after start-up.
    for (int run = 1; run <= 3; ++run) {
        QProcess process;
        QProcessEnvironment env = noDisplay();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(desktopBinary(), {QStringLiteral("--data-dir"), data.path()});
        ASSERT_TRUE(process.waitForStarted(kWaitMs));
        const QDeadlineTimer deadline(kWaitMs);
        const auto started = [&] {
            const QDir logs(data.filePath(QStringLiteral("logs")));
            for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
                QFile file(logs.filePath(name));
                if (file.open(QIODevice::ReadOnly) &&
                    QString::fromUtf8(file.readAll()).count(kStartupDone) >= run) {
                    return true;
                }
            }
            return false;
        };
        // If the deadline passes, the loop ends and the ASSERT below checks once more, so a
        // timeout fails with the run number attached.
        while (!started() && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        ASSERT_TRUE(started()) << "run " << run;
        QThread::msleep(300); // the monitor is shown right after start-up
        // On Unix, terminate sends SIGTERM. A NormalExit with code 0 within 10 s shows that one
        // signal ends the program in order, even with its monitor window open.
        process.terminate();
        ASSERT_TRUE(process.waitForFinished(10000)) << "run " << run << ": still running";
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "run " << run;
        EXPECT_EQ(process.exitCode(), 0) << "run " << run;
    }
}

// A second start on the same data folder (a double click while the program sits in the tray)
// asks the running program to show its window and ends at once, without an error.
TEST(DesktopProcess, ASecondStartShowsTheRunningOnesWindowAndEnds) {
    TempDataDir tmp;
    const DataFolder data(tmp.filePath(QStringLiteral("data")));
    ASSERT_TRUE(data.init());
    QProcessEnvironment env = noDisplay();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(desktopBinary(), {QStringLiteral("--data-dir"), data.path()});
    ASSERT_TRUE(first.waitForStarted(kWaitMs));
    const QDeadlineTimer deadline(kWaitMs);
    // Here contains is enough: the data folder is new, so any start-up line can only come from the
    // first process.
    const auto started = [&] {
        const QDir logs(data.filePath(QStringLiteral("logs")));
        for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly) &&
                QString::fromUtf8(file.readAll()).contains(kStartupDone)) {
                return true;
            }
        }
        return false;
    };
    while (!started() && !deadline.hasExpired()) {
        QThread::msleep(20);
    }
    ASSERT_TRUE(started());

    QProcess second;
    second.setProcessEnvironment(env);
    // The second process uses the same data folder as the running one. It must hand over its
    // --show request and end within kWaitMs with code 0.
    second.start(desktopBinary(), {QStringLiteral("--data-dir"), data.path(),
                                   QStringLiteral("--show"), QStringLiteral("settings")});
    // A message box would wait for a click that never comes.
    ASSERT_TRUE(second.waitForFinished(kWaitMs)) << "the second start did not end";
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
    // The first instance must still be running after the handover; only then is it terminated and
    // checked for a clean exit.
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
}

} // namespace
} // namespace e2e
