// The number, money, date and time parsers of the system's formats.
#include "common/number_format.h"
#include "fuzz_check.h"

#include <QRegularExpression>

namespace {

bool isAsciiDigits(QStringView s) {
    for (QChar c : s) {
        if (c < u'0' || c > u'9') {
            return false;
        }
    }
    return true;
}

// What a decimal with the decimal comma is worth in ten-thousandths, worked out the long way:
// nullopt when the text is no such number, a value beyond 64 bits when it is one but too large.
struct Reference {
    bool number = false;
    bool fits = false;
    FuzzInt128 units = 0;
};

Reference referenceMoney(const QString& input) {
    Reference ref;
    QString t = input.trimmed();
    bool negative = false;
    if (!t.isEmpty() && (t[0] == u'-' || t[0] == u'+')) {
        negative = t[0] == u'-';
        t.remove(0, 1);
    }
    const qsizetype comma = t.indexOf(u',');
    const QString whole = comma < 0 ? t : t.left(comma);
    const QString fraction = comma < 0 ? QString() : t.mid(comma + 1);
    if (!isAsciiDigits(whole) || !isAsciiDigits(fraction) ||
        (whole.isEmpty() && fraction.isEmpty())) {
        return ref;
    }
    ref.number = true;
    QString significant = whole;
    while (significant.startsWith(u'0')) {
        significant.remove(0, 1);
    }
    if (significant.size() > 16) {
        return ref; // far beyond 64 bits of ten-thousandths
    }
    FuzzInt128 units = 0;
    for (QChar c : significant) {
        units = units * 10 + (c.unicode() - u'0');
    }
    const QString digits = (fraction + QStringLiteral("0000")).left(4);
    for (QChar c : digits) {
        units = units * 10 + (c.unicode() - u'0');
    }
    // The rest of the fraction decides the rounding: above one half up, exactly one half to even.
    const QString rest = fraction.mid(4);
    if (!rest.isEmpty()) {
        const bool half = rest[0] == u'5' && rest.mid(1).count(u'0') == rest.size() - 1;
        if (rest[0] > u'5' || (rest[0] == u'5' && !half) || (half && units % 2 != 0)) {
            ++units;
        }
    }
    ref.units = negative ? -units : units;
    ref.fits = fitsCurrency(ref.units);
    return ref;
}

void checkMoney(const QString& text) {
    const std::optional<Money> parsed = fmt::parseMoney(text);
    const Reference ref = referenceMoney(text);
    if (!ref.number || !ref.fits) {
        FUZZ_CHECK(!parsed, QStringLiteral("accepted \"%1\" as %2")
                                .arg(text, fmt::formatMoney(parsed.value_or(Money()))));
        return;
    }
    FUZZ_CHECK(parsed && parsed->units() == static_cast<std::int64_t>(ref.units),
               QStringLiteral("\"%1\" read as %2")
                   .arg(text, parsed ? fmt::formatMoney(*parsed) : QStringLiteral("no number")));
    const QString formatted = fmt::formatMoney(*parsed);
    static const QRegularExpression shortest(
        QStringLiteral("^-?(0|[1-9][0-9]*)(,[0-9]{0,3}[1-9])?$"));
    FUZZ_CHECK(shortest.match(formatted).hasMatch() && formatted != u"-0", formatted);
    FUZZ_CHECK(fmt::parseMoney(formatted) == parsed, formatted);
    FUZZ_CHECK(fmt::parseSqlDecimal(fmt::sqlDecimal(*parsed)) == parsed, fmt::sqlDecimal(*parsed));
}

void checkWhole(const QString& text) {
    const QString t = text.trimmed();
    static const QRegularExpression whole(QStringLiteral("^[+-]?[0-9]+$"));
    const bool grammar = whole.match(t).hasMatch();
    bool inRange = false;
    const qlonglong reference = grammar ? t.toLongLong(&inRange) : 0;
    const std::optional<qint64> v64 = fmt::parseInt64(text);
    FUZZ_CHECK(v64.has_value() == (grammar && inRange), text);
    if (v64) {
        FUZZ_CHECK(*v64 == reference, text);
        FUZZ_CHECK(fmt::parseInt64(QString::number(*v64)) == v64, text);
    }
    const std::optional<int> v32 = fmt::parseInt(text);
    const bool fits32 =
        v64 && *v64 >= std::numeric_limits<int>::min() && *v64 <= std::numeric_limits<int>::max();
    FUZZ_CHECK(v32.has_value() == fits32, text);
    if (v32) {
        FUZZ_CHECK(*v32 == *v64, text);
    }
}

void checkSqlDecimal(const QString& text) {
    if (const std::optional<Money> v = fmt::parseSqlDecimal(text)) {
        FUZZ_CHECK(fmt::parseSqlDecimal(fmt::sqlDecimal(*v)) == v, text);
        QString comma = text;
        FUZZ_CHECK(fmt::parseMoney(comma.replace(u'.', u',')) == v, text);
    }
}

void checkDates(const QString& text) {
    // A date or time read back is written exactly as it was read: the forms are fixed.
    if (const QDate d = fmt::parseDate(text); d.isValid()) {
        FUZZ_CHECK(fmt::formatDate(d) == text, text);
    }
    if (const QDate d = fmt::parseStorageDate(text); d.isValid()) {
        FUZZ_CHECK(fmt::storageDate(d) == text, text);
    }
    if (const QTime t = fmt::parseStorageTime(text); t.isValid()) {
        FUZZ_CHECK(fmt::storageTime(t) == text, text);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 256) {
        return 0; // longer texts only repeat what short ones show, and slow the run down
    }
    const QString text = fuzzText(data, size);
    checkMoney(text);
    checkWhole(text);
    checkSqlDecimal(text);
    checkDates(text);
    return 0;
}
