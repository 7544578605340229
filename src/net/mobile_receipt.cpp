/*
 * Splits a "/checkMOB" body at ";" and gathers the header, goods and payment values for
 * conversion. The number of goods records anywhere in the body fixes how many must follow the
 * header directly. Example: records Head, Goods, X, Goods, End give a count of 2, but record 2 is
 * X, so the result is nullopt.
 */
#include "net/mobile_receipt.h"

#include "exchange/receipt_file.h"

#include <algorithm>

std::optional<ReceiptValues> mobileReceiptValues(const QByteArray& body) {
    const QStringList records = QString::fromUtf8(body).split(u';');
    const auto kindOf = [](const QString& record) { return receiptLineKind(record); };
    if (records.isEmpty() || kindOf(records.front()) != ReceiptLineKind::Head) {
        return std::nullopt;
    }
    const auto goodsCount = std::count_if(records.begin(), records.end(), [&](const QString& r) {
        return kindOf(r) == ReceiptLineKind::Goods;
    });
    ReceiptValues values;
    // mid(1) drops each record's first field and keeps the values after it.
    values.head = splitFields(records.front()).mid(1);
    for (qsizetype i = 1; i <= goodsCount; ++i) {
        if (i >= records.size() || kindOf(records[i]) != ReceiptLineKind::Goods) {
            return std::nullopt;
        }
        values.goods.append(splitFields(records[i]).mid(1));
    }
    // The search runs from the back, so the last closing record supplies the payments.
    const auto end = std::find_if(records.rbegin(), records.rend(), [&](const QString& r) {
        return kindOf(r) == ReceiptLineKind::End;
    });
    if (end == records.rend()) {
        return std::nullopt;
    }
    values.payments = splitFields(*end).mid(1);
    return values;
}
