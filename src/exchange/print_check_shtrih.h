#pragma once

#include "exchange/check_job.h"
#include "fiscal/server_context.h"

// Prints the receipt in the work tables on Shtrih-M registrar num and stores it.
// 0: printed and stored; the registrar's result code when it refused the close; -1 when
// nothing could be printed (bad field, no such registrar, registrar not ready).
int Print_check_Shtrih(ServerContext& ctx, CheckJob& job, int num);

// The journal kind of receipt files.
inline const QString kCheckFileJournalKind = "check";
