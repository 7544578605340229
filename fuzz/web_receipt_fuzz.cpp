// The JSON body of the web receipt server: the document, then the receipt or report requests
// read from it by position, as "/check" and "/report" read them.
#include "common/number_format.h"
#include "net/web_document.h"
#include "queued_receipt_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString error;
    const std::optional<WebDocument> document = parseWebDocument(body, &error);
    if (!document) {
        FUZZ_CHECK(!error.isEmpty(), QStringLiteral("refused without a reason"));
        return 0;
    }
    if (document->head.size() == 1 && document->end.size() == 1) {
        checkQueuedReceipt({document->head.front(), document->goods, document->end.front()},
                           ReceiptOrigin::Web);
    }
    for (const QStringList& values : document->report) {
        (void)fmt::parseInt(values.value(1));
    }
    return 0;
}
