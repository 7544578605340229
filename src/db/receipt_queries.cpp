/*
 * Reads printed receipts back from "HeadCheck", "goodsCheck" and "EndCheck": a filtered list of
 * heads, one full receipt with its lines and totals, and the name of a receipt type. The row
 * readers map columns by position, so each depends on the exact column order of the select it is
 * paired with. whereClause and bindFilter must agree on which placeholders exist.
 */
#include "db/receipt_queries.h"

#include "db/sql_util.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

using namespace sqlutil;

// Column 0 is nn, which readHead skips; listReceipts and loadReceipt take the key separately.
const QString kHeadColumns = QStringLiteral(
    R"("nn", "NumPos", "NumDoc", "TypeCheck", "EmailTelephone", "eShop", "NumCheck", "DateCheck",
       "TimeCheck", "SummCheck", "NumSession", "typeTax", "cashier", "INN", "Customer")");

Money money(const QVariant& value) {
    return Money::fromUnits(toInt64(value));
}

HeadCheckRow readHead(const QSqlQuery& q) {
    HeadCheckRow h;
    h.NumPos = toInt(q.value(1));
    h.NumDoc = toText(q.value(2));
    h.TypeCheck = toInt(q.value(3));
    h.EmailTelephone = toText(q.value(4));
    h.eShop = toBool(q.value(5));
    h.NumCheck = toInt(q.value(6));
    h.DateCheck = toDate(q.value(7));
    h.TimeCheck = toTime(q.value(8));
    h.SummCheck = money(q.value(9));
    h.NumSession = toInt(q.value(10));
    h.typeTax = toInt(q.value(11));
    h.cashier = toInt(q.value(12));
    h.INN = toText(q.value(13));
    h.Customer = toText(q.value(14));
    return h;
}

GoodsCheckRow readGoods(const QSqlQuery& q) {
    GoodsCheckRow g;
    g.code = toText(q.value(0));
    g.Naim = toText(q.value(1));
    g.KolVo = money(q.value(2));
    g.Price = money(q.value(3));
    g.Otdel = toInt(q.value(4));
    // Nalog is set only for a non-NULL column, so an empty tax keeps the GoodsCheckRow default.
    if (!q.value(5).isNull()) {
        g.Nalog = q.value(5).toInt();
    }
    g.Summa_disc = money(q.value(6));
    g.Summa = money(q.value(7));
    g.barcode = toText(q.value(8));
    g.PriznakSposobaRacheta = toInt(q.value(9));
    g.PriznakPredmetaRacheta = toInt(q.value(10));
    return g;
}

// Expects Sum1 to Sum16 in columns 0 to 15, then Summ_check and Summ_discount at 16 and 17, as
// loadReceipt's select lists them.
EndCheckRow readEnd(const QSqlQuery& q) {
    EndCheckRow e;
    for (size_t k = 0; k < e.Sum.size(); ++k) {
        e.Sum[k] = money(q.value(static_cast<int>(k)));
        // Records which sums were NULL, since the Money in Sum[k] alone does not show whether the
        // column was empty.
        e.emptySums[k] = q.value(static_cast<int>(k)).isNull();
    }
    e.Summ_check = money(q.value(16));
    e.Summ_discount = money(q.value(17));
    return e;
}

// The WHERE clause of the filter and the values it binds.
QString whereClause(const ReceiptFilter& filter) {
    QStringList terms;
    if (filter.date) {
        terms << QStringLiteral(R"("DateCheck" = :date)");
    }
    if (filter.shift) {
        terms << QStringLiteral(R"("NumSession" = :shift)");
    }
    if (filter.registrar) {
        terms << QStringLiteral(R"("NumPos" = :registrar)");
    }
    // e.g. a date and a registrar give " WHERE "DateCheck" = :date AND "NumPos" = :registrar"; no
    // filter gives an empty string and so every row.
    return terms.isEmpty() ? QString() : QStringLiteral(" WHERE ") + terms.join(u" AND ");
}

// Binds under the same conditions whereClause used, so each placeholder it wrote gets a value and
// no other is bound.
void bindFilter(QSqlQuery& query, const ReceiptFilter& filter) {
    if (filter.date) {
        query.bindValue(QStringLiteral(":date"), dateValue(*filter.date));
    }
    if (filter.shift) {
        query.bindValue(QStringLiteral(":shift"), *filter.shift);
    }
    if (filter.registrar) {
        query.bindValue(QStringLiteral(":registrar"), *filter.registrar);
    }
}

} // namespace

std::vector<std::pair<qint64, HeadCheckRow>> listReceipts(const QSqlDatabase& db,
                                                          const ReceiptFilter& filter, int* total) {
    std::vector<std::pair<qint64, HeadCheckRow>> rows;
    const QString where = whereClause(filter);
    // The total counts every row that matches the filter regardless of limit, and stays 0 when the
    // count query fails.
    if (total) {
        QSqlQuery count(db);
        *total = 0;
        if (prepare(count, QStringLiteral(R"(SELECT COUNT(*) FROM "HeadCheck")") + where,
                    nullptr)) {
            bindFilter(count, filter);
            if (exec(count, nullptr) && count.next()) {
                *total = count.value(0).toInt();
            }
        }
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    QString statement =
        QStringLiteral("SELECT ") + kHeadColumns + QStringLiteral(R"( FROM "HeadCheck")") + where;
    // With a limit, the newest rows are taken by descending nn and then reversed below, so the
    // result is always ascending: limit 50 over keys 1 to 120 gives 71 to 120.
    statement += filter.limit > 0
                     ? QStringLiteral(R"( ORDER BY "nn" DESC LIMIT %1)").arg(filter.limit)
                     : QStringLiteral(R"( ORDER BY "nn")");
    if (!prepare(query, statement, nullptr)) {
        return rows;
    }
    bindFilter(query, filter);
    if (!exec(query, nullptr)) {
        return rows;
    }
    while (query.next()) {
        rows.emplace_back(toInt64(query.value(0)), readHead(query));
    }
    if (filter.limit > 0) {
        std::reverse(rows.begin(), rows.end());
    }
    return rows;
}

std::optional<StoredReceipt> loadReceipt(const QSqlDatabase& db, qint64 nn) {
    const auto head = findRow(db,
                              QStringLiteral("SELECT ") + kHeadColumns +
                                  QStringLiteral(R"( FROM "HeadCheck" WHERE "nn" = :value)"),
                              nn, readHead);
    if (!head) {
        return std::nullopt;
    }
    StoredReceipt receipt;
    receipt.nn = nn;
    receipt.head = *head;

    // A failed goods query leaves the receipt with no lines instead of failing the load; only a
    // missing head gives nullopt.
    QSqlQuery goods(db);
    goods.setForwardOnly(true);
    if (prepare(goods, QStringLiteral(R"(SELECT "code", "Naim", "KolVo", "Price", "Otdel", "Nalog",
                    "Summa_disc", "Summa", "barcode", "PriznakSposobaRacheta",
                    "PriznakPredmetaRacheta"
                    FROM "goodsCheck" WHERE "nn_head" = :nn ORDER BY "nn")"),
                nullptr)) {
        goods.bindValue(QStringLiteral(":nn"), nn);
        if (exec(goods, nullptr)) {
            while (goods.next()) {
                receipt.goods.push_back(readGoods(goods));
            }
        }
    }

    // Each sum is followed by ", " so the list runs straight into "Summ_check" in the select
    // below.
    QString sums;
    for (int k = 1; k <= 16; ++k) {
        sums += QStringLiteral(R"("Sum%1", )").arg(k);
    }
    receipt.end = findRow(db,
                          QStringLiteral("SELECT ") + sums +
                              QStringLiteral(R"("Summ_check", "Summ_discount" FROM "EndCheck"
                                  WHERE "nn_head" = :value ORDER BY "nn" LIMIT 1)"),
                          nn, readEnd);
    return receipt;
}

// Returns an empty string both when no type has this number and when the query fails.
QString receiptTypeName(const QSqlDatabase& db, int typeCheck) {
    QSqlQuery query(db);
    if (!prepare(query, QStringLiteral(R"(SELECT "Naim" FROM "typeCheck" WHERE "nn" = :nn)"),
                 nullptr)) {
        return {};
    }
    query.bindValue(QStringLiteral(":nn"), typeCheck);
    if (!exec(query, nullptr) || !query.next()) {
        return {};
    }
    return toText(query.value(0));
}
