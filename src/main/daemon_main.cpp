// tamblo-checkd: the receipt server as a headless service.

#include "app/admin_cli.h"
#include "app/command_line.h"
#include "app/control_channel.h"
#include "app/engine.h"
#include "app/http_servers.h"
#include "app/production_steps.h"
#include "app/quit_on_signal.h"
#include "app/service_notifier.h"
#include "cloud/update_check.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "db/deployment_file.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

int main(int argc, char* argv[]) {
    datadir::restrictNewFileModes(); // before anything is made
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tamblo-check");
    QCoreApplication::setApplicationVersion(TAMBLO_VERSION);

    // The installation's deployment settings, for the server and its commands alike.
    const DeploymentFile settingsFile = readDeploymentFile(deploymentFilePath());
    useDeploymentFile(settingsFile);

    const QStringList args = app.arguments().mid(1);
    if (isAdminCommand(args)) {
        const AdminResult result = runAdminCommand(args);
        std::fputs(result.out.toUtf8().constData(), stdout);
        std::fputs(result.err.toUtf8().constData(), stderr);
        return result.exitCode;
    }

    quitOnTerminationSignals();

    CommandLine cmd;
    if (const auto exitCode = runCommonStartup("tamblo-checkd", args, &cmd)) {
        return *exitCode;
    }
    if (!cmd.show.isEmpty() || cmd.tab != 0) {
        std::fputs(cmd.show.isEmpty()
                       ? "tamblo-checkd: option --tab is for the desktop program tamblo-check\n"
                       : "tamblo-checkd: option --show is for the desktop program tamblo-check\n",
                   stderr);
        return 2;
    }

    // No monitor window shows a view here: the lines go to stdout and the daily files only.
    MonitorLog log(QDir(cmd.dataDir).filePath("logs"), /*echo=*/true, /*viewLines=*/0);
    if (settingsFile.present) {
        log.append("Файл настроек - " + settingsFile.path);
    }
    for (const QString& problem : settingsFile.problems) {
        log.append(problem);
    }
    HttpServers servers(cmd.dataDir, &log);
    const TickSteps steps = productionTickSteps(&servers);
    Engine engine(cmd.dataDir, &log, steps);
    engine.resumePollingAfterErrors(true);
    servers.attach(&engine, steps);
    ControlServer control(cmd.dataDir, &engine);
    if (!control.start(&log, "tamblo-checkd")) {
        return 1;
    }
    // No tray here: the announcement of a new version goes to the log.
    QObject::connect(&engine, &Engine::updateAvailable, &app,
                     [&log] { log.append(kUpdateBalloonText); });
    // Under systemd (Type=notify): ready once start-up is over, the watchdog fed by the work
    // thread itself.
    ServiceNotifier notifier;
    notifier.attach(engine);
    engine.start();
    const int rc = QCoreApplication::exec();
    notifier.stopping();
    control.close();
    engine.shutdown();
    return rc;
}
