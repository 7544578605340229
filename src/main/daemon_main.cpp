// tamblo-checkd: the receipt server as a headless service.

#include "app/command_line.h"
#include "app/engine.h"
#include "app/production_steps.h"
#include "app/quit_on_signal.h"
#include "common/monitor_log.h"

#include <QCoreApplication>
#include <QDir>

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("tamblo-check");
    QCoreApplication::setApplicationVersion(TAMBLO_VERSION);

    quitOnTerminationSignals();

    CommandLine cmd;
    if (const auto exitCode = runCommonStartup("tamblo-checkd", app.arguments().mid(1), &cmd)) {
        return *exitCode;
    }

    MonitorLog log(QDir(cmd.dataDir).filePath("logs"), /*echo=*/true);
    Engine engine(cmd.dataDir, &log, productionTickSteps());
    engine.start();
    const int rc = QCoreApplication::exec();
    engine.shutdown();
    return rc;
}
