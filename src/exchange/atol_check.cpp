/*
 * Converts the work tables of an ATOL-layout receipt file into an AtolCheck. readAtolCheck reads
 * the header and closing line with the shared field readers, then each goods row through readLine,
 * which fills both what goes to the registrar and the stored goodsCheck row while a
 * ReceiptSumsGuard checks the sums. The first goods field that fails ends the reading with no
 * lines.
 */
#include "exchange/atol_check.h"

#include "common/number_format.h"
#include "exchange/receipt_goods.h"

namespace {

// A goods table with no more than this many columns cannot hold field 14, the last one readLine
// reads.
constexpr int kGoodsFields = 14;
constexpr int kTaxSystemField = 18;

QString fieldName(int field) {
    switch (field) {
    case 3:
        return QStringLiteral("количество");
    case 4:
        return QStringLiteral("цена");
    case 5:
        return QStringLiteral("отдел");
    case 6:
        return QStringLiteral("ставка НДС");
    case 7:
    case 8:
    case 9:
        return QStringLiteral("код налога");
    case 10:
        return QStringLiteral("скидка");
    case 11:
        return QStringLiteral("сумма");
    case 13:
        return QStringLiteral("признак способа расчёта");
    case 14:
        return QStringLiteral("признак предмета расчёта");
    default:
        return {};
    }
}

// Converts goods row `row`; a failure is left in read.error().
AtolCheckLine readLine(GoodsRowReader& read, ReceiptSumsGuard& sums) {
    AtolCheckLine line;
    line.code = read.text(1);
    line.name = read.text(2).trimmed();
    line.quantity = read.money(3);
    line.price = read.money(4);
    line.department = read.whole(5);
    // Fields 6 to 9 are all read as tax codes, but only field 6 picks the tax type sent; e.g. 2000
    // gives LIBFPTR_TAX_VAT20.
    const int taxCodes[] = {read.whole(6), read.whole(7), read.whole(8), read.whole(9)};
    line.taxType = atolTaxTypeForVatCode(taxCodes[0]);
    const Money discount = read.money(10);
    const Money sum = read.money(11);
    // An empty field 13 leaves paymentMethod unset, so the line carries no payment method rather
    // than 0.
    if (!read.text(13).isEmpty()) {
        line.paymentMethod = read.whole(13);
    }
    line.paymentObject = read.whole(14);
    line.discounted = !discount.isZero();

    GoodsCheckRow& row = line.stored;
    row.code = line.code.trimmed();
    row.Naim = line.name;
    row.KolVo = line.quantity;
    row.Price = line.price;
    row.Otdel = line.department;
    row.Summa_disc = discount;
    row.Summa = sum;
    // E.g. codes 1000, 0, 2000, 0 in fields 6 to 9 store Nalog 2000; all four zero leave Nalog
    // untouched here.
    for (int code : taxCodes) {
        if (code != 0) {
            row.Nalog = code; // the last one that is not 0
        }
    }
    row.barcode = read.text(9);
    // Sums are checked only when every field converted, so the error reported is the first faulty
    // field rather than an out-of-range total.
    if (read.error().isEmpty() && !sums.add(line.quantity, line.price, discount, sum)) {
        read.failLine(ReceiptSumsGuard::kOutOfRange);
    }
    return line;
}

} // namespace

// Adds each line's quantity times price through Money::multiply; the lines' field 11 sums and
// discounts play no part.
Money AtolCheck::total() const {
    Money sum;
    for (const AtolCheckLine& line : lines) {
        sum += Money::multiply(line.quantity, line.price);
    }
    return sum;
}

QString atolTaxTypeForVatCode(int code) {
    switch (code) {
    case 0:
        return QStringLiteral("LIBFPTR_TAX_VAT0");
    case 1000:
        return QStringLiteral("LIBFPTR_TAX_VAT10");
    case 2000:
        return QStringLiteral("LIBFPTR_TAX_VAT20");
    case 11000:
        return QStringLiteral("LIBFPTR_TAX_VAT110");
    case 12000:
        return QStringLiteral("LIBFPTR_TAX_VAT120");
    default:
        return {};
    }
}

QString atolTaxTypeForVatIndex(int index) {
    switch (index) {
    case 0:
    case 4:
        return QStringLiteral("LIBFPTR_TAX_NO");
    case 1:
        return QStringLiteral("LIBFPTR_TAX_VAT20");
    case 2:
        return QStringLiteral("LIBFPTR_TAX_VAT10");
    case 3:
        return QStringLiteral("LIBFPTR_TAX_VAT0");
    case 5:
        return QStringLiteral("LIBFPTR_TAX_VAT120");
    case 6:
        return QStringLiteral("LIBFPTR_TAX_VAT110");
    default:
        return {};
    }
}

AtolCheckReading readAtolCheck(const WorkTables& tables, int goodsCount, int num, int adminPassword,
                               const FormatLog& log) {
    AtolCheckReading reading;
    AtolCheck& r = reading.receipt;
    // A missing type returns at once with typeMissing set, before the cashier, payments or any
    // goods are read.
    const std::optional<int> type = readReceiptType(tables.headGrid, log);
    if (!type) {
        reading.typeMissing = true;
        return reading;
    }
    HeadCheckRow& head = r.head;
    head.NumPos = num;
    head.TypeCheck = *type;
    head.cashier = readCashierPassword(tables.headGrid, adminPassword, log);
    head.EmailTelephone = tables.headGrid.cell(4, 0).trimmed();
    head.eShop = readEShop(tables.headGrid, [&r](const QString& line) { r.eShopLine = line; });

    // Kinds 1 to 10 go both to payments and to the first ten storedSums; Sum11 to Sum16 keep their
    // default.
    const ReceiptClosing closing =
        readReceiptClosing(tables.endGrid, log, AtolCheck::kPaymentKinds);
    for (int kind = 1; kind <= AtolCheck::kPaymentKinds; ++kind) {
        r.payments[static_cast<size_t>(kind - 1)] = closing.sum(kind);
        r.storedSums[static_cast<size_t>(kind - 1)] = closing.sum(kind);
    }
    head.typeTax = fmt::parseInt(tables.endGrid.cell(kTaxSystemField, 0)).value_or(0);

    ReceiptSumsGuard sums;
    for (int row = 1; row <= goodsCount; ++row) {
        GoodsRowReader read(tables.goodsGrid, row, &fieldName);
        // A table too narrow for field 14 marks the row failed before readLine converts it.
        if (tables.goodsGrid.colCount() <= kGoodsFields) {
            read.fail(kGoodsFields, QStringLiteral("нет в строке: строка товара не в формате Атол "
                                                   "(нужно %1 полей)")
                                        .arg(kGoodsFields));
        }
        const AtolCheckLine line = readLine(read, sums);
        if (!read.error().isEmpty()) {
            reading.error = read.error();
            r.lines.clear();
            return reading;
        }
        r.lines.append(line);
    }
    return reading;
}
