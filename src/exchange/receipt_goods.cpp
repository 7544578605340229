/*
 * Converts goodsGrid rows into typed ReceiptGoodsLine values and totals them. readReceiptGoods
 * makes a fresh GoodsRowReader for each row and reads fields 1 to 11. The reader keeps only the
 * first conversion error. A ReceiptSumsGuard shared across the rows keeps the running sums in
 * range. Exact products are kept at eight decimals in 128-bit integers and rounded once by
 * roundExact.
 */
#include "exchange/receipt_goods.h"

#include "common/number_format.h"

#include <limits>
#include <optional>

// A GCC/Clang extension type; it holds a product of two 64-bit unit counts without overflow.
__extension__ typedef __int128 Int128;

namespace {

// Names the fields used in error messages. An unlisted field number gives an empty name.
QString fieldName(int field) {
    switch (field) {
    case 3:
        return QStringLiteral("количество");
    case 4:
        return QStringLiteral("цена");
    case 5:
        return QStringLiteral("отдел");
    case 6:
        return QStringLiteral("налог");
    case 7:
        return QStringLiteral("скидка");
    case 8:
        return QStringLiteral("сумма");
    case 10:
        return QStringLiteral("признак способа расчёта");
    case 11:
        return QStringLiteral("признак предмета расчёта");
    default:
        return {};
    }
}

// Eight-decimal value rounded to four, ties to even.
Int128 roundExact(Int128 exact) {
    // Division truncates toward zero, and the remainder's magnitude decides the rounding.
    // Examples: 25000 gives q 2 and r 5000, a tie with q even, so 2. 35000 ties with q 3, so 4.
    // -35000 gives -4.
    Int128 q = exact / Money::kScale;
    Int128 r = exact % Money::kScale;
    if (r < 0) {
        r = -r;
    }
    if (r * 2 > Money::kScale || (r * 2 == Money::kScale && q % 2 != 0)) {
        q += exact < 0 ? -1 : 1;
    }
    return q;
}

// The rounded total must fit the signed 64-bit unit count a currency field holds.
bool fitsCurrency(Int128 units) {
    return units >= std::numeric_limits<std::int64_t>::min() &&
           units <= std::numeric_limits<std::int64_t>::max();
}

} // namespace

GoodsRowReader::GoodsRowReader(const WorkGrid& grid, int row, FieldName fieldName)
    : m_grid(grid)
    , m_row(row)
    , m_fieldName(std::move(fieldName)) {}

Money GoodsRowReader::money(int field) {
    const QString text = m_grid.cell(field, m_row);
    if (const auto value = fmt::parseMoney(text)) {
        return *value;
    }
    // A default Money is returned after the failure, so the caller must check error() before using
    // the values.
    fail(field, QStringLiteral("не число: \"%1\"").arg(text));
    return {};
}

int GoodsRowReader::whole(int field) {
    const QString text = m_grid.cell(field, m_row);
    if (const auto value = fmt::parseInt(text)) {
        return *value;
    }
    fail(field, QStringLiteral("не целое число: \"%1\"").arg(text));
    return 0;
}

void GoodsRowReader::fail(int field, const QString& what) {
    failLine(
        QStringLiteral("поле %1 (%2) - %3").arg(QString::number(field), m_fieldName(field), what));
}

void GoodsRowReader::failLine(const QString& what) {
    // Later failures are ignored, so the message always names the first bad field read.
    if (!m_error.isEmpty()) {
        return;
    }
    m_error = QStringLiteral("Ошибка формата чека. Товар %1 (строка файла %2): %3")
                  .arg(QString::number(m_row), QString::number(m_row + 1), what);
}

bool ReceiptSumsGuard::add(Money quantity, Money price, Money discount, Money sum) {
    const auto product = Money::checkedMultiply(quantity, price);
    // If the product overflowed, the nullopt is passed on without adding it.
    const auto registered = product ? Money::checkedAdd(m_registered, *product) : product;
    const auto discounts = Money::checkedAdd(m_discounts, discount);
    const auto sums = Money::checkedAdd(m_sums, sum);
    // All four members are updated only when all three checked sums fit, so a refusal leaves the
    // earlier totals as they were.
    if (!registered || !discounts || !sums) {
        return false;
    }
    // Every product fits 64 bits of ten-thousandths, so the exact sum of 2^31 of them stays far
    // inside 128 bits.
    m_exact += static_cast<Int128>(quantity.units()) * price.units();
    m_registered = *registered;
    m_discounts = *discounts;
    m_sums = *sums;
    // Rounds the whole exact total, as receiptTotal does, so that total's cast stays in range for
    // guarded lines.
    return fitsCurrency(roundExact(m_exact));
}

ReceiptGoods readReceiptGoods(const WorkGrid& goodsGrid, int count) {
    ReceiptGoods goods;
    ReceiptSumsGuard sums;
    for (int row = 1; row <= count; ++row) {
        // A new reader for each row, so one row's error never carries into the next.
        GoodsRowReader read(goodsGrid, row, &fieldName);
        ReceiptGoodsLine line;
        line.row = row;
        line.code = read.text(1);
        line.Naim = read.text(2);
        line.KolVo = read.money(3);
        line.Price = read.money(4);
        line.Otdel = read.whole(5);
        line.Nalog = read.whole(6);
        line.Summa_disc = read.money(7);
        line.Summa_discAsWritten = read.text(7);
        line.Summa = read.money(8);
        line.barcode = read.text(9);
        line.PriznakSposobaRacheta = read.whole(10);
        line.PriznakPredmetaRacheta = read.whole(11);
        // Every field is read before this check; only the first failure is reported, and no lines
        // are returned.
        if (!read.error().isEmpty()) {
            return {{}, read.error()};
        }
        // The range check runs only on a row whose fields all converted.
        if (!sums.add(line.KolVo, line.Price, line.Summa_disc, line.Summa)) {
            read.failLine(ReceiptSumsGuard::kOutOfRange);
            return {{}, read.error()};
        }
        goods.lines.append(line);
    }
    return goods;
}

Money registeredTotal(const QList<ReceiptGoodsLine>& lines) {
    Money total;
    for (const ReceiptGoodsLine& line : lines) {
        // Rounds per line. Two exact products of 5000 (0.00005) round to 0 each here but add to 1
        // unit in receiptTotal.
        total += Money::multiply(line.KolVo, line.Price);
    }
    return total;
}

Money receiptTotal(const QList<ReceiptGoodsLine>& lines) {
    Int128 exact = 0; // eight decimals
    for (const ReceiptGoodsLine& line : lines) {
        exact += static_cast<Int128>(line.KolVo.units()) * line.Price.units();
    }
    // The cast to 64 bits holds for lines from readReceiptGoods, whose guard refused any line that
    // took this same rounded sum out of range.
    return Money::fromUnits(static_cast<std::int64_t>(roundExact(exact)));
}

Money discountTotal(const QList<ReceiptGoodsLine>& lines) {
    Money total;
    for (const ReceiptGoodsLine& line : lines) {
        total += line.Summa_disc;
    }
    return total;
}
