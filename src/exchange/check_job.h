#pragma once

#include "exchange/work_grid.h"

#include <QString>

// One receipt being printed: its work tables and where it came from.
struct CheckJob {
    WorkTables tables;
    int goodsCount = 0;
    // The input file and its content hash: the journal's key, so a receipt closed on a
    // registrar is never printed again. Empty for receipts that do not come from a file.
    QString fileName;
    QString contentHash;
    // Why the receipt was not printed, when the reason is the receipt's own (a bad field); the
    // answer to the sender carries it instead of the general failure text.
    QString errorMessage;
};
