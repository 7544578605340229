// A receipt file "ch_*.txt" read the whole way the printing reads it before the registrar is
// touched: encoding, lines, fields, header and closing fallbacks, goods validation, totals.
#include "exchange/atol_check.h"
#include "exchange/receipt_fields.h"
#include "exchange/receipt_file.h"
#include "exchange/receipt_goods.h"
#include "fuzz_check.h"

namespace {

constexpr int kAdminPassword = 30;

// Every fallback of the header and closing fields is reported by a line of one form.
void checkFormatLine(const QString& line) {
    FUZZ_CHECK(line.startsWith(QStringLiteral("Ошибка формата чека. Не определяется ")), line);
}

// Quoting every field of a line and cutting the result again gives the fields back.
void checkQuotedRoundTrip(const QString& line) {
    const QStringList fields = splitFields(line);
    QStringList quoted;
    for (QString f : fields) {
        quoted << u'"' + f.replace(u'"', QStringLiteral("\"\"")) + u'"';
    }
    const QStringList again = splitFields(quoted.join(u'|'));
    FUZZ_CHECK(again == fields, line);
    // A line without quotes is its fields joined by the separator.
    if (!line.contains(u'"')) {
        FUZZ_CHECK(fields.join(u'|') == line, line);
    }
}

// A receipt that passed validation is stored whole: every amount and every total the receipt
// tables keep fits a currency field.
void checkStorable(const QList<ReceiptGoodsLine>& lines, const ReceiptClosing& closing) {
    FuzzInt128 exact = 0;
    FuzzInt128 registered = 0;
    FuzzInt128 discounts = 0;
    FuzzInt128 sums = 0;
    for (const ReceiptGoodsLine& line : lines) {
        const FuzzInt128 product = exactProductUnits(line.KolVo, line.Price);
        FUZZ_CHECK(fitsCurrency(product), QStringLiteral("товар %1").arg(line.row));
        registered += product;
        exact += static_cast<FuzzInt128>(line.KolVo.units()) * line.Price.units() / Money::kScale;
        discounts += line.Summa_disc.units();
        sums += line.Summa.units();
        FUZZ_CHECK(fitsCurrency(registered) && fitsCurrency(discounts) && fitsCurrency(sums),
                   QStringLiteral("итоги до товара %1").arg(line.row));
        FUZZ_CHECK(fitsCurrency(exact), QStringLiteral("итог до товара %1").arg(line.row));
    }
    FUZZ_CHECK(registeredTotal(lines).units() == static_cast<std::int64_t>(registered),
               QStringLiteral("registeredTotal"));
    FUZZ_CHECK(discountTotal(lines).units() == static_cast<std::int64_t>(discounts),
               QStringLiteral("discountTotal"));
    const Money total = receiptTotal(lines);
    // The exact total rounded once differs from the truncated products by less than one unit
    // per line.
    const FuzzInt128 gap = static_cast<FuzzInt128>(total.units()) - exact;
    FUZZ_CHECK(gap >= -static_cast<FuzzInt128>(lines.size()) - 1 &&
                   gap <= static_cast<FuzzInt128>(lines.size()) + 1,
               QStringLiteral("receiptTotal"));
    for (int type = 1; type <= ReceiptClosing::kPaymentTypes; ++type) {
        (void)closing.sum(type);
    }
}

// The same file in the ATOL layout, as a receipt for an ATOL registrar reads it.
void checkAtolLayout(const WorkTables& tables, int goodsCount, QStringList& log) {
    const AtolCheckReading reading = readAtolCheck(tables, goodsCount, 1, kAdminPassword,
                                                   [&log](const QString& line) { log << line; });
    if (reading.typeMissing) {
        return;
    }
    if (!reading.error.isEmpty()) {
        FUZZ_CHECK(reading.receipt.lines.isEmpty() &&
                       reading.error.startsWith(QStringLiteral("Ошибка формата чека. Товар ")),
                   reading.error);
        return;
    }
    FUZZ_CHECK(reading.receipt.lines.size() == goodsCount, QStringLiteral("ATOL goods count"));
    FuzzInt128 registered = 0;
    FuzzInt128 discounts = 0;
    FuzzInt128 sums = 0;
    for (const AtolCheckLine& line : reading.receipt.lines) {
        const FuzzInt128 product = exactProductUnits(line.quantity, line.price);
        FUZZ_CHECK(fitsCurrency(product), QStringLiteral("ATOL line product out of range"));
        registered += product;
        discounts += line.stored.Summa_disc.units();
        sums += line.stored.Summa.units();
        FUZZ_CHECK(fitsCurrency(registered) && fitsCurrency(discounts) && fitsCurrency(sums),
                   QStringLiteral("ATOL totals out of range"));
    }
    FUZZ_CHECK(reading.receipt.total().units() == static_cast<std::int64_t>(registered),
               QStringLiteral("ATOL total"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    bool fromCp1251 = false;
    const QStringList lines = receiptFileLines(content, &fromCp1251);
    for (const QString& line : lines) {
        FUZZ_CHECK(!line.contains(u'\r') && !line.contains(u'\n'), line);
    }
    if (!lines.isEmpty()) {
        checkQuotedRoundTrip(lines.front());
    }

    WorkTables tables;
    const int goodsCount = fillReceiptTables(lines, tables);
    FUZZ_CHECK(goodsCount >= 0 && goodsCount <= lines.size(), QString::number(goodsCount));

    QStringList log;
    const FormatLog toLog = [&log](const QString& line) { log << line; };
    readRegistrarNumber(tables.headGrid, toLog);
    const ReceiptHeader header = readReceiptHeader(tables.headGrid, kAdminPassword, toLog);
    if (!header.typeMissing) {
        const ReceiptClosing closing = readReceiptClosing(tables.endGrid, toLog);
        const ReceiptGoods goods = readReceiptGoods(tables.goodsGrid, goodsCount);
        readEShop(tables.headGrid, toLog);
        if (goods.ok()) {
            FUZZ_CHECK(goods.lines.size() == goodsCount, QString::number(goods.lines.size()));
            checkStorable(goods.lines, closing);
        } else {
            FUZZ_CHECK(goods.lines.isEmpty() &&
                           goods.error.startsWith(QStringLiteral("Ошибка формата чека. Товар ")),
                       goods.error);
        }
    }
    checkAtolLayout(tables, goodsCount, log);
    for (const QString& line : log) {
        checkFormatLine(line);
    }
    return 0;
}
