// tamblo-check: the receipt server as a desktop app with splash, monitor window and tray.

#include "app/command_line.h"
#include "app/control_channel.h"
#include "app/engine.h"
#include "app/http_servers.h"
#include "app/production_steps.h"
#include "app/quit_on_signal.h"
#include "cloud/cloud_service.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "ui/artwork.h"
#include "ui/desktop_app.h"
#include "ui/qt_translations.h"
#include "ui/running_instance.h"

#include <QApplication>
#include <QDir>

namespace {

// --help, --version, --init and bad options are answered before the GUI exists, so they work
// without a display.
std::optional<int> answerWithoutDisplay(int argc, char* argv[]) {
    QStringList args;
    for (int i = 1; i < argc; ++i) {
        args << QString::fromLocal8Bit(argv[i]);
    }
    QString error;
    const auto parsed = parseCommandLine(args, &error);
    if (parsed && !parsed->help && !parsed->version && !parsed->init) {
        return std::nullopt;
    }
    QCoreApplication core(argc, argv);
    CommandLine cmd;
    return runCommonStartup("tamblo-check", args, &cmd).value_or(0);
}

} // namespace

int main(int argc, char* argv[]) {
    datadir::restrictNewFileModes(); // before anything is made
    if (const auto exitCode = answerWithoutDisplay(argc, argv)) {
        return *exitCode;
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("tamblo-check");
    QCoreApplication::setApplicationVersion(TAMBLO_VERSION);
    QGuiApplication::setApplicationDisplayName("Tamblo Чек. Сервер");
    QApplication::setWindowIcon(artwork::appIcon());
    // The splash is hidden and the monitor only ever hidden: the program ends through the
    // main window's close, not when the last window goes away.
    QApplication::setQuitOnLastWindowClosed(false);

    qt_translations::install(&app);

    CommandLine cmd;
    if (const auto exitCode = runCommonStartup("tamblo-check", app.arguments().mid(1), &cmd)) {
        return *exitCode;
    }
    // Started again while it runs (from the tray, a double click): the running program shows
    // its window and this start ends.
    const QString window = cmd.show.isEmpty() ? QStringLiteral("monitor") : cmd.show;
    if (const auto exitCode = running_instance::showRunning(cmd.dataDir, window, cmd.tab)) {
        return *exitCode;
    }

    MonitorLog log(QDir(cmd.dataDir).filePath("logs"), /*echo=*/false);
    HttpServers servers(cmd.dataDir, &log);
    // The windows use the cloud road of the steps (through engine jobs).
    auto cloud = std::make_shared<CloudService>();
    const TickSteps steps = productionTickSteps(&servers, cloud);
    Engine engine(cmd.dataDir, &log, steps);
    servers.attach(&engine, steps);
    ControlServer control(cmd.dataDir, &engine);
    if (!control.start(&log, "tamblo-check")) {
        // Another server holds the data folder but did not answer on its control channel.
        running_instance::tellAlreadyRunning(cmd.dataDir, {});
        return 1;
    }
    DesktopApp desktop(cmd.dataDir, &log, &engine);
    control.setShowWindow(
        [&desktop](const QString& name, int tab) { return desktop.showWindow(name, tab); });
    desktop.setServices({&servers, cloud});
    desktop.showAtStart(cmd.show, cmd.tab);
    QObject::connect(&desktop, &DesktopApp::finished, &app, &QCoreApplication::quit);
    quitOnTerminationSignals();
    desktop.start();
    const int rc = QApplication::exec();
    control.close();
    engine.shutdown();
    return rc;
}
