/*
 * Opens a Shtrih-M registrar for one report, runs the work only when Connect_Shtrih reports it
 * connected, and sends every other outcome to failed.
 */
#include "exchange/report_registrar.h"

#include "fiscal/driver_error.h"
#include "fiscal/registrar_connection.h"

void runOnShtrihRegistrar(ServerContext& ctx, const PosRecord& pos,
                          const std::function<void(ShtrihDriver&)>& work,
                          const std::function<void(const QString& error)>& failed) {
    if (!ctx.shtrih) {
        ctx.logLine("Ошибка. Не зарегистрирован драйвер Штрих-М");
        failed(QString());
        return;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    try {
        bool connected = false;
        Connect_Shtrih(ctx, pos.num, &connected);
        if (connected) {
            work(drv);
        } else {
            failed(QString());
        }
    } catch (const std::exception& e) {
        failed(QString::fromUtf8(e.what()));
    }
    // Runs after the work, after failed and after a caught error alike; only a DriverError from
    // Disconnect is swallowed.
    try {
        drv.Disconnect();
    } catch (const DriverError&) {
        // The link is gone already.
    }
}
