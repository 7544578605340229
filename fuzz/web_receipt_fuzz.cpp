// The JSON body of the web receipt server: the document, then the receipt or report requests
// read from it by position, as "/check" and "/report" read them.
#include "common/number_format.h"
#include "net/web_document.h"
#include "queued_receipt_check.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<WebDocument> document = parseWebDocument(body, &error);
    if (!document) {
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("refused without a reason"));
        return 0;
    }
    // Values after a record's last position are passed over, never kept.
    const auto within = [](const QList<QStringList>& records, qsizetype positions) {
        return std::all_of(records.begin(), records.end(),
                           [&](const QStringList& r) { return r.size() <= positions; });
    };
    FUZZ_CHECK(within(document->head, 9) && within(document->goods, 11) &&
                   within(document->end, 16) && within(document->report, 2),
               QStringLiteral("values kept beyond a record's positions"));
    if (document->head.size() == 1 && document->end.size() == 1) {
        checkQueuedReceipt({document->head.front(), document->goods, document->end.front()},
                           ReceiptOrigin::Web);
    }
    for (const QStringList& values : document->report) {
        (void)fmt::parseInt(values.value(1));
    }
    return 0;
}
