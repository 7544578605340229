#include "db/shift_reports.h"

#include "db/sql_util.h"

#include <QSqlQuery>

namespace {

using namespace sqlutil;

const QString kSelect = QStringLiteral(
    R"(SELECT "nn", "idPos", "date", "time", "KolCheck", "nSumBegin", "nSumEnd",
              "Kol_check_prih", "Kol_check_rash", "Kol_check_vozv_prih", "Kol_check_vozv_rash",
              "Viruchka", "Summ_prih_nal", "Summ_prih_bn", "Summ_rash_nal", "Summ_rash_bn",
              "Summ_vozv_prih_nal", "Summ_vozv_prih_bn", "NumSession"
       FROM "reports")");

std::optional<qint64> count(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

std::optional<Money> money(const QVariant& value) {
    return value.isNull() ? std::nullopt
                          : std::optional<Money>(Money::fromUnits(value.toLongLong()));
}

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

} // namespace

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

std::optional<ShiftReportRow> findShiftReport(const QSqlDatabase& db, qint64 nn) {
    return findRow(db, kSelect + QStringLiteral(R"( WHERE "nn" = :value)"), nn, readRow);
}
