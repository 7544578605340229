#pragma once

#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/shift_reports.h"
#include "fiscal/fiscal_storage.h"
#include "fiscal/server_context.h"

#include <optional>

// The steps of a Z report that both makes share, and each make's report (z_report_shtrih.cpp,
// z_report_atol.cpp). Work thread only.

// Where a Z report was asked for, kept in its journal entry (Entry::hash) when the asker must
// find out afterwards whether the report took place; empty for the other askers.
using ZReportOrigin = QString;

// The Z report on registrar pos, of its make. The caller has made the registrar ready for a
// document (prepareForDocument), which gave `before`: where its fiscal storage stood.
void zReportShtrih(ServerContext& ctx, const PosRecord& pos, const ZReportOrigin& origin,
                   const FiscalStorageStatus& before);
void zReportAtol(ServerContext& ctx, const PosRecord& pos, const ZReportOrigin& origin,
                 const FiscalStorageStatus& before);

// The Z report on registrar num for a report-file line (origin names the line).
void ZReport(ServerContext& ctx, int num_pos, const ZReportOrigin& origin);

// A new reports row for pos: idPos, and the date and time it is begun (before the counters
// are read).
ShiftReportRow beginShiftReport(const PosRecord& pos);

// Opens the journal entry of a Z report whose counters are in row, right before the close:
// the storage's serial and its last document (nullopt when the make cannot tell yet). The
// entry (with its id), or nullopt (logged) when the journal refused: then the report must not
// run.
std::optional<journal::Entry> openZReportEntry(ServerContext& ctx, const PosRecord& pos,
                                               const ShiftReportRow& row,
                                               const QString& fiscalStorage,
                                               std::optional<qint64> lastDocument,
                                               const ZReportOrigin& origin);

// The registrar reported the shift closed: the report is looked up in the fiscal storage
// (PrintJournalResolver::confirm); found, "Выполнен Z-отчёт…", the entry marked printed with
// the storage's numbers, the row recorded with the end of the entry in one transaction, and
// the shift export run when UpLoadZ is set. A row the database refuses stays with the printed
// entry and is recorded when the journal is next settled (logged). Not found, the entry stays
// open (or held for the operator) with the counters.
void recordClosedZReport(ServerContext& ctx, const PosRecord& pos, const journal::Entry& entry,
                         const ShiftReportRow& row, FiscalStorage& storage);

// After a close that failed or raised: the fiscal storage decides. A shift-closing document
// after the entry's recorded one → "Выполнен Z-отчёт…" and the row recorded as by
// recordClosedZReport; none → the entry is dropped; cannot ask → the entry stays open with the
// counters until the journal is next settled.
void settleZReport(ServerContext& ctx, const PosRecord& pos, const journal::Entry& entry,
                   const ShiftReportRow& row, FiscalStorage& storage);

// "Выполнен Z-отчёт. <NaimLogical> - <date> - <time>" (the X report says it too), then the
// wait that gives the registrar time to finish printing.
void logReportDone(ServerContext& ctx, const PosRecord& pos);
inline constexpr int kReportDoneWaitMs = 2000;

// "Не смогли закрыть смену, возможна смена закрыта. <NaimLogical>"
QString shiftNotClosedLine(const PosRecord& pos);
