#pragma once

#include "db/print_journal.h"
#include "exchange/supervisor_receipt.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <optional>

// Manual receipts in the print journal (kind journal::kind::kManualReceipt, key a fresh
// identifier per attempt). The payload keeps the receipt's rows, so a receipt that was signed
// but not stored (the process died, the database refused) is stored later from the entry
// alone. Work thread only.

QString manualReceiptPayload(const ManualReceipt& receipt);
std::optional<ManualReceipt> readManualReceiptPayload(const QString& payload);

// The registrar's numbers of a signed receipt and when it was signed.
struct ManualReceiptNumbers {
    int receiptNumber = 0; // NumCheck
    int shiftNumber = 0;   // NumSession
    QDateTime signedAt;    // DateCheck and TimeCheck
};

// Stores a signed receipt: the HeadCheck row (registrar, type, contact as typed, numbers,
// date, time, total), one goodsCheck row per line (code as decimal text, name, quantity,
// price, section, amount) and the EndCheck row (the total as Sum1 for cash or Sum4 for
// non-cash, and Summ_check), and records the head row in entry entryId, all in one
// transaction. False after a rollback.
bool storeManualReceipt(const QSqlDatabase& db, const ManualReceipt& receipt,
                        const ManualReceiptNumbers& numbers, qint64 entryId);

// Finishes an entry whose receipt the fiscal storage holds: stores its rows with the entry's
// numbers unless they are stored, then archives the entry. A failure to store is logged and
// the entry stays printed for the next time.
void finishManualReceipt(ServerContext& ctx, const journal::Entry& entry);

// Registers the kind with ctx.printJournal; server start-up does so before it settles the
// journal.
void registerManualReceiptJournal(ServerContext& ctx);
