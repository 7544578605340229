#pragma once

#include "common/money.h"

#include <QDate>
#include <QSqlDatabase>
#include <QTime>
#include <functional>
#include <optional>
#include <vector>

// Rows of "reports": one per Z report taken. A value the report left empty stays unset, so
// that what shows and exports it can leave its column empty.
struct ShiftReportRow {
    qint64 nn = 0;
    std::optional<qint64> idPos;
    QDate date;
    QTime time;
    std::optional<qint64> KolCheck;
    std::optional<Money> nSumBegin;
    std::optional<Money> nSumEnd;
    std::optional<qint64> Kol_check_prih;
    std::optional<qint64> Kol_check_rash;
    std::optional<qint64> Kol_check_vozv_prih;
    std::optional<qint64> Kol_check_vozv_rash;
    std::optional<Money> Viruchka;
    std::optional<Money> Summ_prih_nal;
    std::optional<Money> Summ_prih_bn;
    std::optional<Money> Summ_rash_nal;
    std::optional<Money> Summ_rash_bn;
    std::optional<Money> Summ_vozv_prih_nal;
    std::optional<Money> Summ_vozv_prih_bn;
    std::optional<qint64> NumSession;
};

// Rows ordered by nn; with idPos, only that registrar's.
std::vector<ShiftReportRow> loadShiftReports(const QSqlDatabase& db,
                                             std::optional<int> idPos = std::nullopt);
std::optional<ShiftReportRow> findShiftReport(const QSqlDatabase& db, qint64 nn);

// Records row (its nn ignored) as a new row of "reports", in one transaction with
// alsoInTransaction() when given (the print journal's entry of the Z report). The new nn, or
// nullopt when the database refused or alsoInTransaction failed: nothing is stored then.
std::optional<qint64> recordShiftReport(const QSqlDatabase& db, const ShiftReportRow& row,
                                        const std::function<bool()>& alsoInTransaction = {});
