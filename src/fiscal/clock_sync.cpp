/*
 * Goes through every POS record of type 1. For each one it connects the Shtrih-M registrar, reads
 * its status, and sets the date and time only when the mode is 4. A device in mode 6 gets its date
 * confirmed. Every failure is logged and the loop goes on to the next device.
 */
#include "fiscal/clock_sync.h"

#include "common/clock.h"
#include "db/pos_record.h"
#include "fiscal/registrar_connection.h"

void synchronizeClocks(ServerContext& ctx) {
    if (!ctx.shtrih) {
        return; // start-up already logged that the driver is missing
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    for (const PosRecord& pos : loadAllPos(ctx.sql())) {
        // Records of any other type_pos are skipped without a log line.
        if (pos.type_pos != 1) {
            continue;
        }
        const QString id = QString::number(pos.num);
        Connect_Shtrih(ctx, pos.num);
        p.password = ctx.adminPassword();
        if (const int code = drv.GetECRStatus(); code != 0) {
            // Without an answer the mode in the property set is another device's.
            const QString failure = shtrihFailureText(drv, code);
            ctx.logLine("Синхронизация даты и времени у устройством ID " + id + " - невозможно.");
            ctx.logLine("Статус устройства ID " + id + ". " + failure);
            continue;
        }
        if (p.ECRMode != 4) {
            ctx.logLine("Синхронизация даты и времени у устройством ID " + id + " - невозможно.");
            ctx.logLine("Статус устройства ID " + id + ". Код: " + QString::number(p.ECRMode) +
                        " " + p.ECRModeDescription);
        } else {
            p.password = ctx.adminPassword();
            // The date is set and then confirmed, each time with a fresh reading of the clock; the
            // time is set after that, with the password given again.
            p.Date = nowLocal().date();
            drv.SetDate();
            p.Date = nowLocal().date();
            drv.ConfirmDate();
            p.password = ctx.adminPassword();
            p.Time = nowLocal().time();
            drv.SetTime();
            ctx.logLine("Синхронизировали дату и время с устройством ID " + id);
        }
        // ECRMode still holds the status answer here. So a device in mode 6 first gets the
        // "impossible" lines from the branch above, and then only its date is confirmed.
        if (p.ECRMode == 6) {
            p.password = ctx.adminPassword();
            p.Date = nowLocal().date();
            drv.ConfirmDate();
            ctx.logLine("Синхронизировали дату и время с устройством ID " + id);
        }
    }
}
