#include "db/schema.h"
#include "db/sql_util.h"

namespace schema {

bool createVersion6(const StepContext& context, QString* error) {
    // Report files at work (report_file_journal.h): one row per file whose lines have begun
    // to run, until the file is deleted. It keeps a file that could not be deleted, or whose
    // batch the process did not finish, from running its lines a second time.
    return sqlutil::exec(context.db, R"(CREATE TABLE "reportFileJournal" (
            "nn" INTEGER PRIMARY KEY AUTOINCREMENT,
            "fileName" TEXT NOT NULL,
            "hash" TEXT NOT NULL,
            "linesBegun" INTEGER NOT NULL DEFAULT 0,
            "state" TEXT NOT NULL,
            "created" TEXT NOT NULL,
            "updated" TEXT NOT NULL))",
                         error) &&
           sqlutil::exec(context.db,
                         R"(CREATE UNIQUE INDEX "reportFileJournal_file"
                            ON "reportFileJournal" ("fileName", "hash"))",
                         error);
}

} // namespace schema
