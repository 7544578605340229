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

// Reads one row, remembering the first field that fails.
class RowReader {
public:
    RowReader(const WorkGrid& grid, int row)
        : m_grid(grid)
        , m_row(row) {}

    Money money(int field) {
        const QString text = m_grid.cell(field, m_row);
        if (const auto value = fmt::parseMoney(text)) {
            return *value;
        }
        fail(field, QStringLiteral("не число"), text);
        return {};
    }

    int whole(int field) {
        const QString text = m_grid.cell(field, m_row);
        if (const auto value = fmt::parseInt(text)) {
            return *value;
        }
        fail(field, QStringLiteral("не целое число"), text);
        return 0;
    }

    QString text(int field) const { return m_grid.cell(field, m_row); }
    const QString& error() const { return m_error; }

private:
    void fail(int field, const QString& what, const QString& text) {
        if (!m_error.isEmpty()) {
            return;
        }
        m_error = QStringLiteral("Ошибка формата чека. Товар %1 (строка файла %2): поле %3 (%4) - "
                                 "%5: \"%6\"")
                      .arg(QString::number(m_row), QString::number(m_row + 1),
                           QString::number(field), fieldName(field), what, text);
    }

    const WorkGrid& m_grid;
    int m_row;
    QString m_error;
};

} // namespace

ReceiptGoods readReceiptGoods(const WorkGrid& goodsGrid, int count) {
    ReceiptGoods goods;
    for (int row = 1; row <= count; ++row) {
        RowReader read(goodsGrid, row);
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
