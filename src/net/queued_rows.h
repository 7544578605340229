#pragma once

#include "db/queue_tables.h"
#include "db/receipt_tables.h"
#include "exchange/atol_check.h"
#include "exchange/receipt_goods.h"

#include <QList>
#include <QString>
#include <optional>

// A queued receipt as the print steps and the receipt tables take it. Shared by the intake,
// which refuses at once what a registrar can never take, and the deferred queue's printing.
// Pure functions; any thread.

// The goods as the shared print steps take them: values stored empty count as 0.
QList<ReceiptGoodsLine> queuedGoodsLines(const QueuedReceipt& queued);

// The HeadCheck row of the queued header; cashier: the password the receipt is printed with.
HeadCheckRow queuedHeadRow(const QueuedReceipt& queued, int cashier);

// The EndCheck row: the payment sums as queued (empty ones stay empty) and the totals.
EndCheckRow queuedEndRow(const QueuedReceipt& queued);

// The queued receipt as the ATOL print takes it: the queue's header, each line's VAT index as
// the ATOL rate it names, payment kinds 1 to 10. nullopt, with the reason in *error (a line
// that begins "Ошибка формата чека. "), for what an ATOL registrar cannot take: a VAT index
// without an ATOL rate, a payment of kinds 11 to 16 (the ATOL print has ten), a marking code
// (the ATOL print sends none, and marked goods without their code are no lawful sale).
std::optional<AtolCheck> queuedAtolCheck(const QueuedReceipt& queued, int cashier, QString* error);
