// tamblo-check: the receipt server as a desktop app with splash, monitor window and tray.

#include "app/command_line.h"
#include "app/control_channel.h"
#include "app/engine.h"
#include "app/production_steps.h"
#include "app/quit_on_signal.h"
#include "common/monitor_log.h"
#include "ui/artwork.h"
#include "ui/desktop_app.h"

#include <QApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("tamblo-check");
    QCoreApplication::setApplicationVersion(TAMBLO_VERSION);
    QGuiApplication::setApplicationDisplayName("Tamblo Чек. Сервер");
    QApplication::setWindowIcon(artwork::appIcon());
    // The splash is hidden and the monitor only ever hidden: the program ends through the
    // main window's close, not when the last window goes away.
    QApplication::setQuitOnLastWindowClosed(false);

    CommandLine cmd;
    if (const auto exitCode = runCommonStartup("tamblo-check", app.arguments().mid(1), &cmd)) {
        return *exitCode;
    }

    MonitorLog log(QDir(cmd.dataDir).filePath("logs"), /*echo=*/false);
    Engine engine(cmd.dataDir, &log, productionTickSteps());
    ControlServer control(cmd.dataDir, &engine);
    if (!control.start(&log, "tamblo-check")) {
        return 1;
    }
    DesktopApp desktop(cmd.dataDir, &log, &engine);
    QObject::connect(&desktop, &DesktopApp::finished, &app, &QCoreApplication::quit);
    quitOnTerminationSignals();
    desktop.start();
    const int rc = QApplication::exec();
    control.close();
    engine.shutdown();
    return rc;
}
