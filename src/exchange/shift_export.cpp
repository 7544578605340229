/*
 * Builds the shift export of a Z report. findShiftReport gives the row, shiftFirstDay the start of
 * the span, and Update_Check_Session the receipts through TabCheck. shiftExportContent joins the
 * shift line and the receipt lines with "|", and ZUpLoad writes the result into the report folder.
 * The helpers in the anonymous namespace turn database values and optionals into column text, with
 * a null or absent value giving an empty column. Each step returns nullopt or an empty path with
 * *error filled, and nothing is written unless every query succeeded.
 */
#include "exchange/shift_export.h"

#include "common/cp1251.h"
#include "common/file_write.h"
#include "common/number_format.h"
#include "common/text_escape.h"
#include "db/sql_util.h"

#include <QDir>
#include <QSqlQuery>

namespace {

using namespace sqlutil;

// TabCheck: the receipts of one registrar's shift dated within a span of days, in the order
// they were stored. (All columns of the head row are selected by "H1.*".)
const QString kTabCheck = QStringLiteral(
    R"(select H1.*, H1."NumPos", H1."NumSession", H1."DateCheck", E2."Sum1", E2."Sum4" from "HeadCheck" H1 inner join "EndCheck" E2 on (H1."nn" = E2."nn_head") WHERE (H1."NumPos" = :selNumPos) and (H1."NumSession" = :selNumSession) and (H1."DateCheck" >= :selDateFrom) and (H1."DateCheck" <= :selDateCheck) order by H1."nn")");

// The date of the registrar's Z report before this one.
const QString kPreviousReport = QStringLiteral(
    R"(SELECT "date" FROM "reports" WHERE "idPos" = :idPos AND "nn" < :nn
       ORDER BY "nn" DESC LIMIT 1)");

// An absent number gives an empty column, not 0.
QString text(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

// Money is written by fmt::formatMoney; nullopt leaves the column empty.
QString text(const std::optional<Money>& value) {
    return value ? fmt::formatMoney(*value) : QString();
}

// An invalid date gives an empty column.
QString text(const QDate& date) {
    return date.isValid() ? fmt::formatDate(date) : QString();
}

QString integerColumn(const QVariant& value) {
    return value.isNull() ? QString() : QString::number(value.toLongLong());
}

// The column holds money as whole units, read as an integer and turned into Money by fromUnits; a
// null stays empty rather than zero.
QString moneyColumn(const QVariant& value) {
    return value.isNull() ? QString() : fmt::formatMoney(Money::fromUnits(value.toLongLong()));
}

// A time that toTime cannot make valid gives an empty column.
QString timeColumn(const QVariant& value) {
    const QTime time = toTime(value);
    return time.isValid() ? fmt::formatTime(time) : QString();
}

// Columns are looked up by name, so their order in the select does not matter; the order of this
// list is the export line's, thirteen columns. The two free texts are escaped so a line break in
// them cannot split the line.
QStringList receiptColumns(const QSqlQuery& q) {
    auto v = [&q](const char* name) { return q.value(QString::fromLatin1(name)); };
    return {integerColumn(v("NumPos")),
            integerColumn(v("NumSession")),
            integerColumn(v("NumCheck")),
            text(toDate(v("DateCheck"))),
            timeColumn(v("TimeCheck")),
            integerColumn(v("TypeCheck")),
            moneyColumn(v("SummCheck")),
            moneyColumn(v("Sum1")),
            moneyColumn(v("Sum4")),
            escapeControls(toText(v("EmailTelephone"))),
            escapeControls(toText(v("NumDoc"))),
            integerColumn(v("typeTax")),
            integerColumn(v("cashier"))};
}

} // namespace

// Binds the report's registrar and nn to find the latest earlier report of that registrar. With
// none, the span starts the day before the report. With one dated D-3 for a report of day D, it
// starts on D-3. A previous report on D itself, or a date that cannot be read, falls back to D-1,
// so the span covers at least two days.
std::optional<QDate> shiftFirstDay(const QSqlDatabase& db, const ShiftReportRow& report,
                                   QString* error) {
    QSqlQuery q(db);
    if (!prepare(q, kPreviousReport, error)) {
        return std::nullopt;
    }
    // An absent idPos is bound as SQL NULL, which "=" matches in no row, so the span then starts
    // the day before.
    q.bindValue(QStringLiteral(":idPos"), report.idPos ? QVariant(*report.idPos) : QVariant());
    q.bindValue(QStringLiteral(":nn"), report.nn);
    if (!exec(q, error)) {
        return std::nullopt;
    }
    const QDate dayBefore = report.date.addDays(-1);
    if (!q.next()) {
        return dayBefore;
    }
    const QDate previous = toDate(q.value(0));
    return previous.isValid() && previous < report.date ? previous : dayBefore;
}

std::optional<QList<QStringList>>
Update_Check_Session(const QSqlDatabase& db, const ShiftReportRow& report, QString* error) {
    const std::optional<QDate> from = shiftFirstDay(db, report, error);
    // No receipt is read unless the span's first day was found.
    if (!from) {
        return std::nullopt;
    }
    QSqlQuery query(db);
    // Rows are read once and in order, so the query need not keep them.
    query.setForwardOnly(true);
    if (!prepare(query, kTabCheck, error)) {
        return std::nullopt;
    }
    // An absent registrar or shift is bound as NULL; "=" matches no row then, and the export holds
    // the shift line only.
    query.bindValue(QStringLiteral(":selNumPos"),
                    report.idPos ? QVariant(*report.idPos) : QVariant());
    query.bindValue(QStringLiteral(":selNumSession"),
                    report.NumSession ? QVariant(*report.NumSession) : QVariant());
    // Both bounds are inclusive: the receipts dated from the first day through the report's own
    // date.
    query.bindValue(QStringLiteral(":selDateFrom"), dateValue(*from));
    query.bindValue(QStringLiteral(":selDateCheck"), dateValue(report.date));
    if (!exec(query, error)) {
        return std::nullopt;
    }
    // An empty list is a valid result: a shift without receipts.
    QList<QStringList> receipts;
    while (query.next()) {
        receipts << receiptColumns(query);
    }
    return receipts;
}

// Example: idPos 3 and shift 12 give "3_12_" followed by the formatted report date and ".csv"; an
// absent part leaves its place empty between the underscores.
QString shiftExportFileName(const ShiftReportRow& report) {
    return text(report.idPos) + u'_' + text(report.NumSession) + u'_' + text(report.date) +
           QStringLiteral(".csv");
}

std::optional<QByteArray> shiftExportContent(const QSqlDatabase& db, const ShiftReportRow& report,
                                             QString* error) {
    const std::optional<QList<QStringList>> receipts = Update_Check_Session(db, report, error);
    if (!receipts) {
        return std::nullopt;
    }
    QStringList lines;
    // The shift line has ten columns: registrar, shift, date, receipt count and the six sums, in
    // this order.
    lines << QStringList{text(report.idPos),
                         text(report.NumSession),
                         text(report.date),
                         text(report.KolCheck),
                         text(report.Summ_prih_nal),
                         text(report.Summ_prih_bn),
                         text(report.Summ_rash_nal),
                         text(report.Summ_rash_bn),
                         text(report.Summ_vozv_prih_nal),
                         text(report.Summ_vozv_prih_bn)}
                 .join(u'|');
    for (const QStringList& receipt : *receipts) {
        lines << receipt.join(u'|');
    }
    return cp1251::encodeLines(lines);
}

// The checks run in order: the report row, then the folder, then the receipts. The file is written
// only when all three held; on any failure *error is set and the returned path is empty.
QString ZUpLoad(const QSqlDatabase& db, qint64 reportNn, const QString& catZ, QString* error) {
    const std::optional<ShiftReportRow> report = findShiftReport(db, reportNn);
    if (!report) {
        *error = QStringLiteral("Нет Z-отчёта с номером %1").arg(reportNn);
        return {};
    }
    // Without the blank check, an empty CatZ would make QDir name the current directory.
    if (catZ.trimmed().isEmpty() || !QDir(catZ).exists()) {
        *error = QStringLiteral("Нет папки выгрузки отчётов - ") + catZ;
        return {};
    }
    QString failure;
    const std::optional<QByteArray> content = shiftExportContent(db, *report, &failure);
    if (!content) {
        // A file without the shift's receipts would look complete to its reader.
        *error = QStringLiteral("Не удалось прочитать чеки смены - ") + failure;
        return {};
    }
    // The file name comes from the row alone, so exporting the same report again replaces the
    // earlier file.
    const QString path = QDir(catZ).filePath(shiftExportFileName(*report));
    if (!writeFileWhole(path, *content, &failure)) {
        *error = QStringLiteral("Не удалось записать файл выгрузки ") + path +
                 QStringLiteral(" - ") + failure;
        return {};
    }
    return path;
}
