#pragma once

#include "db/queue_tables.h"

#include <QSqlDatabase>
#include <QString>

// What the intake refuses at once rather than queue a receipt that can never print: one for a
// registrar number that is not in the registrar list, one for a registrar of a make the
// program does not drive, one with an item a Shtrih-M registrar cannot register (no payment
// method or payment object sign), and one that an ATOL registrar cannot take (the refusals of
// its print that are known before printing, queued_rows.h). Empty when the receipt may be
// queued; otherwise the reason, for the log. Runs on the connection's own thread.
QString intakeRefusal(const QSqlDatabase& db, const QueuedReceipt& receipt);
