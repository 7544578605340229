#pragma once

#include "db/shift_reports.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>

// The shift export: the figures of one Z report and its shift's receipts as a "|"-separated
// text file in the report folder, for other programs. Lines in Windows-1251, each ended by
// CR LF; no header, no quoting; an empty value gives an empty column. Line 1 is the shift
// (registrar, shift, date, receipt count and the six sums); then one line per receipt of that
// registrar and shift dated on the report's date (TabCheck), in the order they were stored.

// "<idPos>_<NumSession>_<dd.MM.yyyy>.csv"
QString shiftExportFileName(const ShiftReportRow& report);

// The file's content for report.
QByteArray shiftExportContent(const QSqlDatabase& db, const ShiftReportRow& report);

// ZUpLoad: writes the export of the reports row nn into folder catZ, replacing a file of that
// name. The file is written whole or not at all. Returns its path, or an empty text with the
// reason in *error (no such report, folder missing or not writable).
QString ZUpLoad(const QSqlDatabase& db, qint64 reportNn, const QString& catZ, QString* error);
