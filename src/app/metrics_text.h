#pragma once

#include "app/server_status.h"
#include "db/receipt_counters.h"

#include <QByteArray>

// The server's status and receipt counts in the text format of Prometheus metrics (version
// 0.0.4), for the web server's GET /metrics:
//   tamblo_receipts_printed_total{registrar,source}  counter
//   tamblo_receipt_failures_total{registrar,source}  counter
//   tamblo_queue_depth                               gauge
//   tamblo_files_waiting{kind}                       gauge (receipt, report, correction, order)
//   tamblo_registrar_up{registrar}                   gauge, 1 when it answered when last asked
//   tamblo_shift_age_seconds{registrar}              gauge, 0 while the shift is closed
//   tamblo_fiscal_storage_days_left{registrar}       gauge
//   tamblo_paper_out{registrar}                      gauge
//   tamblo_journal_undecided{registrar}              gauge, undecided documents it sent
//   tamblo_print_seconds                             histogram of arrival-to-answer times
// A registrar's fact that is not known (never asked, did not say) is left out rather than
// shown as 0.
QByteArray metricsText(const ServerStatus& status, const receipt_counters::Counts& counts);
