/*
 * Builds the tray hint and runs one polling tick through the supplied TickSteps.
 */
#include "app/tick.h"

#include "app/server_startup.h"

QString trayHint(bool webActive, bool cloudActive) {
    QString hint = "Чек сервер - вкл.";
    if (webActive) {
        // QChar(13) is CR, so with both servers on the hint has three lines.
        hint += QChar(13) + QString("Web сервер - вкл.");
    }
    if (cloudActive) {
        hint += QChar(13) + QString("Обмен с облаком - вкл.");
    }
    return hint;
}

void runTick(ServerContext& ctx, const TickSteps& steps,
             const std::function<void(const QString&)>& setTrayHint) {
    const SettingsRecord settings = ctx.settings();
    // The hint is reset with the cloud line off on every tick, so that line reappears only after a
    // later probe succeeds with active_cloud set.
    setTrayHint(trayHint(settings.webActiv, false));

    if (steps.runQueue) {
        steps.runQueue(ctx);
    }
    if (steps.scanFolder) {
        steps.scanFolder(ctx);
    }

    bool reachable = false;
    try {
        reachable = probeStatisticsServer(ctx, steps);
    } catch (const std::exception&) {
        reachable = false;
    }
    if (!reachable) {
        return;
    }
    try {
        // Settings are read again after the probe rather than reusing the copy taken at the start
        // of the tick.
        const SettingsRecord current = ctx.settings();
        if (current.active_cloud) {
            setTrayHint(trayHint(current.webActiv, true));
            if (steps.printCloudOrders) {
                steps.printCloudOrders(ctx);
            }
        }
    } catch (const std::exception&) {
        // Cloud faults never stop the polling; the cloud step logs its own lines.
    }
}
