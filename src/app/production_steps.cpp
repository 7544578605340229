#include "app/production_steps.h"

#include "exchange/folder_scan.h"

TickSteps productionTickSteps() {
    TickSteps steps;
    steps.scanFolder = [](ServerContext& ctx) { Scan_folder(ctx); };
    return steps;
}
