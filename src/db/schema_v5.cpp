#include "db/schema.h"
#include "db/sql_util.h"

namespace schema {

bool createVersion5(const StepContext& context, QString* error) {
    // Ids of stored web receipts (a retried request is answered, not stored twice), and how
    // many times each queued receipt failed to print. Both beside the queue tables, which
    // keep the system's own layout.
    return sqlutil::exec(context.db, R"(CREATE TABLE "webRequests" (
            "requestId" TEXT PRIMARY KEY,
            "hash" TEXT NOT NULL,
            "nn_head" INTEGER,
            "created" TEXT NOT NULL))",
                         error) &&
           sqlutil::exec(context.db,
                         R"(CREATE INDEX "webRequests_created" ON "webRequests" ("created"))",
                         error) &&
           sqlutil::exec(context.db, R"(CREATE TABLE "queueAttempts" (
            "nn_head" INTEGER PRIMARY KEY,
            "attempts" INTEGER NOT NULL,
            "lastAttempt" TEXT))",
                         error);
}

} // namespace schema
