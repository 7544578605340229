/*
 * Stores and reads the Z-report rows of "reports". A NULL column reads as an unset optional, and
 * an unset optional is written back as NULL, so an empty value survives a round trip instead of
 * turning into 0. Money is stored as its integer units. recordShiftReport puts insertRow and an
 * optional caller step into one Transaction and commits only when both succeed. Loading uses the
 * shared loadRows and findRow paths, plus a query prepared here when filtering by register.
 */
#include "db/shift_reports.h"

#include "db/sql_util.h"
#include "db/transaction.h"

#include <QSqlQuery>

namespace {

using namespace sqlutil;

// Shared column list, which callers extend with WHERE and ORDER BY. readRow reads by position, so
// this order and its indexes must match.
const QString kSelect = QStringLiteral(
    R"(SELECT "nn", "idPos", "date", "time", "KolCheck", "nSumBegin", "nSumEnd",
              "Kol_check_prih", "Kol_check_rash", "Kol_check_vozv_prih", "Kol_check_vozv_rash",
              "Viruchka", "Summ_prih_nal", "Summ_prih_bn", "Summ_rash_nal", "Summ_rash_bn",
              "Summ_vozv_prih_nal", "Summ_vozv_prih_bn", "NumSession"
       FROM "reports")");

// Unlike toInt64, NULL stays unset rather than 0, so a count of zero and an empty count remain
// distinct.
std::optional<qint64> count(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

// The inverse of moneyValue. For example, a stored 12345 reads back as the Money whose units() is
// 12345.
std::optional<Money> money(const QVariant& value) {
    return value.isNull() ? std::nullopt
                          : std::optional<Money>(Money::fromUnits(value.toLongLong()));
}

// nn is read as a plain number, so a NULL would give 0. Date and time read as invalid when NULL.
ShiftReportRow readRow(const QSqlQuery& q) {
    ShiftReportRow r;
    r.nn = toInt64(q.value(0));
    r.idPos = count(q.value(1));
    r.date = toDate(q.value(2));
    r.time = toTime(q.value(3));
    r.KolCheck = count(q.value(4));
    r.nSumBegin = money(q.value(5));
    r.nSumEnd = money(q.value(6));
    r.Kol_check_prih = count(q.value(7));
    r.Kol_check_rash = count(q.value(8));
    r.Kol_check_vozv_prih = count(q.value(9));
    r.Kol_check_vozv_rash = count(q.value(10));
    r.Viruchka = money(q.value(11));
    r.Summ_prih_nal = money(q.value(12));
    r.Summ_prih_bn = money(q.value(13));
    r.Summ_rash_nal = money(q.value(14));
    r.Summ_rash_bn = money(q.value(15));
    r.Summ_vozv_prih_nal = money(q.value(16));
    r.Summ_vozv_prih_bn = money(q.value(17));
    r.NumSession = count(q.value(18));
    return r;
}

// An unset value binds as a null variant of type qint64, which is stored as NULL.
QVariant countValue(const std::optional<qint64>& value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<qint64>());
}

// Stores the units as a 64-bit integer. An unset value becomes NULL, as in countValue.
QVariant moneyValue(const std::optional<Money>& value) {
    return value ? QVariant(qint64(value->units())) : QVariant(QMetaType::fromType<qint64>());
}

// nn is left out of the column list, so the table assigns it and lastInsertId returns it. A
// prepare or exec failure gives nullopt without any error text.
std::optional<qint64> insertRow(const QSqlDatabase& db, const ShiftReportRow& r) {
    QSqlQuery q(db);
    if (!prepare(q, QStringLiteral(R"(INSERT INTO "reports" ("idPos", "date", "time",
                     "KolCheck", "nSumBegin", "nSumEnd", "Kol_check_prih", "Kol_check_rash",
                     "Kol_check_vozv_prih", "Kol_check_vozv_rash", "Viruchka", "Summ_prih_nal",
                     "Summ_prih_bn", "Summ_rash_nal", "Summ_rash_bn", "Summ_vozv_prih_nal",
                     "Summ_vozv_prih_bn", "NumSession")
                     VALUES (:idPos, :date, :time, :KolCheck, :nSumBegin, :nSumEnd,
                     :Kol_check_prih, :Kol_check_rash, :Kol_check_vozv_prih,
                     :Kol_check_vozv_rash, :Viruchka, :Summ_prih_nal, :Summ_prih_bn,
                     :Summ_rash_nal, :Summ_rash_bn, :Summ_vozv_prih_nal, :Summ_vozv_prih_bn,
                     :NumSession))"),
                 nullptr)) {
        return std::nullopt;
    }
    q.bindValue(QStringLiteral(":idPos"), countValue(r.idPos));
    q.bindValue(QStringLiteral(":date"), dateValue(r.date));
    q.bindValue(QStringLiteral(":time"), timeValue(r.time));
    q.bindValue(QStringLiteral(":KolCheck"), countValue(r.KolCheck));
    q.bindValue(QStringLiteral(":nSumBegin"), moneyValue(r.nSumBegin));
    q.bindValue(QStringLiteral(":nSumEnd"), moneyValue(r.nSumEnd));
    q.bindValue(QStringLiteral(":Kol_check_prih"), countValue(r.Kol_check_prih));
    q.bindValue(QStringLiteral(":Kol_check_rash"), countValue(r.Kol_check_rash));
    q.bindValue(QStringLiteral(":Kol_check_vozv_prih"), countValue(r.Kol_check_vozv_prih));
    q.bindValue(QStringLiteral(":Kol_check_vozv_rash"), countValue(r.Kol_check_vozv_rash));
    q.bindValue(QStringLiteral(":Viruchka"), moneyValue(r.Viruchka));
    q.bindValue(QStringLiteral(":Summ_prih_nal"), moneyValue(r.Summ_prih_nal));
    q.bindValue(QStringLiteral(":Summ_prih_bn"), moneyValue(r.Summ_prih_bn));
    q.bindValue(QStringLiteral(":Summ_rash_nal"), moneyValue(r.Summ_rash_nal));
    q.bindValue(QStringLiteral(":Summ_rash_bn"), moneyValue(r.Summ_rash_bn));
    q.bindValue(QStringLiteral(":Summ_vozv_prih_nal"), moneyValue(r.Summ_vozv_prih_nal));
    q.bindValue(QStringLiteral(":Summ_vozv_prih_bn"), moneyValue(r.Summ_vozv_prih_bn));
    q.bindValue(QStringLiteral(":NumSession"), countValue(r.NumSession));
    if (!exec(q, nullptr)) {
        return std::nullopt;
    }
    return q.lastInsertId().toLongLong();
}

} // namespace

// The order matters. The row goes in first, then alsoInTransaction runs inside the same
// transaction, and commit comes last. If any step fails, returning before commit leaves both the
// row and the caller's work uncommitted.
std::optional<qint64> recordShiftReport(const QSqlDatabase& db, const ShiftReportRow& row,
                                        const std::function<bool()>& alsoInTransaction) {
    Transaction transaction(db);
    // No transaction could be begun, so nothing is attempted.
    if (!transaction.isActive()) {
        return std::nullopt;
    }
    const std::optional<qint64> nn = insertRow(db, row);
    if (!nn || (alsoInTransaction && !alsoInTransaction()) || !transaction.commit()) {
        return std::nullopt; // rolled back
    }
    return nn;
}

// Without idPos, the shared loadRows serves the whole table. With idPos, a query is prepared here
// because loadRows binds nothing and findRow binds only :value. The query is forward-only because
// rows are read once, in order.
std::vector<ShiftReportRow> loadShiftReports(const QSqlDatabase& db, std::optional<int> idPos) {
    if (!idPos) {
        return loadRows(db, kSelect + QStringLiteral(R"( ORDER BY "nn")"), readRow);
    }
    std::vector<ShiftReportRow> rows;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!prepare(query, kSelect + QStringLiteral(R"( WHERE "idPos" = :idPos ORDER BY "nn")"),
                 nullptr)) {
        return rows;
    }
    query.bindValue(QStringLiteral(":idPos"), *idPos);
    if (!exec(query, nullptr)) {
        return rows;
    }
    while (query.next()) {
        rows.push_back(readRow(query));
    }
    return rows;
}

// nn goes in as :value, the one placeholder findRow binds. The result is nullopt when no row has
// that nn or the query fails.
std::optional<ShiftReportRow> findShiftReport(const QSqlDatabase& db, qint64 nn) {
    return findRow(db, kSelect + QStringLiteral(R"( WHERE "nn" = :value)"), nn, readRow);
}
