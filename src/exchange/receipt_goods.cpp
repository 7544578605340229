#include "exchange/receipt_goods.h"

#include "common/number_format.h"

#include <optional>

__extension__ typedef __int128 Int128;

namespace {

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
    if (!m_error.isEmpty()) {
        return;
    }
    m_error = QStringLiteral("Ошибка формата чека. Товар %1 (строка файла %2): поле %3 (%4) - %5")
                  .arg(QString::number(m_row), QString::number(m_row + 1), QString::number(field),
                       m_fieldName(field), what);
}

ReceiptGoods readReceiptGoods(const WorkGrid& goodsGrid, int count) {
    ReceiptGoods goods;
    for (int row = 1; row <= count; ++row) {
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
        if (!read.error().isEmpty()) {
            return {{}, read.error()};
        }
        goods.lines.append(line);
    }
    return goods;
}

Money registeredTotal(const QList<ReceiptGoodsLine>& lines) {
    Money total;
    for (const ReceiptGoodsLine& line : lines) {
        total += Money::multiply(line.KolVo, line.Price);
    }
    return total;
}

Money receiptTotal(const QList<ReceiptGoodsLine>& lines) {
    Int128 exact = 0; // eight decimals
    for (const ReceiptGoodsLine& line : lines) {
        exact += static_cast<Int128>(line.KolVo.units()) * line.Price.units();
    }
    Int128 q = exact / Money::kScale;
    Int128 r = exact % Money::kScale;
    if (r < 0) {
        r = -r;
    }
    if (r * 2 > Money::kScale || (r * 2 == Money::kScale && q % 2 != 0)) {
        q += exact < 0 ? -1 : 1;
    }
    return Money::fromUnits(static_cast<std::int64_t>(q));
}

Money discountTotal(const QList<ReceiptGoodsLine>& lines) {
    Money total;
    for (const ReceiptGoodsLine& line : lines) {
        total += line.Summa_disc;
    }
    return total;
}
