#include "app/database_repair.h"

#include "app/http_servers.h"
#include "db/database.h"
#include "fiscal/server_context.h"

QString repairDatabaseInUse(ServerContext& ctx, HttpServers* servers) {
    if (servers) {
        servers->pauseIntake();
    }
    if (ctx.lanes) {
        // The repair needs the only connection to the file: the lanes close theirs (the work
        // they held waits in the folder and the queue) and open them again with the next work.
        ctx.lanes->closeAll();
    }
    QString error;
    bool repaired = false;
    try {
        repaired = ctx.db->repair(&error);
    } catch (...) {
        if (servers) {
            servers->resumeIntake(ctx, nullptr); // requests must not wait for ever
        }
        throw;
    }
    if (repaired) {
        ctx.logLine(QStringLiteral("База данных проверена и сжата"));
    } else {
        ctx.logLine(QStringLiteral("Ошибка восстановления базы данных - ") + error);
    }
    QString intakeError;
    if (servers && !servers->resumeIntake(ctx, &intakeError) && repaired) {
        return intakeError;
    }
    return repaired ? QString() : error;
}
