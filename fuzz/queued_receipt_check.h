/*
 * Checks, shared by the mobile and web receipt fuzzers, that turning incoming receipt values into
 * a queued receipt either fails with a reason or gives rows the queue tables can hold.
 * checkQueuedReceipt runs queuedReceiptFrom with the fixed arrival time kArrival. It then compares
 * text lengths, origin flags and the goods count, adds up the exact line products and discounts,
 * and checks which payment slots are set. Each failed expectation goes through FUZZ_CHECK with a
 * short label.
 */
#pragma once

#include "fuzz_check.h"
#include "net/receipt_values.h"

// The checks shared by the two HTTP roads into the deferred queue.

inline const QDateTime kArrival(QDate(2026, 3, 1), QTime(12, 0, 0));

// Converts the values as the server does and checks the outcome: either a receipt the queue
// tables can hold whole, or a reason.
inline void checkQueuedReceipt(const ReceiptValues& values, ReceiptOrigin origin) {
    QString reason;
    // The arrival time is fixed, so a run on the same input gives the same outcome whatever the
    // clock says.
    const std::optional<QueuedReceipt> receipt =
        queuedReceiptFrom(values, origin, kArrival, &reason);
    if (!receipt) {
        FUZZ_CHECK(!reason.isEmpty(), QStringLiteral("refused without a reason"));
        return;
    }
    const QueuedHeadRow& h = receipt->head;
    // The limits are the field widths of the queue's head table; for example an INN of 16
    // characters fails here.
    FUZZ_CHECK(h.NumDoc.size() <= 30 && h.EmailTelephone.size() <= 200 && h.INN.size() <= 15 &&
                   h.Customer.size() <= 200,
               QStringLiteral("head text longer than its field"));
    // Exactly one origin flag is set, the one matching the road the values came in by.
    FUZZ_CHECK(h.webCheck == (origin == ReceiptOrigin::Web) &&
                   h.mobileCheck == (origin == ReceiptOrigin::Mobile),
               QStringLiteral("origin"));
    FUZZ_CHECK(receipt->goods.size() == static_cast<size_t>(values.goods.size()),
               QStringLiteral("goods count"));
    FuzzInt128 total = 0;
    FuzzInt128 discounts = 0;
    for (const QueuedGoodsRow& g : receipt->goods) {
        FUZZ_CHECK(g.code.size() <= 20 && g.Naim.size() <= 200 && g.barcode.size() <= 254,
                   QStringLiteral("goods text longer than its field"));
        // The product is taken at full precision in 128 bits, so it must itself fit a currency
        // field, not only the running sums.
        const FuzzInt128 product = exactProductUnits(g.Price, g.KolVo);
        FUZZ_CHECK(fitsCurrency(product), QStringLiteral("line product out of range"));
        total += product;
        discounts += g.Summa_disc.value_or(Money()).units();
        FUZZ_CHECK(fitsCurrency(total) && fitsCurrency(discounts),
                   QStringLiteral("receipt totals out of range"));
    }
    FUZZ_CHECK(receipt->end.Summ_check.units() == static_cast<std::int64_t>(total),
               QStringLiteral("Summ_check"));
    FUZZ_CHECK(receipt->end.Summ_discount.units() == static_cast<std::int64_t>(discounts),
               QStringLiteral("Summ_discount"));
    // A web receipt sets only the payment kinds whose position appears in its payments, and a
    // mobile receipt sets every kind; with two payments given, a web receipt has kinds 1 and 2
    // only.
    for (size_t kind = 0; kind < receipt->end.Sum.size(); ++kind) {
        const bool given = static_cast<qsizetype>(kind) < values.payments.size();
        FUZZ_CHECK(receipt->end.Sum[kind].has_value() == (given || origin == ReceiptOrigin::Mobile),
                   QStringLiteral("payment kind %1").arg(kind + 1));
    }
}
