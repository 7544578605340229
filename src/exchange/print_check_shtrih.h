#pragma once

#include "exchange/check_job.h"
#include "fiscal/server_context.h"

// Prints the receipt in the work tables on Shtrih-M registrar num under a print-journal entry
// of the job's kind and key (job.journalId), and stores it.
// 0: the receipt is in the fiscal storage (the close succeeded, or a failed close turned out
// to have signed it); stored, or job.rowsPending when the rows could not be stored.
// The registrar's result code when it refused the close and the receipt is not in the
// fiscal storage. -1 when nothing could be printed (bad field, no such registrar, registrar
// not ready, an earlier document there not settled) or when the fiscal storage could not tell
// whether a failed close signed the receipt (the entry then stays open; job.errorMessage).
int Print_check_Shtrih(ServerContext& ctx, CheckJob& job, int num);
