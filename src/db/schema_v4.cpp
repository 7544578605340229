#include "db/schema.h"
#include "db/sql_util.h"

namespace schema {

bool createVersion4(const StepContext& context, QString* error) {
    // One row per order file whose order is being stored in the cloud or was stored there:
    // the key the cloud gave the order is recorded before the order is sent, so an order is
    // never stored twice, whatever happens between the cloud's commit and the file's archiving.
    return sqlutil::exec(context.db, R"(CREATE TABLE "orderFileJournal" (
            "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
            "fileName" TEXT NOT NULL,
            "hash" TEXT NOT NULL,
            "id_order" INTEGER NOT NULL,
            "state" TEXT NOT NULL,
            "updated" TEXT,
            UNIQUE ("fileName", "hash")))",
                         error);
}

} // namespace schema
