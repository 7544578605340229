#pragma once

#include "net/receipt_values.h"

#include <QByteArray>
#include <optional>

// The receipt of a mobile cashier's "/checkMOB" body: records separated by ";" and fields by
// "|" as in a receipt file's lines. The header record comes first and its goods records right
// after it, so no item is lost or taken from another record; the last closing record ("end"
// and the sixteen payments) may stand anywhere after them. nullopt when the records do not
// make a receipt. The values are not converted here (queuedReceiptFrom does that).
std::optional<ReceiptValues> mobileReceiptValues(const QByteArray& body);
