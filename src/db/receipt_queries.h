#pragma once

#include "db/receipt_tables.h"

#include <QDate>
#include <QSqlDatabase>
#include <optional>
#include <vector>

// Reading printed receipts back: the history list and one receipt with its goods and
// payments.
struct StoredReceipt {
    qint64 nn = 0;
    HeadCheckRow head;
    std::vector<GoodsCheckRow> goods; // in the order they were stored
    std::optional<EndCheckRow> end;
};

struct ReceiptFilter {
    std::optional<QDate> date;
    std::optional<int> shift;     // NumSession
    std::optional<int> registrar; // NumPos
    int limit = 0;                // the newest `limit` receipts; 0: all
};

// Head rows matching the filter in the order they were stored (by nn), with their nn;
// *total receives how many match without the limit.
std::vector<std::pair<qint64, HeadCheckRow>>
listReceipts(const QSqlDatabase& db, const ReceiptFilter& filter, int* total = nullptr);

std::optional<StoredReceipt> loadReceipt(const QSqlDatabase& db, qint64 nn);

// The name of a receipt type in "typeCheck"; empty when it has none.
QString receiptTypeName(const QSqlDatabase& db, int typeCheck);
