/*
 * Logs an action's error to the monitor log and returns a Failed outcome carrying that error as
 * its message.
 */
#include "exchange/supervisor_outcome.h"

#include "fiscal/server_context.h"

DeskOutcome deskFailure(ServerContext& ctx, const QString& action, const QString& error) {
    ctx.logLine(action + ". Ошибка - " + error);
    DeskOutcome outcome;
    outcome.status = DeskOutcome::Status::Failed;
    outcome.message = error;
    return outcome;
}
