/*
 * Checks queuedReceiptFrom, which turns ReceiptValues (header values, goods records as text lists,
 * and payment values) into a QueuedReceipt. It stamps the receipt with an origin and an arrival
 * time. Values are taken by position. Numbers use a decimal comma and are held as ten-thousandths.
 * On failure an error names the record, its number and the 1-based value position, followed by a
 * reason.
 */
#include "net/receipt_values.h"

#include <gtest/gtest.h>

namespace {

// The arrival time becomes the receipt's date and time; none is taken from the values.
const QDateTime kArrival(QDate(2026, 3, 7), QTime(9, 5, 3));

// Header values in order: the first goes to NumPos, then NumDoc, TypeCheck, EmailTelephone, the
// online-shop flag, cashier, typeTax, INN and Customer, as the first test maps them.
QStringList head() {
    return {"2", "17", "0", "a@b.ru", "1", "5", "0", "7700000000", "ООО Ромашка"};
}
// Goods values in order: code, name, quantity, price, Otdel, Nalog, discount, Summa, barcode, and
// two sign values.
QStringList goodsLine(const QString& quantity = "2", const QString& price = "50,5") {
    return {"100", "Хлеб", quantity, price, "1", "4", "0", "101", "", "4", "1"};
}

// Web is the default origin, so the web flag is set unless Mobile is passed.
std::optional<QueuedReceipt> convert(const ReceiptValues& values, QString* error,
                                     ReceiptOrigin origin = ReceiptOrigin::Web) {
    return queuedReceiptFrom(values, origin, kArrival, error);
}

TEST(ReceiptValues, FieldsGoWhereTheQueueKeepsThem) {
    QString error;
    const ReceiptValues values{
        head(),
        {goodsLine(), {"200", "Молоко", "1", "80", "2", "0", "10", "80", " 0104 ", "4", "1"}},
        {"171", "10"}};
    const auto r = convert(values, &error);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_EQ(r->head.NumPos, 2);
    EXPECT_EQ(r->head.NumDoc, "17");
    EXPECT_EQ(r->head.TypeCheck, 0);
    EXPECT_EQ(r->head.EmailTelephone, "a@b.ru");
    EXPECT_TRUE(r->head.eShop);
    EXPECT_EQ(r->head.cashier, 5);
    EXPECT_EQ(r->head.typeTax, 0);
    EXPECT_EQ(r->head.INN, "7700000000");
    EXPECT_EQ(r->head.Customer, "ООО Ромашка");
    EXPECT_EQ(r->head.DateCheck, kArrival.date());
    EXPECT_EQ(r->head.TimeCheck, kArrival.time());
    EXPECT_TRUE(r->head.webCheck);
    EXPECT_FALSE(r->head.mobileCheck);

    ASSERT_EQ(r->goods.size(), 2u);
    const QueuedGoodsRow& milk = r->goods[1];
    EXPECT_EQ(milk.code, "200");
    // Quantity "1" is 10000 units and price "80" is 800000.
    EXPECT_EQ(milk.KolVo.units(), 10000);
    EXPECT_EQ(milk.Price.units(), 800000);
    EXPECT_EQ(milk.Otdel, 2);
    EXPECT_EQ(milk.Nalog, 0);
    EXPECT_EQ(milk.Summa_disc, Money::fromUnits(100000));
    EXPECT_EQ(milk.Summa, Money::fromUnits(800000));
    EXPECT_EQ(milk.barcode, " 0104 "); // texts as given
    EXPECT_EQ(milk.PriznakSposobaRacheta, 4);

    // Payments fill Sum by position. Only the given ones are set, and the rest stay empty
    // optionals.
    EXPECT_EQ(r->end.Sum[0]->units(), 1710000);
    EXPECT_EQ(r->end.Sum[1]->units(), 100000);
    for (size_t k = 2; k < 16; ++k) {
        EXPECT_FALSE(r->end.Sum[k]) << "Sum" << k + 1 << " was not given";
    }
    EXPECT_EQ(r->end.Summ_check.units(), 1810000); // 2 × 50,5 + 1 × 80
    // The discount total is the sum of the goods' discounts: 0 for the bread and 10 for the milk.
    EXPECT_EQ(r->end.Summ_discount.units(), 100000);
}

// The flag is set only by the exact text "1"; no trimming is applied.
TEST(ReceiptValues, TheOnlineShopFlagIsExactlyOne) {
    const std::pair<const char*, bool> cases[] = {
        {"1", true}, {"yes", false}, {"true", false}, {"2", false}, {"", false}, {" 1", false},
    };
    for (const auto& [flag, expected] : cases) {
        QStringList h = head();
        h[4] = QString::fromUtf8(flag);
        QString error;
        const auto r = convert({h, {}, {}}, &error);
        ASSERT_TRUE(r) << flag << ": " << error.toStdString();
        EXPECT_EQ(r->head.eShop, expected) << flag;
    }
}

// Surrounding spaces are trimmed before conversion, but a decimal point is refused. The error
// names value 3, the quantity.
TEST(ReceiptValues, NumbersTakeTheDecimalComma) {
    // "1,5" (the system's format) converts; "1.5" does not.
    const std::pair<const char*, std::optional<qint64>> cases[] = {
        {"1,5", 15000},        {" 1,5 ", 15000},   {"3", 30000},
        {"1.5", std::nullopt}, {"", std::nullopt}, {"abc", std::nullopt},
    };
    for (const auto& [quantity, units] : cases) {
        QString error;
        const auto r = convert({head(), {goodsLine(QString::fromUtf8(quantity))}, {}}, &error);
        ASSERT_EQ(r.has_value(), units.has_value()) << quantity;
        if (r) {
            EXPECT_EQ(r->goods[0].KolVo.units(), *units) << quantity;
        } else {
            EXPECT_TRUE(error.startsWith("Товар 1, значение 3")) << error.toStdString();
        }
    }
}

TEST(ReceiptValues, WhatTheQueueNeedsMustBeThere) {
    struct Case {
        const char* name;
        ReceiptValues values;
        const char* error; // start of the reason
    };
    QStringList noType = head();
    noType[2] = "";
    QStringList badCashier = head();
    badCashier[5] = "abc";
    QStringList emptySign = goodsLine();
    emptySign.last() = ""; // given, but not a number
    // The limit is a signed 64-bit count of ten-thousandths (max 9223372036854775807). So
    // 922337203685477,5808 is one unit past it and is not a number. 922337203685477 × 10 overflows
    // as a product. For the total, 9223372036854770000 units plus 10000 overflows at the second
    // goods record.
    const Case cases[] = {
        {"no registrar", {{}, {}, {}}, "Заголовок, значение 1 - нет значения"},
        {"registrar not whole", {{"1,5"}, {}, {}}, "Заголовок, значение 1 - не целое число"},
        {"empty type", {noType, {}, {}}, "Заголовок, значение 3"},
        {"cashier not whole", {badCashier, {}, {}}, "Заголовок, значение 6"},
        {"goods with an empty sign",
         {head(), {goodsLine(), emptySign}, {}},
         "Товар 2, значение 11"},
        {"goods without a price",
         {head(), {goodsLine().mid(0, 3)}, {}},
         "Товар 1, значение 4 - нет значения"},
        {"payment not a number", {head(), {}, {"10", "1.5"}}, "Оплата, значение 2"},
        {"empty payment", {head(), {}, {""}}, "Оплата, значение 1"},
        // Totals beyond the currency fields (a 64-bit count of ten-thousandths).
        {"amount beyond",
         {head(), {goodsLine("922337203685477,5808")}, {}},
         "Товар 1, значение 3 - не число"},
        {"quantity × price beyond",
         {head(), {goodsLine("922337203685477", "10")}, {}},
         "Товар 1 - суммы чека вне допустимого диапазона"},
        {"total beyond",
         {head(), {goodsLine("1", "922337203685477"), goodsLine("1", "1")}, {}},
         "Товар 2 - суммы чека вне допустимого диапазона"},
    };
    for (const Case& c : cases) {
        QString error;
        EXPECT_FALSE(convert(c.values, &error)) << c.name;
        // Only the start of the error is compared, since the reason may carry more text.
        EXPECT_TRUE(error.startsWith(QString::fromUtf8(c.error)))
            << c.name << ": " << error.toStdString();
    }
}

TEST(ReceiptValues, OptionalHeaderValuesAndTextSizes) {
    QString error;
    // Only the first three header values are given. NumDoc, 40 characters long, is cut to 30, and
    // the missing values stay empty.
    const auto r = convert({{"1", QString(40, 'n'), "2"}, {}, {}}, &error);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_EQ(r->head.NumDoc.size(), 30);
    EXPECT_EQ(r->head.TypeCheck, 2);
    EXPECT_FALSE(r->head.cashier); // the administrator's
    EXPECT_FALSE(r->head.typeTax);
    EXPECT_FALSE(r->head.eShop);
    EXPECT_TRUE(r->head.INN.isEmpty());
}

// The values after the price may be left out: the fields stay empty, and the totals count
// an empty discount as none.
TEST(ReceiptValues, AGoodsRecordWithFewerValuesStoresTheRestEmpty) {
    QString error;
    // Eight values end at Summa ("101", i.e. 1010000); four end at the price.
    const QStringList eight = goodsLine().mid(0, 8);
    const QStringList four = goodsLine().mid(0, 4);
    const auto r = convert({head(), {eight, four}, {"151,5"}}, &error);
    ASSERT_TRUE(r) << error.toStdString();
    const QueuedGoodsRow& full = r->goods[0];
    EXPECT_EQ(full.Summa, Money::fromUnits(1010000));
    EXPECT_TRUE(full.barcode.isEmpty());
    EXPECT_FALSE(full.PriznakSposobaRacheta);
    EXPECT_FALSE(full.PriznakPredmetaRacheta);
    const QueuedGoodsRow& bare = r->goods[1];
    EXPECT_EQ(bare.Price, Money::fromUnits(505000));
    for (const bool empty : {!bare.Otdel, !bare.Nalog, !bare.Summa_disc, !bare.Summa,
                             !bare.PriznakSposobaRacheta, !bare.PriznakPredmetaRacheta}) {
        EXPECT_TRUE(empty);
    }
    // The total is quantity × price for each row (2 × 50,5 twice = 101), not the stored Summa. The
    // payment "151,5" is not compared with it.
    EXPECT_EQ(r->end.Summ_check, Money::fromUnits(2020000));
    EXPECT_EQ(r->end.Summ_discount, Money());
}

// Mobile receipts must give exactly sixteen payments. With one fewer, the error names value 16 of
// the payments.
TEST(ReceiptValues, AMobileReceiptGivesAllSixteenPayments) {
    QStringList payments(16, "0");
    payments[0] = "181";
    QString error;
    const auto r = convert({head(), {goodsLine()}, payments}, &error, ReceiptOrigin::Mobile);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_TRUE(r->head.mobileCheck);
    EXPECT_FALSE(r->head.webCheck);
    EXPECT_EQ(r->end.Sum[0]->units(), 1810000);
    EXPECT_EQ(r->end.Sum[15]->units(), 0);

    payments.removeLast();
    EXPECT_FALSE(convert({head(), {goodsLine()}, payments}, &error, ReceiptOrigin::Mobile));
    EXPECT_TRUE(error.startsWith("Оплата, значение 16")) << error.toStdString();
}

TEST(ReceiptValues, TotalRoundsEachProduct) {
    // 0,3333 × 0,5 = 0,16665 -> 0,1666 (ties to even), twice.
    QString error;
    const auto r =
        convert({head(), {goodsLine("0,5", "0,3333"), goodsLine("0,5", "0,3333")}, {}}, &error);
    ASSERT_TRUE(r) << error.toStdString();
    // Each product 0,16665 rounds to 1666 units, and 1666 × 2 = 3332. Rounding the sum instead
    // would give 0,3333 = 3333.
    EXPECT_EQ(r->end.Summ_check.units(), 3332);
}

} // namespace
