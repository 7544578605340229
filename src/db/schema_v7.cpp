#include "db/schema.h"
#include "db/sql_util.h"

namespace schema {

bool createVersion7(const StepContext& context, QString* error) {
    // The print journal learns why an entry is still undecided ("reason", shown to the
    // operator) and whether the operator must decide it ("held": the registrar signed a
    // document that is not the entry's, or the operator was asked). A fiscal document is the
    // document of one entry only: earlier databases may hold two entries naming one document
    // (a receipt of one record taken for another's); the first keeps it, the later ones lose
    // the number and say why. The program keeps small pieces of state of its own in a table.
    const char* const statements[] = {
        R"(ALTER TABLE "printJournal" ADD COLUMN "reason" TEXT NOT NULL DEFAULT '')",
        R"(ALTER TABLE "printJournal" ADD COLUMN "held" TEXT NOT NULL DEFAULT '')",
        R"(UPDATE "printJournal" SET
               "reason" = 'ФД № ' || "documentNumber" || ' уже назван в записи № ' ||
                   (SELECT MIN(o."nn") FROM "printJournal" o
                    WHERE o."FN" = "printJournal"."FN"
                      AND o."documentNumber" = "printJournal"."documentNumber"),
               "documentNumber" = 0
           WHERE "documentNumber" > 0 AND "FN" <> '' AND "nn" > (
               SELECT MIN(o."nn") FROM "printJournal" o
               WHERE o."FN" = "printJournal"."FN"
                 AND o."documentNumber" = "printJournal"."documentNumber"))",
        R"(CREATE UNIQUE INDEX "printJournal_document" ON "printJournal" ("FN", "documentNumber")
           WHERE "documentNumber" > 0 AND "FN" <> '')",
        // Open entries are looked up by the fiscal storage they were sent to.
        R"(CREATE INDEX "printJournal_storage" ON "printJournal" ("FN")
           WHERE "state" <> 'archived')",
        // Small pieces of the program's own state that outlive a restart (program_state.h).
        R"(CREATE TABLE "programState" (
            "name" TEXT PRIMARY KEY,
            "value" TEXT NOT NULL))",
    };
    for (const char* statement : statements) {
        if (!sqlutil::exec(context.db, QString::fromUtf8(statement), error)) {
            return false;
        }
    }
    return true;
}

} // namespace schema
