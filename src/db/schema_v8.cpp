#include "db/schema.h"
#include "db/sql_util.h"

namespace schema {

bool createVersion8(const StepContext& context, QString* error) {
    // Registrars are either the emulator in the server's process or devices on a line. Every
    // record of an earlier file was the emulator (there was no other backend), and so is the
    // registrar 1 a new file gets; a record added from now on is a device unless it says so.
    return sqlutil::exec(context.db,
                         R"(ALTER TABLE "POS" ADD COLUMN "emulated" INTEGER NOT NULL DEFAULT 0)",
                         error) &&
           sqlutil::exec(context.db, R"(ALTER TABLE "POS" ADD COLUMN "devicePath" TEXT)", error) &&
           sqlutil::exec(context.db,
                         R"(ALTER TABLE "POS" ADD COLUMN "trace" INTEGER NOT NULL DEFAULT 0)",
                         error) &&
           sqlutil::exec(context.db, R"(UPDATE "POS" SET "emulated" = 1)", error);
}

} // namespace schema
