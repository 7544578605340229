#pragma once

#include "db/shift_reports.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

// The shift export: the figures of one Z report and its shift's receipts as a "|"-separated
// text file in the report folder, for other programs. Lines in Windows-1251, each ended by
// CR LF; no header, no quoting; an empty value gives an empty column. Line 1 is the shift
// (registrar, shift, date, receipt count and the six sums); then one line per receipt of that
// registrar and shift (TabCheck), in the order they were stored.

// Update_Check_Session: the receipts of the report's registrar and shift, each as the 13
// columns of its export line (NumPos, NumSession, NumCheck, DateCheck, TimeCheck, TypeCheck,
// SummCheck, Sum1, Sum4, EmailTelephone, NumDoc, typeTax, cashier). A shift may cross
// midnight, so they are the receipts dated from the registrar's previous Z report (or, without
// one, the day before) up to the report's own date. nullopt with *error when the database
// fails.
std::optional<QList<QStringList>>
Update_Check_Session(const QSqlDatabase& db, const ShiftReportRow& report, QString* error);

// The first day whose receipts may belong to the report's shift (the span Update_Check_Session
// lists ends on the report's date); nullopt with *error when the database fails.
std::optional<QDate> shiftFirstDay(const QSqlDatabase& db, const ShiftReportRow& report,
                                   QString* error);

// "<idPos>_<NumSession>_<dd.MM.yyyy>.csv"
QString shiftExportFileName(const ShiftReportRow& report);

// The file's content for report; nullopt with *error when the database fails.
std::optional<QByteArray> shiftExportContent(const QSqlDatabase& db, const ShiftReportRow& report,
                                             QString* error);

// ZUpLoad: writes the export of the reports row nn into folder catZ, replacing a file of that
// name. The file is written whole or not at all, never through a link, and durably
// (file_write.h); control characters of the receipts' texts are escaped. Returns its path, or an
// empty text with the reason in *error (no such report, folder missing or not writable, database
// failing).
QString ZUpLoad(const QSqlDatabase& db, qint64 reportNn, const QString& catZ, QString* error);
