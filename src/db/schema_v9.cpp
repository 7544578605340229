#include "db/schema.h"
#include "db/sql_util.h"

namespace schema {

bool createVersion9(const StepContext& context, QString* error) {
    // How many goods lines a receipt's expected total adds up: a registrar rounds each line's
    // sum to the kopeck, so its storage's total may differ from the exact one by under a kopeck
    // a line. Entries written before know no count (0): their totals are compared to the kopeck.
    return sqlutil::exec(
        context.db, R"(ALTER TABLE "printJournal" ADD COLUMN "lines" INTEGER NOT NULL DEFAULT 0)",
        error);
}

} // namespace schema
