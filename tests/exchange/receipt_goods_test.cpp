/*
 * Tests readReceiptGoods, which checks goods grid rows 1 to count and turns them into
 * ReceiptGoodsLine values or one error naming the first bad field. It also tests receiptTotal and
 * discountTotal on those lines. Field layout: 1 code, 2 name, 3 quantity, 4 price, 5 and 6 whole
 * numbers, 7 discount, 8 sum, 9 barcode, 10 and 11 whole numbers. Texts are kept as written,
 * decimals take a comma, and sums outside the currency range are refused at the row where they
 * leave it.
 */
#include "exchange/receipt_goods.h"

#include "exchange/receipt_file.h"

#include <gtest/gtest.h>

namespace {

// Every checked field holds a valid value, so replacing one field tests that field's check alone;
// placed right after "head|1", it is goods row 1.
const char* const kGoodGoods = "goods| 001 | Сыр |1,5|12,50|1|4|0|18,75| 0104601 |4|1";

struct Filled {
    WorkTables tables;
    int count = 0;
};

Filled fill(const QStringList& lines) {
    Filled f;
    f.count = fillReceiptTables(lines, f.tables);
    return f;
}

// The good goods line with one field replaced.
QString goodsWith(int field, const QString& value) {
    // Index 0 is the tag, so field numbers match the error messages. The join adds no quoting, so
    // a value starting with a quote or holding a bar would split differently.
    QStringList fields = splitFields(QString::fromUtf8(kGoodGoods));
    fields[field] = value;
    return fields.join(u'|');
}

} // namespace

TEST(ReceiptGoods, ValidLine) {
    const Filled f =
        fill({QStringLiteral("head|1"), QString::fromUtf8(kGoodGoods),
              QStringLiteral("goods|2|Хлеб|2|40|2|0|10|70||1|4"), QStringLiteral("end|0|88,75")});
    const ReceiptGoods goods = readReceiptGoods(f.tables.goodsGrid, f.count);
    ASSERT_TRUE(goods.ok()) << goods.error.toStdString();
    ASSERT_EQ(goods.lines.size(), 2);
    const ReceiptGoodsLine& a = goods.lines[0];
    // row is the grid row, which is the line's index in the file. Code, name and barcode keep
    // their blanks, and "1,5" reads as 15000 units.
    EXPECT_EQ(a.row, 1);
    EXPECT_EQ(a.code, QStringLiteral(" 001 "));
    EXPECT_EQ(a.Naim, QStringLiteral(" Сыр "));
    EXPECT_EQ(a.KolVo, Money::fromUnits(15000));
    EXPECT_EQ(a.Price, Money::fromUnits(125000));
    EXPECT_EQ(a.Otdel, 1);
    EXPECT_EQ(a.Nalog, 4);
    EXPECT_EQ(a.Summa_disc, Money());
    EXPECT_EQ(a.Summa, Money::fromUnits(187500));
    EXPECT_EQ(a.barcode, QStringLiteral(" 0104601 "));
    EXPECT_EQ(a.PriznakSposobaRacheta, 4);
    EXPECT_EQ(a.PriznakPredmetaRacheta, 1);
    const ReceiptGoodsLine& b = goods.lines[1];
    EXPECT_EQ(b.row, 2);
    EXPECT_EQ(b.Summa_disc, Money::fromWhole(10));
    EXPECT_EQ(b.Summa_discAsWritten, QStringLiteral("10"));
    EXPECT_EQ(b.barcode, QString());
}

TEST(ReceiptGoods, FirstBadFieldNamesLineAndField) {
    struct Case {
        int field;
        const char* value;
        const char* error;
    };
    const Case cases[] = {
        {3, "abc", "Товар 2 (строка файла 3): поле 3 (количество) - не число: \"abc\""},
        {3, "", "Товар 2 (строка файла 3): поле 3 (количество) - не число: \"\""},
        {3, "1.5", "Товар 2 (строка файла 3): поле 3 (количество) - не число: \"1.5\""},
        {4, "12 руб", "Товар 2 (строка файла 3): поле 4 (цена) - не число: \"12 руб\""},
        {5, "1,0", "Товар 2 (строка файла 3): поле 5 (отдел) - не целое число: \"1,0\""},
        {6, "", "Товар 2 (строка файла 3): поле 6 (налог) - не целое число: \"\""},
        {7, "нет", "Товар 2 (строка файла 3): поле 7 (скидка) - не число: \"нет\""},
        {8, "x", "Товар 2 (строка файла 3): поле 8 (сумма) - не число: \"x\""},
        {10, "a",
         "Товар 2 (строка файла 3): поле 10 (признак способа расчёта) - не целое число: \"a\""},
        {11, "",
         "Товар 2 (строка файла 3): поле 11 (признак предмета расчёта) - не целое число: \"\""},
    };
    for (const Case& c : cases) {
        const Filled f =
            fill({QStringLiteral("head|1"), QString::fromUtf8(kGoodGoods),
                  goodsWith(c.field, QString::fromUtf8(c.value)), QStringLiteral("end|0")});
        const ReceiptGoods goods = readReceiptGoods(f.tables.goodsGrid, f.count);
        EXPECT_FALSE(goods.ok()) << c.field << " " << c.value;
        EXPECT_TRUE(goods.lines.isEmpty()) << c.field << " " << c.value;
        EXPECT_EQ(goods.error, QStringLiteral("Ошибка формата чека. ") + QString::fromUtf8(c.error))
            << c.field << " " << c.value;
    }
}

TEST(ReceiptGoods, TextFieldsAndFieldsAfterElevenAreNotChecked) {
    // Field 9 with a stray quote, an extra field 12, and an empty code, name and barcode all pass,
    // since only the numeric fields are parsed.
    const Filled f = fill({QStringLiteral("head|1"),
                           goodsWith(9, QStringLiteral("x\"y")) + QStringLiteral("|zz"),
                           QStringLiteral("goods|||1|1|1|0|0|1||0|0")});
    const ReceiptGoods goods = readReceiptGoods(f.tables.goodsGrid, f.count);
    EXPECT_TRUE(goods.ok()) << goods.error.toStdString();
}

TEST(ReceiptGoods, ShortLineAndBlankLineFailInsteadOfReadingEmptyAsZero) {
    struct Case {
        const char* name;
        QStringList lines;
        const char* error;
    };
    // In the first case the blank line at index 1 and count 1 make row 1 empty, so the missing
    // quantity is refused rather than read as zero, and the goods line at index 2 is never
    // reached.
    const Case cases[] = {
        {"blank line between header and goods",
         {QStringLiteral("head|1"), QString(), QString::fromUtf8(kGoodGoods),
          QStringLiteral("end|0")},
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 3 (количество) - не число: \"\""},
        {"goods line without fields 10 and 11",
         {QStringLiteral("head|1"), QStringLiteral("goods|1|a|1|1|1|0|0|1|")},
         "Ошибка формата чека. Товар 1 (строка файла 2): поле 10 (признак способа расчёта) - "
         "не целое число: \"\""},
    };
    for (const Case& c : cases) {
        const Filled f = fill(c.lines);
        const ReceiptGoods goods = readReceiptGoods(f.tables.goodsGrid, f.count);
        EXPECT_EQ(goods.error, QString::fromUtf8(c.error)) << c.name;
    }
}

TEST(ReceiptGoods, TotalsRoundTheSumOfExactProductsOnce) {
    ReceiptGoodsLine line;
    line.KolVo = Money::fromUnits(1);    // 0,0001
    line.Price = Money::fromUnits(5000); // 0,5
    line.Summa_disc = Money::fromUnits(25);
    // Each product is 0,00005; rounded one by one they would all vanish.
    const QList<ReceiptGoodsLine> three{line, line, line};
    // The three exact products of 0.5 units sum to 1.5, which rounds once to 2 by ties-to-even; a
    // single product of 0.5 rounds to 0.
    EXPECT_EQ(receiptTotal(three), Money::fromUnits(2));
    EXPECT_EQ(receiptTotal({line}), Money()) << "a tie rounds to even";
    EXPECT_EQ(discountTotal(three), Money::fromUnits(75));

    line.KolVo = Money::fromUnits(15000);  // 1,5
    line.Price = Money::fromUnits(125000); // 12,5
    // 1,5 × 12,5 = 18,75, which is exactly 187500 units, so no rounding occurs.
    EXPECT_EQ(receiptTotal({line}), Money::fromUnits(187500));
}

TEST(ReceiptGoods, SumsBeyondTheCurrencyFieldsAreRefused) {
    struct Case {
        const char* name;
        QStringList goods;
        int failingRow; // 0: the receipt converts
    };
    // Equals 9223372036854775807 units, the largest signed 64-bit count of ten-thousandths, so one
    // more unit anywhere overflows.
    const QString max = QStringLiteral("922337203685477,5807");
    const auto line = [](const QString& qty, const QString& price, const QString& disc,
                         const QString& sum) {
        // Only fields 3, 4, 7 and 8 vary. Fields 5, 6, 10 and 11 hold valid whole numbers, and the
        // barcode is left empty.
        return QStringLiteral("goods|1|a|%1|%2|1|0|%3|%4||0|0").arg(qty, price, disc, sum);
    };
    const QString one = QStringLiteral("1");
    const QString zero = QStringLiteral("0");
    // failingRow is the goods row where a product or a running total first leaves the range. In
    // the last case max × max already overflows on row 1, while the total cases fail only when row
    // 2 is added.
    const Case cases[] = {
        {"largest amount", {line(one, max, zero, max)}, 0},
        {"quantity × price beyond",
         {line(QStringLiteral("922337203685477,5807"), QStringLiteral("50,5"), zero,
               QStringLiteral("101"))},
         1},
        {"products fit, their total does not",
         {line(one, max, zero, zero), line(one, one, zero, zero)},
         2},
        {"negative total beyond",
         {line(QStringLiteral("-1"), max, zero, zero), line(one, QStringLiteral("-2"), zero, zero)},
         2},
        {"discount total beyond", {line(one, one, max, zero), line(one, one, one, zero)}, 2},
        {"line sums beyond", {line(one, one, zero, max), line(one, one, zero, one)}, 2},
        {"many large lines", {line(max, max, zero, zero), line(max, max, zero, zero)}, 1},
    };
    for (const Case& c : cases) {
        QStringList lines{QStringLiteral("head|1")};
        lines << c.goods << QStringLiteral("end|0");
        const Filled f = fill(lines);
        const ReceiptGoods goods = readReceiptGoods(f.tables.goodsGrid, f.count);
        if (c.failingRow == 0) {
            EXPECT_TRUE(goods.ok()) << c.name << ": " << goods.error.toStdString();
            continue;
        }
        EXPECT_EQ(goods.error, QStringLiteral("Ошибка формата чека. Товар %1 (строка файла %2): "
                                              "суммы чека вне допустимого диапазона")
                                   .arg(c.failingRow)
                                   .arg(c.failingRow + 1))
            << c.name;
    }
}
