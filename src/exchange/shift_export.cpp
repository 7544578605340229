#include "exchange/shift_export.h"

#include "common/cp1251.h"
#include "common/number_format.h"
#include "db/sql_util.h"

#include <QDir>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStringList>

namespace {

using namespace sqlutil;

// TabCheck: the receipts of one registrar's shift dated on one day. (All columns of the head
// row are selected by "H1.*"; the listing keeps the order the receipts were stored in.)
const QString kTabCheck = QStringLiteral(
    R"(select H1.*, H1."NumPos", H1."NumSession", H1."DateCheck", E2."Sum1", E2."Sum4" from "HeadCheck" H1 inner join "EndCheck" E2 on (H1."nn" = E2."nn_head") WHERE (H1."NumPos" = :selNumPos) and (H1."NumSession" = :selNumSession) and (H1."DateCheck" = :selDateCheck) order by H1."nn")");

QString text(const std::optional<qint64>& value) {
    return value ? QString::number(*value) : QString();
}

QString text(const std::optional<Money>& value) {
    return value ? fmt::formatMoney(*value) : QString();
}

QString integerColumn(const QVariant& value) {
    return value.isNull() ? QString() : QString::number(value.toLongLong());
}

QString moneyColumn(const QVariant& value) {
    return value.isNull() ? QString() : fmt::formatMoney(Money::fromUnits(value.toLongLong()));
}

QString dateColumn(const QVariant& value) {
    const QDate date = toDate(value);
    return date.isValid() ? fmt::formatDate(date) : QString();
}

QString timeColumn(const QVariant& value) {
    const QTime time = toTime(value);
    return time.isValid() ? fmt::formatTime(time) : QString();
}

QString receiptLine(const QSqlQuery& q) {
    auto v = [&q](const char* name) { return q.value(QString::fromLatin1(name)); };
    return QStringList{integerColumn(v("NumPos")),   integerColumn(v("NumSession")),
                       integerColumn(v("NumCheck")), dateColumn(v("DateCheck")),
                       timeColumn(v("TimeCheck")),   integerColumn(v("TypeCheck")),
                       moneyColumn(v("SummCheck")),  moneyColumn(v("Sum1")),
                       moneyColumn(v("Sum4")),       toText(v("EmailTelephone")),
                       toText(v("NumDoc")),          integerColumn(v("typeTax")),
                       integerColumn(v("cashier"))}
        .join(u'|');
}

} // namespace

QString shiftExportFileName(const ShiftReportRow& report) {
    return text(report.idPos) + u'_' + text(report.NumSession) + u'_' +
           (report.date.isValid() ? fmt::formatDate(report.date) : QString()) +
           QStringLiteral(".csv");
}

QByteArray shiftExportContent(const QSqlDatabase& db, const ShiftReportRow& report) {
    QStringList lines;
    lines << QStringList{text(report.idPos),
                         text(report.NumSession),
                         report.date.isValid() ? fmt::formatDate(report.date) : QString(),
                         text(report.KolCheck),
                         text(report.Summ_prih_nal),
                         text(report.Summ_prih_bn),
                         text(report.Summ_rash_nal),
                         text(report.Summ_rash_bn),
                         text(report.Summ_vozv_prih_nal),
                         text(report.Summ_vozv_prih_bn)}
                 .join(u'|');

    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (prepare(query, kTabCheck, nullptr)) {
        query.bindValue(QStringLiteral(":selNumPos"),
                        report.idPos ? QVariant(*report.idPos) : QVariant());
        query.bindValue(QStringLiteral(":selNumSession"),
                        report.NumSession ? QVariant(*report.NumSession) : QVariant());
        query.bindValue(QStringLiteral(":selDateCheck"), dateValue(report.date));
        if (exec(query, nullptr)) {
            while (query.next()) {
                lines << receiptLine(query);
            }
        }
    }
    return cp1251::encodeLines(lines);
}

QString ZUpLoad(const QSqlDatabase& db, qint64 reportNn, const QString& catZ, QString* error) {
    const std::optional<ShiftReportRow> report = findShiftReport(db, reportNn);
    if (!report) {
        *error = QStringLiteral("Нет Z-отчёта с номером %1").arg(reportNn);
        return {};
    }
    if (catZ.trimmed().isEmpty() || !QDir(catZ).exists()) {
        *error = QStringLiteral("Нет папки выгрузки отчётов - ") + catZ;
        return {};
    }
    const QString path = QDir(catZ).filePath(shiftExportFileName(*report));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(shiftExportContent(db, *report)) < 0 ||
        !file.commit()) {
        *error = QStringLiteral("Не удалось записать файл выгрузки ") + path +
                 QStringLiteral(" - ") + file.errorString();
        return {};
    }
    return path;
}
