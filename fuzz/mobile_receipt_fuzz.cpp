// The body of a mobile cashier's "/checkMOB": records, fields, then the values converted as the
// queue stores them.
#include "net/mobile_receipt.h"
#include "queued_receipt_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<ReceiptValues> values = mobileReceiptValues(body);
    if (values) {
        checkQueuedReceipt(*values, ReceiptOrigin::Mobile);
    }
    return 0;
}
