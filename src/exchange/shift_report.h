#pragma once

#include "fiscal/server_context.h"

// The shift reports of a registrar: the Z report, which closes the shift and keeps its
// figures as a row of "reports", and the X report, an interim report that changes nothing.
//
// Both open the registrar, work on it and release it; they log their outcome (there is no
// result) and never throw: a driver or database error is logged as the report's failure.
// Work thread only: they drive the registrars and use the work database connection. Every
// caller (the report files, the web server's "/report", the operator's windows) runs them as
// a job of the engine, so only one report or print uses a registrar at a time.
//
// A Z report is recorded exactly once. Its counters are cleared by the report itself, so they
// are read first and kept with a print-journal entry (db/print_journal.h, kind z_report) that
// is opened before the registrar is told to close the shift. The row is recorded from them in
// one transaction with the end of the entry; after a failed close, a lost link or a crash the
// shift-closing document in the fiscal storage decides whether it is recorded (see
// registerZReportJournal).

// The Z report on registrar num_pos (Shtrih-M or ATOL); then, with UpLoadZ set, the shift
// export of the recorded row into CatZ. A number that names no registrar does nothing.
void ZReport(ServerContext& ctx, int num_pos);

// The X report on Shtrih-M registrar num_pos; other makes and unknown numbers do nothing.
void XReport(ServerContext& ctx, int num_pos);

// Registers the Z report's journal kind with ctx.printJournal (server start-up does so before
// it settles the journal): an entry whose shift-closing document is found in the fiscal
// storage is recorded from the counters it kept (and exported with UpLoadZ set), without a
// second report; one the storage does not hold is dropped and nothing is recorded.
void registerZReportJournal(ServerContext& ctx);
