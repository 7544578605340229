#pragma once

#include "db/pos_record.h"
#include "fiscal/server_context.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// The tax-system report ("Отчёт по системам налогообложения"): the totals of one shift's
// receipts per tax system, separately for sales, sales returns, purchases and purchase
// returns, composed from the stored receipts (HeadCheck) and printed as text on the
// registrar the request names. Work thread only.

struct TaxReportLine {
    QString text;
    bool heading = false; // printed in the heading font
};

// The lines of the report for registrar pos, shift `shift` (field 3 of the request, printed as
// given) and receipts dated on or after `date` (field 4, dd.MM.yyyy, printed as given).
// nullopt with *error when a field cannot be read or the database fails.
std::optional<QList<TaxReportLine>> composeTaxReport(const QSqlDatabase& db, const PosRecord& pos,
                                                     const QString& shift, const QString& date,
                                                     QString* error);

// Composes the report and prints it on Shtrih-M registrar pos, which it opens first and
// releases after; ATOL registrars have no such report (logged, nothing printed). Every
// failure is logged; nothing throws.
void printTaxReport(ServerContext& ctx, const PosRecord& pos, const QString& shift,
                    const QString& date);
