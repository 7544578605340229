#include "db/schema.h"
#include "db/sql_util.h"

namespace schema {

bool createVersion3(const StepContext& context, QString* error) {
    // The print journal: one row per document a print path hands to a registrar, whatever
    // road it came by (print_journal.h says what each column holds). It takes over the rows of
    // the journal of input files; their entries carry no number of the fiscal storage's last
    // document (NULL), so an open one among them cannot be checked against the storage.
    const char* const statements[] = {
        R"(CREATE TABLE "printJournal" (
            "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
            "kind" TEXT NOT NULL,
            "key" TEXT NOT NULL,
            "hash" TEXT NOT NULL DEFAULT '',
            "state" TEXT NOT NULL,
            "NumPos" INTEGER NOT NULL,
            "type_pos" INTEGER NOT NULL,
            "FN" TEXT NOT NULL DEFAULT '',
            "lastDocument" INTEGER,
            "documentKind" INTEGER NOT NULL,
            "operationType" INTEGER NOT NULL DEFAULT 0,
            "total" INTEGER,
            "documentNumber" INTEGER NOT NULL DEFAULT 0,
            "fiscalSign" INTEGER NOT NULL DEFAULT 0,
            "documentDateTime" TEXT,
            "NumSession" INTEGER NOT NULL DEFAULT 0,
            "NumCheck" INTEGER NOT NULL DEFAULT 0,
            "nn_head" INTEGER,
            "payload" TEXT,
            "created" TEXT NOT NULL,
            "updated" TEXT NOT NULL))",
        // One live entry per input; archived entries are history and may repeat it.
        R"(CREATE UNIQUE INDEX "printJournal_live" ON "printJournal" ("kind", "key", "hash")
           WHERE "state" <> 'archived')",
        R"(CREATE INDEX "printJournal_open" ON "printJournal" ("NumPos")
           WHERE "state" <> 'archived')",
        R"(CREATE INDEX "printJournal_nn_head" ON "printJournal" ("nn_head"))",
        R"(INSERT INTO "printJournal" ("kind", "key", "hash", "state", "NumPos", "type_pos",
               "documentKind", "documentDateTime", "NumSession", "NumCheck", "nn_head",
               "created", "updated")
           SELECT 'check_file', j."fileName", j."hash", j."state", COALESCE(j."NumPos", 0),
               COALESCE((SELECT p."type_pos" FROM "POS" p WHERE p."num" = j."NumPos"), 1), 3,
               CASE WHEN j."DateCheck" IS NULL THEN NULL
                    ELSE j."DateCheck" || 'T' || COALESCE(j."TimeCheck", '00:00:00') END,
               COALESCE(j."NumSession", 0), COALESCE(j."NumCheck", 0), j."nn_head",
               COALESCE(j."updated", ''), COALESCE(j."updated", '')
           FROM "inputJournal" j ORDER BY j."nn")",
        R"(DROP TABLE "inputJournal")",
    };
    for (const char* statement : statements) {
        if (!sqlutil::exec(context.db, QString::fromUtf8(statement), error)) {
            return false;
        }
    }
    return true;
}

} // namespace schema
