#pragma once

#include "common/money.h"

#include <QString>
#include <QVariant>
#include <optional>

// Values to and from the cloud's columns: fixed-length texts lose their trailing blanks,
// numeric amounts travel as decimal text (never through double), and NULL is "not given".
namespace cloud {

QString text(const QVariant& value);
std::optional<Money> optionalMoney(const QVariant& value);
std::optional<qint64> optionalInt64(const QVariant& value);
std::optional<int> optionalInt(const QVariant& value);

QVariant moneyValue(std::optional<Money> value);
QVariant int64Value(std::optional<qint64> value);
QVariant intValue(std::optional<int> value);

} // namespace cloud
