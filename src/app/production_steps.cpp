#include "app/production_steps.h"

#include "exchange/check_file_journal.h"
#include "exchange/folder_scan.h"

TickSteps productionTickSteps() {
    TickSteps steps;
    steps.registerJournalKinds = [](ServerContext& ctx) { registerCheckFileJournal(ctx); };
    steps.scanFolder = [](ServerContext& ctx) { Scan_folder(ctx); };
    return steps;
}
