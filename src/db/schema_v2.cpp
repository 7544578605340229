#include "db/schema.h"
#include "db/sql_util.h"

namespace schema {

bool createVersion2(const StepContext& context, QString* error) {
    // One row per input (kind + file name + content hash) that reached a registrar: opened
    // as "printing" before the close, "printed" together with the stored receipt.
    return sqlutil::exec(context.db, R"(CREATE TABLE "inputJournal" (
            "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
            "kind" TEXT NOT NULL,
            "fileName" TEXT NOT NULL,
            "hash" TEXT NOT NULL,
            "state" TEXT NOT NULL,
            "NumPos" INTEGER,
            "NumSession" INTEGER,
            "NumCheck" INTEGER,
            "DateCheck" TEXT,
            "TimeCheck" TEXT,
            "nn_head" INTEGER,
            "updated" TEXT,
            UNIQUE ("kind", "fileName", "hash")))",
                         error) &&
           sqlutil::exec(context.db,
                         R"(CREATE INDEX "inputJournal_nn_head" ON "inputJournal" ("nn_head"))",
                         error);
}

} // namespace schema
