#pragma once

#include "db/print_journal.h"
#include "db/receipt_tables.h"
#include "exchange/receipt_fields.h"
#include "exchange/receipt_goods.h"

#include <optional>
#include <vector>

// The rows a printed receipt is stored as, from its converted fields. The numbers the
// registrar gives (NumCheck, NumSession), the date, time, total and eShop are the caller's.
HeadCheckRow headRowFor(const ReceiptHeader& header, int num);
// The numbers and moment of a signed receipt as its print-journal entry holds them (the
// fiscal storage's date and time once it was asked): NumCheck, NumSession, DateCheck,
// TimeCheck.
void takeSignedNumbers(HeadCheckRow& head, const journal::Entry& entry);
std::vector<GoodsCheckRow> goodsRowsFor(const QList<ReceiptGoodsLine>& lines);
// Sum1 … Sum16 from the closing line; Summ_check and Summ_discount are the sums of the
// lines' own sums and discounts, stored as they come.
EndCheckRow endRowFor(const QList<ReceiptGoodsLine>& lines, const ReceiptClosing& closing);

// Stores a printed receipt (head, goods and end rows) and, in the same transaction, records
// the stored head row in its print-journal entry (journal::setStored) when it has one.
// False after a rollback.
bool storePrintedReceipt(const QSqlDatabase& db, const HeadCheckRow& head,
                         const QList<ReceiptGoodsLine>& lines, const ReceiptClosing& closing,
                         std::optional<qint64> journalId);
