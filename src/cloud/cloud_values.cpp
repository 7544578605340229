/*
 * Converts between QVariant column values and the program's types, keeping NULL apart from zero in
 * both directions.
 */
#include "cloud/cloud_values.h"

#include "common/number_format.h"

namespace cloud {

// Only spaces are cut, and only at the end; leading blanks and other whitespace stay.
QString text(const QVariant& value) {
    QString s = value.toString();
    qsizetype end = s.size();
    while (end > 0 && s.at(end - 1) == u' ') {
        --end;
    }
    s.truncate(end);
    return s;
}

// An unparsable text gives nullopt, just as a NULL does.
std::optional<Money> optionalMoney(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return fmt::parseSqlDecimal(value.toString());
}

std::optional<qint64> optionalInt64(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toLongLong();
}

std::optional<int> optionalInt(const QVariant& value) {
    if (value.isNull()) {
        return std::nullopt;
    }
    return value.toInt();
}

// nullopt binds as a NULL of the column's kind; a present value goes as decimal text from
// sqlDecimal.
QVariant moneyValue(std::optional<Money> value) {
    return value ? QVariant(fmt::sqlDecimal(*value)) : QVariant(QMetaType::fromType<QString>());
}

QVariant int64Value(std::optional<qint64> value) {
    return value ? QVariant::fromValue<qlonglong>(*value)
                 : QVariant(QMetaType::fromType<qlonglong>());
}

QVariant intValue(std::optional<int> value) {
    return value ? QVariant(*value) : QVariant(QMetaType::fromType<int>());
}

} // namespace cloud
