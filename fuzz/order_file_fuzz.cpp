// An order file "order_*.txt" read the whole way before it is stored in the cloud: encoding,
// lines, fields, conversion and the column sizes of the cloud tables.
#include "cloud/order_file.h"
#include "exchange/receipt_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    WorkTables tables;
    // fillReceiptTables returns the goods count; readOrderFile needs it, and read.goods must match
    // it later.
    const int goodsCount = fillReceiptTables(receiptFileLines(content), tables);
    QStringList log;
    const OrderFileContent read = readOrderFile(tables, goodsCount, QStringLiteral("123456789"),
                                                [&log](const QString& line) { log << line; });
    // Every reported line carries the order-format prefix, whether the order is accepted or
    // refused.
    for (const QString& line : log) {
        FUZZ_CHECK(line.startsWith(QStringLiteral("Ошибка формата заказа. ")), line);
    }
    // A refusal must state its reason, and that same text must appear among the logged lines.
    if (!read.order) {
        FUZZ_CHECK(!read.refusal.isEmpty(), QStringLiteral("refused without a reason"));
        FUZZ_CHECK(log.contains(read.refusal), read.refusal);
        return 0;
    }
    FUZZ_CHECK(read.refusal.isEmpty(), read.refusal);
    const CloudOrder& o = *read.order;
    FUZZ_CHECK(o.date_doc.isValid(), QStringLiteral("date"));
    // The limits are the column widths of the cloud order head; for example a num_doc of 12
    // characters fails here.
    FUZZ_CHECK(o.num_doc.size() <= 11 && o.inn_client.size() <= 12 && o.naim_client.size() <= 100 &&
                   o.naim_poluch.size() <= 100 && o.email.size() <= 100 && o.adress.size() <= 200 &&
                   o.info.size() <= 250,
               QStringLiteral("head text longer than its column"));
    FUZZ_CHECK(read.goods.size() == static_cast<size_t>(goodsCount), QStringLiteral("goods"));
    // Printed later as a receipt: its sums fit the currency fields.
    FuzzInt128 total = 0;
    FuzzInt128 discounts = 0;
    FuzzInt128 sums = 0;
    for (const CloudOrderLine& g : read.goods) {
        FUZZ_CHECK(g.code.size() <= 20 && g.naim.size() <= 200,
                   QStringLiteral("goods text longer than its column"));
        // A missing quantity or price is taken as Money(), and the product is kept at full
        // precision in 128 bits.
        const FuzzInt128 product =
            exactProductUnits(g.Kolvo.value_or(Money()), g.price.value_or(Money()));
        FUZZ_CHECK(fitsCurrency(product), QStringLiteral("line product out of range"));
        total += product;
        discounts += g.summ_discount.value_or(Money()).units();
        sums += g.summa.value_or(Money()).units();
        // The running sums are checked after each line, so a failure names the point where a total
        // first leaves the currency range.
        FUZZ_CHECK(fitsCurrency(total) && fitsCurrency(discounts) && fitsCurrency(sums),
                   QStringLiteral("order totals out of range"));
    }
    return 0;
}
