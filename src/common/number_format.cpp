/*
 * Parses and formats numbers, money, dates and times. parseInt64 and parseMoney share takeSign,
 * which trims the text and notes a sign; digits then go into 128-bit accumulators, so overflow is
 * caught before the 64-bit conversion. parseMoney keeps five decimals and rounds the fifth away
 * with ties to even. parseSqlDecimal reuses it after swapping the point for a comma. formatMoney
 * prints the absolute value with trailing zeros dropped, and sqlDecimal swaps the comma back.
 * Dates and times use Qt's fixed format strings.
 */
#include "common/number_format.h"

#include <limits>

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

namespace fmt {

namespace {

bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

unsigned digitValue(QChar c) {
    return static_cast<unsigned>(c.unicode() - u'0');
}

// Number text, trimmed, with where its digits start after an optional leading sign.
struct SignedText {
    QString text;
    int digitsFrom = 0;
    bool negative = false;
};

// Blank text is no number.
std::optional<SignedText> takeSign(const QString& text) {
    SignedText s{text.trimmed()};
    if (s.text.isEmpty()) {
        return std::nullopt;
    }
    if (s.text[0] == u'-' || s.text[0] == u'+') {
        s.negative = s.text[0] == u'-';
        s.digitsFrom = 1;
    }
    return s;
}

} // namespace

std::optional<qint64> parseInt64(const QString& text) {
    const std::optional<SignedText> s = takeSign(text);
    // A bare sign, such as "-" or "+", leaves no digits and is no number.
    if (!s || s->digitsFrom >= s->text.size()) {
        return std::nullopt;
    }
    const QString& t = s->text;
    const bool negative = s->negative;
    UInt128 value = 0;
    for (int i = s->digitsFrom; i < t.size(); ++i) {
        if (!isDigit(t[i])) {
            return std::nullopt;
        }
        value = value * 10 + digitValue(t[i]);
        // The bound is max + 1, so "-9223372036854775808" parses. The same text without the sign
        // passes here and is refused below. The check also stops a long digit string early.
        if (value > static_cast<UInt128>(std::numeric_limits<qint64>::max()) + 1) {
            return std::nullopt;
        }
    }
    if (!negative && value > static_cast<UInt128>(std::numeric_limits<qint64>::max())) {
        return std::nullopt;
    }
    return negative ? static_cast<qint64>(-static_cast<Int128>(value)) : static_cast<qint64>(value);
}

std::optional<int> parseInt(const QString& text) {
    const auto v = parseInt64(text);
    if (!v || *v < std::numeric_limits<int>::min() || *v > std::numeric_limits<int>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(*v);
}

std::optional<Money> parseMoney(const QString& text) {
    const std::optional<SignedText> s = takeSign(text);
    if (!s) {
        return std::nullopt;
    }
    const QString& t = s->text;
    const bool negative = s->negative;
    int i = s->digitsFrom;
    // Beyond this whole part no value fits a 64-bit count of ten-thousandths; the check on the
    // value itself follows the rounding. Leading zeros do not count.
    constexpr Int128 kWholeBound = std::numeric_limits<std::int64_t>::max() / Money::kScale + 1;
    Int128 whole = 0;
    int wholeDigits = 0;
    for (; i < t.size() && isDigit(t[i]); ++i) {
        whole = whole * 10 + digitValue(t[i]);
        ++wholeDigits;
        // Checked after each digit, so a long run of digits stops early. A whole part equal to the
        // bound still reaches the range check after rounding.
        if (whole > kWholeBound) {
            return std::nullopt;
        }
    }
    Int128 fraction = 0; // first five decimals, the fifth for rounding
    int fractionDigits = 0;
    bool stickyTail = false;
    // Only a comma starts decimals, so "1.5" stops at the point and fails the end check below.
    if (i < t.size() && t[i] == u',') {
        ++i;
        for (; i < t.size() && isDigit(t[i]); ++i) {
            if (fractionDigits < 5) {
                fraction = fraction * 10 + digitValue(t[i]);
                ++fractionDigits;
            } else if (t[i] != u'0') {
                // Nonzero digits past the fifth only mark the value as above an exact half.
                // "0,00005" is a tie and stays 0 units (even). "0,000051" has a sticky tail and
                // becomes 1 unit. "0,00015" ties on odd 1 and becomes 2.
                stickyTail = true;
            }
        }
    }
    // Rejects trailing text, a lone sign and a lone comma. "5," and ",5" are accepted because one
    // side has digits.
    if (i != t.size() || (wholeDigits == 0 && fractionDigits == 0)) {
        return std::nullopt;
    }
    // Pads to five decimals. "12,5" gives fraction 50000, and units = 12 * 10000 + 5000 = 125000.
    while (fractionDigits < 5) {
        fraction *= 10;
        ++fractionDigits;
    }
    // Round the five-decimal value to four, ties to even; digits beyond the fifth break ties.
    Int128 units = whole * Money::kScale + fraction / 10;
    const int fifth = static_cast<int>(fraction % 10);
    if (fifth > 5 || (fifth == 5 && (stickyTail || units % 2 != 0))) {
        ++units;
    }
    // The sign is applied after rounding, so rounding is symmetric: "-0,00015" gives -2 units.
    if (negative) {
        units = -units;
    }
    if (units < std::numeric_limits<std::int64_t>::min() ||
        units > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return Money::fromUnits(static_cast<std::int64_t>(units));
}

QString formatMoney(Money value) {
    std::int64_t units = value.units();
    const bool negative = units < 0;
    // Negation in unsigned arithmetic gives the minimum int64 an absolute value.
    const unsigned long long abs = negative ? 0ULL - static_cast<unsigned long long>(units)
                                            : static_cast<unsigned long long>(units);
    QString result = QString::number(abs / Money::kScale);
    unsigned long long fraction = abs % Money::kScale;
    if (fraction != 0) {
        // 125000 units gives whole 12 and fraction 5000, which becomes "5000", then "5", then
        // "12,5". 1 unit gives "0,0001".
        QString digits = QString::number(fraction).rightJustified(4, u'0');
        while (digits.endsWith(u'0')) {
            digits.chop(1);
        }
        result += u',' + digits;
    }
    return negative ? u'-' + result : result;
}

QString sqlDecimal(Money value) {
    return formatMoney(value).replace(u',', u'.');
}

std::optional<Money> parseSqlDecimal(const QString& text) {
    // A comma or surrounding blanks are refused here, because parseMoney would accept them after
    // the swap.
    if (text.contains(u',') || text.trimmed() != text) {
        return std::nullopt;
    }
    QString comma = text;
    comma.replace(u'.', u',');
    return parseMoney(comma);
}

QString formatDouble(double value) {
    QString text = QString::number(value, 'g', 15);
    text.replace(u'.', u',');
    return text;
}

QString formatDate(const QDate& date) {
    return date.toString(u"dd.MM.yyyy");
}
QDate parseDate(const QString& text) {
    return QDate::fromString(text, u"dd.MM.yyyy");
}
QString formatTime(const QTime& time) {
    return time.toString(u"HH:mm:ss");
}
QString formatDateTime(const QDateTime& dt) {
    return formatDate(dt.date()) + u' ' + formatTime(dt.time());
}
QString storageDate(const QDate& date) {
    return date.toString(u"yyyy-MM-dd");
}
QString storageTime(const QTime& time) {
    return time.toString(u"HH:mm:ss");
}
QDate parseStorageDate(const QString& text) {
    return QDate::fromString(text, u"yyyy-MM-dd");
}
QTime parseStorageTime(const QString& text) {
    return QTime::fromString(text, u"HH:mm:ss");
}

} // namespace fmt
