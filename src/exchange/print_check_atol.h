#pragma once

#include "exchange/atol_check.h"
#include "exchange/check_job.h"
#include "fiscal/server_context.h"

#include <functional>
#include <optional>

// Printing a receipt on an ATOL registrar under a print-journal entry of the job's kind and
// key (job.journalId), and storing it in HeadCheck, goodsCheck and EndCheck.
//
// Before the registrar is touched the whole receipt is read and checked; an open entry of the
// registrar is settled first. The fiscal storage's last document is recorded in the entry
// before closeReceipt, so whatever happens to the close (a refusal, a lost link, the process
// dying) the storage tells whether this receipt was signed. The waits on checkDocumentClosed
// and continuePrint are bounded (kAtolStateAttempts attempts, kAtolStatePauseMs apart).
//
// Results, as for the Shtrih-M print:
//   0   the receipt is in the fiscal storage (the registrar confirmed the close, or its
//       storage holds it); stored, or job.rowsPending when the rows could not be stored.
//       A receipt signed but not yet on paper (paper out beyond the wait) is printed too.
//   -1  nothing signed: a bad field, no such registrar, the registrar not opened or refusing
//       a step, the receipt not closed (cancelled); or the fiscal storage could not tell
//       whether the close signed it (the entry stays open; job.errorMessage says so).
// Work thread only: it drives the ATOL driver and the work database connection.

// The receipt in the work tables, in the ATOL layout, for registrar num.
int Print_check_Atol(ServerContext& ctx, CheckJob& job, int num);

// Stores a signed receipt: head is the receipt's header with the registrar's numbers, date,
// time and total, journalId its print-journal entry. One transaction; false after a rollback.
using AtolRowsStore =
    std::function<bool(const HeadCheckRow& head, std::optional<qint64> journalId)>;

// An already-read receipt for registrar receipt.head.NumPos (the deferred queue's entry
// point); job names the journal kind, key and payload, its tables are not read. A source
// with rows of its own (the queue) stores them through `store`; without it the receipt's rows
// are stored (storePrintedAtolCheck).
int printAtolCheck(ServerContext& ctx, CheckJob& job, const AtolCheck& receipt,
                   const AtolRowsStore& store = {});

inline constexpr int kAtolStateAttempts = 20;
inline constexpr int kAtolStatePauseMs = 500;
