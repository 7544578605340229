#pragma once

#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/queue_tables.h"
#include "db/receipt_tables.h"
#include "fiscal/server_context.h"

#include <optional>

// The deferred queue's printing: the receipts the HTTP servers stored, printed on the work
// thread at the start of every tick. Work thread only.

// One pass over the receipts queued when it begins, in nn order. Each printed receipt is
// stored in the receipt tables, answered with its ".chk" file and removed from the queue, all
// in one transaction; one that fails stays queued, and the log says how many attempts it has
// had. Jobs that wait run between two receipts. Never throws: a fault in one receipt is
// logged and the pass goes on with the next.
// With registrar lanes, each receipt goes to its registrar's lane instead (one still in a
// lane's hands is left alone), and a receipt naming no registrar is tried here.
void Run_queue(ServerContext& ctx);

// One queued receipt, as the pass prints it; its log lines stay together.
void Run_queued_receipt(ServerContext& ctx, qint64 nn);

// Prints one queued receipt on the registrar it names. 0: printed (and stored, answered and
// removed); otherwise the registrar's refusal code, or -1 when nothing was printed.
int Print_queued_check(ServerContext& ctx, const QueuedReceipt& queued);

// The Shtrih-M print of a queued receipt on registrar pos; the result as above.
int Print_queued_Shtrih(ServerContext& ctx, const QueuedReceipt& queued, const PosRecord& pos);

// The ATOL print of a queued receipt (on registrar queued.head.NumPos); the result as above.
int Print_queued_Atol(ServerContext& ctx, const QueuedReceipt& queued);

// Finishes a queued receipt that the registrar has printed as head says: its ".chk" answer,
// then the receipt rows and the removal of its queue rows (and of its journal entry, when
// given) in one transaction. False after a rollback: the receipt stays queued.
bool storePrintedQueuedReceipt(ServerContext& ctx, const QueuedReceipt& queued,
                               const HeadCheckRow& head, std::optional<qint64> journalId);

// Queued receipts in the print journal: kind journal::kind::kQueuedReceipt, key the queue row
// (HeadCheckOtloj.nn, never reused), no payload (the queue rows stay until the receipt is
// finished). Server start-up registers the kind before it settles the journal.
void registerQueuedReceiptJournal(ServerContext& ctx);

// Finishes a queued receipt that the fiscal storage holds: its answer, its rows with the
// storage's numbers and the end of its queue rows and entry. A queue row gone meanwhile (an
// operator deleted it) ends the entry with a log line.
void finishQueuedReceipt(ServerContext& ctx, const journal::Entry& entry);
