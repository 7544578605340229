/*
 * Tests number and date conversions in fmt, the Money type and cp1251. Money is handled as a
 * 64-bit count of ten-thousandths, called units, and is written with a decimal comma for display
 * and a decimal point for SQL. The tests also cover int parsing bounds, double formatting,
 * half-to-even rounding in Money::multiply, Russian date and time forms, and Windows-1251 encoding
 * with byte-order-mark detection.
 */
#include "common/cp1251.h"
#include "common/number_format.h"

#include <gtest/gtest.h>

namespace {

struct MoneyCase {
    const char* text;
    // nullopt marks text that must be refused.
    std::optional<std::int64_t> units;
};

TEST(ParseMoney, DecimalCommaAndHalfToEvenRounding) {
    // For example, "12,50" gives 12 × 10000 + 5000 = 125000 units. Digits after the fourth decimal
    // are rounded half to even. "1,00005" is a tie between 10000 and 10001 and goes to the even
    // 10000. "1,00015" goes to 10002. "1,000050001" is above the tie and gives 10001. Only a comma
    // is accepted, at most once, with no grouping or exponent.
    const MoneyCase cases[] = {
        {"12,50", 125000},
        {"0", 0},
        {" 7 ", 70000},
        {"-3,25", -32500},
        {",5", 5000},
        {"5,", 50000},
        {"1,00005", 10000},
        {"1,00015", 10002},
        {"1,000050001", 10001},
        {"2,99995", 30000},
        {"+1", 10000},
        {"", std::nullopt},
        {"12.50", std::nullopt},
        {"1 000", std::nullopt},
        {"abc", std::nullopt},
        {"1,2,3", std::nullopt},
        {"-", std::nullopt},
        {",", std::nullopt},
        {"1e3", std::nullopt},
        {"1234567890123456", std::nullopt},
        // The range is that of the currency fields: a 64-bit count of ten-thousandths.
        {"922337203685477,5807", INT64_C(9223372036854775807)},
        {"-922337203685477,5808", INT64_MIN},
        {"922337203685477,5808", std::nullopt},
        {"999999999999999", std::nullopt},
        {"-999999999999999", std::nullopt},
        {"922337203685477,58075", std::nullopt}, // rounds up out of range
        // Leading zeros are no digits of the value.
        {" 0100101000000199", INT64_C(1001010000001990000)},
        {"0000000000000000000000012,5", 125000},
    };
    for (const auto& c : cases) {
        const auto parsed = fmt::parseMoney(QString::fromUtf8(c.text));
        // has_value is compared first, so a wrongly refused text fails the test before parsed is
        // dereferenced.
        ASSERT_EQ(parsed.has_value(), c.units.has_value()) << c.text;
        if (c.units) {
            EXPECT_EQ(parsed->units(), *c.units) << c.text;
        }
    }
}

TEST(ParseInt, WholeNumbersOnly) {
    EXPECT_EQ(fmt::parseInt("42"), 42);
    EXPECT_EQ(fmt::parseInt(" -7 "), -7);
    // 2147483647 is the largest 32-bit int and is accepted; one more is refused.
    EXPECT_EQ(fmt::parseInt("2147483647"), 2147483647);
    EXPECT_FALSE(fmt::parseInt("2147483648"));
    EXPECT_FALSE(fmt::parseInt("1,5"));
    EXPECT_FALSE(fmt::parseInt(""));
    EXPECT_FALSE(fmt::parseInt("12a"));
    EXPECT_EQ(fmt::parseInt64("9223372036854775807"), Q_INT64_C(9223372036854775807));
    EXPECT_FALSE(fmt::parseInt64("9223372036854775808"));
}

TEST(FormatMoney, ShortestFormWithDecimalComma) {
    // Trailing zeros are dropped. For example, 1500000 units is 150,0000 and prints as "150", and
    // 1 unit prints as "0,0001".
    const std::pair<std::int64_t, const char*> cases[] = {
        {1500000, "150"},  {125000, "12,5"}, {0, "0"},
        {-32500, "-3,25"}, {1, "0,0001"},    {100, "0,01"},
    };
    for (const auto& [units, text] : cases) {
        EXPECT_EQ(fmt::formatMoney(Money::fromUnits(units)), QString::fromUtf8(text)) << text;
    }
}

// The form SQL servers give and take numeric values in.
TEST(SqlDecimal, DecimalPointBothWays) {
    const std::pair<std::int64_t, const char*> formatted[] = {
        {1500000, "150"}, {125000, "12.5"}, {0, "0"}, {-32500, "-3.25"}, {1, "0.0001"},
    };
    for (const auto& [units, text] : formatted) {
        EXPECT_EQ(fmt::sqlDecimal(Money::fromUnits(units)), QString::fromUtf8(text)) << text;
    }
    // Only a point is accepted, and unlike parseMoney no surrounding blank is allowed. Rounding is
    // also half to even. "0.00005" is a tie and gives 0. "12.34565" is 123456.5 units and goes to
    // the even 123456.
    const std::pair<const char*, std::optional<std::int64_t>> parsed[] = {
        {"150.5000", 1505000}, {"0.0000", 0}, {"-3.25", -32500},    {"7", 70000},
        {"0.00005", 0},        {"1,5", {}},   {" 1.5", {}},         {"", {}},
        {"1.5e3", {}},         {"abc", {}},   {"12.34565", 123456},
    };
    for (const auto& [text, units] : parsed) {
        const auto value = fmt::parseSqlDecimal(QString::fromUtf8(text));
        EXPECT_EQ(value ? std::optional<std::int64_t>(value->units()) : std::nullopt, units)
            << text;
    }
}

TEST(FormatDouble, GeneralFormWithDecimalComma) {
    // 0.1 + 0.2 is stored as 0.30000000000000004 yet prints "0,3", so fewer significant digits are
    // written than a double holds. 123456.789 shows that at least nine are kept.
    const std::pair<double, const char*> cases[] = {
        {1.5, "1,5"},
        {2.0, "2"},
        {0.1, "0,1"},
        {0.1 + 0.2, "0,3"},
        {-3.25, "-3,25"},
        {1e20, "1e+20"},
        {123456.789, "123456,789"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(fmt::formatDouble(value), QString::fromUtf8(text)) << text;
    }
    // What it writes, the money parser reads back (within four decimals).
    EXPECT_EQ(fmt::parseMoney(fmt::formatDouble(1.5))->units(), 15000);
}

TEST(Money, ProductRoundsHalfToEven) {
    // 0,0001 × 0,5 = 0,00005: a tie, goes to the even neighbour 0.
    EXPECT_EQ(Money::multiply(Money::fromUnits(1), Money::fromUnits(5000)).units(), 0);
    // 0,0003 × 0,5 = 0,00015 -> 0,0002
    EXPECT_EQ(Money::multiply(Money::fromUnits(3), Money::fromUnits(5000)).units(), 2);
    // 2,5 × 3,3333 = 8,33325 -> 8,3332
    EXPECT_EQ(Money::multiply(*fmt::parseMoney("2,5"), *fmt::parseMoney("3,3333")).units(), 83332);
    // The product -8,33325 is a tie and goes to the even -8,3332, the mirror of the positive case.
    EXPECT_EQ(Money::multiply(*fmt::parseMoney("-2,5"), *fmt::parseMoney("3,3333")).units(),
              -83332);
}

TEST(DateTimeFormats, RussianShortDateAndLongTime) {
    const QDateTime dt(QDate(2026, 3, 7), QTime(9, 5, 3));
    EXPECT_EQ(fmt::formatDate(dt.date()), "07.03.2026");
    EXPECT_EQ(fmt::formatTime(dt.time()), "09:05:03");
    EXPECT_EQ(fmt::formatDateTime(dt), "07.03.2026 09:05:03");
    EXPECT_EQ(fmt::storageDate(dt.date()), "2026-03-07");
    EXPECT_EQ(fmt::parseDate("25.12.2021"), QDate(2021, 12, 25));
    // Rejected inputs are: empty, a leading blank, ISO order, a day that February 2021 does not
    // have, and a two-digit year.
    for (const char* bad : {"", " 25.12.2021", "2021-12-25", "31.02.2021", "25.12.21"}) {
        EXPECT_FALSE(fmt::parseDate(bad).isValid()) << bad;
    }
}

TEST(Cp1251, RoundTripsCyrillicAndMarksTheRest) {
    const QString text = QString::fromUtf8("Чек пробит успешно №1 Ёё");
    const QByteArray bytes = cp1251::encode(text);
    // Windows-1251 uses one byte per character, including № and Ё.
    EXPECT_EQ(bytes.size(), text.size());
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xD7); // Ч
    EXPECT_EQ(cp1251::decode(bytes), text);
    // € has a Windows-1251 byte, 0x88. The emoji is two UTF-16 code units, and each becomes '?'.
    EXPECT_EQ(cp1251::encode(QString::fromUtf8("€😀")), QByteArray("\x88??"));
    // Every line ends with CR LF, the last one too.
    EXPECT_EQ(cp1251::encodeLines({"0", QString::fromUtf8("Ок")}), QByteArray("0\r\n\xCE\xEA\r\n"));
}

TEST(Cp1251, AByteOrderMarkDecidesTheEncodingElseWindows1251) {
    const QString text = QString::fromUtf8("Z|1\r\nОтчёт");
    const QByteArray utf16le =
        QByteArray("\xFF\xFE") +
        QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QByteArray utf16be = utf16le;
    // Swapping each byte pair turns the FF FE mark into FE FF and every code unit into big-endian
    // order.
    for (qsizetype i = 0; i < utf16be.size(); i += 2) {
        std::swap(utf16be[i], utf16be[i + 1]);
    }
    const std::pair<const char*, QByteArray> cases[] = {
        {"UTF-8 mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 LE mark", utf16le},
        {"UTF-16 BE mark", utf16be},
        {"no mark", cp1251::encode(text)},
    };
    for (const auto& [name, bytes] : cases) {
        EXPECT_EQ(cp1251::decodeBomOrCp1251(bytes), text) << name;
    }
    // Without a mark, UTF-8 bytes are read as Windows-1251, as the system reads its files.
    const QByteArray utf8 = QString::fromUtf8("Ё").toUtf8();
    // "Ё" is two UTF-8 bytes. Without a mark they decode as two Windows-1251 characters, not one.
    EXPECT_EQ(cp1251::decodeBomOrCp1251(utf8), cp1251::decode(utf8));
    EXPECT_EQ(cp1251::decodeBomOrCp1251(utf8).size(), 2);
}

} // namespace
