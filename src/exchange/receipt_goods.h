#pragma once

#include "common/money.h"
#include "exchange/work_grid.h"

#include <QList>
#include <QString>
#include <functional>

// One goods line of a receipt (goodsGrid row), converted. Members carry the names of the
// goodsCheck columns they are stored in.
struct ReceiptGoodsLine {
    int row = 0; // row in goodsGrid, which is the line's index in the file (from 0)

    QString code;                   // field 1 as written (stored trimmed)
    QString Naim;                   // field 2 as written (stored trimmed)
    Money KolVo;                    // field 3, quantity
    Money Price;                    // field 4, price per unit with the line's discount taken off
    int Otdel = 0;                  // field 5, department
    int Nalog = 0;                  // field 6, tax handed to the driver unchanged
    Money Summa_disc;               // field 7, discount amount of the line
    QString Summa_discAsWritten;    // field 7 as written, for the printed discount line
    Money Summa;                    // field 8, line sum
    QString barcode;                // field 9 as written: marking code, empty when none
    int PriznakSposobaRacheta = 0;  // field 10, payment method sign
    int PriznakPredmetaRacheta = 0; // field 11, payment object sign
};

// Either every goods line converted, or the message naming the first field that failed.
struct ReceiptGoods {
    QList<ReceiptGoodsLine> lines;
    QString error; // empty when every line converted

    bool ok() const { return error.isEmpty(); }
};

// Reads the fields of one goods row, remembering the first one that fails to convert with a
// message such as
//   Ошибка формата чека. Товар 1 (строка файла 2): поле 3 (количество) - не число: "abc"
// where "Товар k" is goods row k and the file line is counted from 1 (row k + 1). An empty
// field is not a number.
class GoodsRowReader {
public:
    using FieldName = std::function<QString(int field)>;
    GoodsRowReader(const WorkGrid& grid, int row, FieldName fieldName);

    Money money(int field);
    int whole(int field);
    QString text(int field) const { return m_grid.cell(field, m_row); }
    // Records a failure of its own (the first one wins), e.g. "нет поля 14 ...".
    void fail(int field, const QString& what);
    // The same for the line as a whole: "Ошибка формата чека. Товар 1 (строка файла 2): " + what.
    void failLine(const QString& what);
    const QString& error() const { return m_error; }

private:
    const WorkGrid& m_grid;
    int m_row;
    FieldName m_fieldName;
    QString m_error;
};

// The sums a receipt's lines make, checked line by line against the range of a currency field
// (a signed 64-bit count of ten-thousandths): each line's quantity × price, their total
// rounded per line and rounded once, and the totals of the discounts and of the line sums. A
// receipt whose sums do not fit is refused before the registrar is touched instead of being
// printed and stored with a wrapped total.
class ReceiptSumsGuard {
public:
    // False when this line takes a sum out of range; the guard is of no further use then.
    bool add(Money quantity, Money price, Money discount, Money sum);

    // The end of the refusal: "Товар 1 (строка файла 2): " + kOutOfRange.
    static inline const QString kOutOfRange =
        QStringLiteral("суммы чека вне допустимого диапазона");

private:
    __extension__ typedef __int128 Exact;
    Exact m_exact = 0; // eight decimals
    Money m_registered;
    Money m_discounts;
    Money m_sums;
};

// Converts goods rows 1 to count of goodsGrid, all of them, before anything is printed, so a
// bad field is found before the registrar is touched rather than halfway through a receipt
// or after its close. Fields 3, 4, 7 and 8 must be decimal numbers, fields 5, 6, 10 and 11
// whole numbers; an empty field is not a number. The first failure, in row order and then
// field order, gives for example
//   Ошибка формата чека. Товар 1 (строка файла 2): поле 3 (количество) - не число: "abc"
// where "Товар k" is goods row k and the file line is counted from 1 (row k + 1). A line that
// takes the receipt's sums (quantity × price, their total, the discounts' or the line sums'
// total) out of the range of a currency field fails as
//   Ошибка формата чека. Товар 1 (строка файла 2): суммы чека вне допустимого диапазона
ReceiptGoods readReceiptGoods(const WorkGrid& goodsGrid, int count);

// Receipt total: the sum of quantity × price over the lines, the exact products added and the
// total rounded once to four decimals (ties to even).
Money receiptTotal(const QList<ReceiptGoodsLine>& lines);
// The total as the registrar counts it and its fiscal storage keeps it: each line's quantity ×
// price rounded to four decimals (ties to even), then added.
Money registeredTotal(const QList<ReceiptGoodsLine>& lines);
// Discount total: the sum of the lines' discount amounts.
Money discountTotal(const QList<ReceiptGoodsLine>& lines);
