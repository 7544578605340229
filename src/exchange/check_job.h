#pragma once

#include "exchange/work_grid.h"

#include <QString>
#include <optional>

// One receipt being printed: its work tables and where it came from.
struct CheckJob {
    WorkTables tables;
    int goodsCount = 0;
    // Set by the printing: the registrar the receipt names.
    int registrar = 0;

    // The print-journal entry the receipt is printed under (db/print_journal.h): its kind and
    // key name the input, the hash its content, the payload what finishing it after a crash
    // needs. A receipt without a journal kind is never printed.
    QString journalKind;
    QString journalKey;
    QString contentHash;
    QString journalPayload;
    // Set by the printing: the entry opened for the close.
    std::optional<qint64> journalId;
    // Set by the printing: the receipt is signed but its rows could not be stored; the entry
    // stays printed and the input waits, so the rows are stored next time without printing.
    bool rowsPending = false;

    // Why the receipt was not printed, when the reason is the receipt's own (a bad field); the
    // answer to the sender carries it instead of the general failure text.
    QString errorMessage;
};
