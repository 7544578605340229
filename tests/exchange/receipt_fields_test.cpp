/*
 * Checks the readers that turn a header or closing line, loaded into row 0 of a WorkGrid, into
 * typed values plus a log of format complaints. Each reader takes a FormatLog callback, and the
 * collected lines are compared exactly, which fixes both which fallbacks are logged and their
 * order. Header fields that fail to parse fall back to zero, to the administrator cashier passed
 * in, or to true for the online-shop flag. Closing amounts fall back to zero and are logged by
 * payment type number.
 */
#include "exchange/receipt_fields.h"

#include "exchange/receipt_file.h"

#include <gtest/gtest.h>

namespace {

// Fallback cashier handed to readReceiptHeader; a case expects it whenever field 6 is empty or not
// a whole number.
constexpr int kAdmin = 30;

const char* const kNoNumber = "Ошибка формата чека. Не определяется номер кассы";
const char* const kNoType = "Ошибка формата чека. Не определяется тип чека";
const char* const kNoEShop =
    "Ошибка формата чека. Не определяется \"Режим интернет магазина\" - не критично.";
const char* const kNoCashier =
    "Ошибка формата чека. Не определяется пароль кассира - чек будет пробит от администратора";
const char* const kNoTax = "Ошибка формата чека. Не определяется СНО";
const char* const kNoDiscount = "Ошибка формата чека. Не определяется скидка на чек";

// The grid row 0 as the file line would leave it.
WorkGrid gridOf(const char* line) {
    WorkGrid grid;
    // Field 0 is the tag itself, so the field numbers in the cases count from the tag at zero.
    grid.putLine(0, splitFields(QString::fromUtf8(line)));
    return grid;
}

struct Logged {
    QStringList lines;
    // The callback captures this, so a Logged must outlive every reader it is handed to; each case
    // makes a fresh one so that its list starts empty.
    FormatLog sink() {
        return [this](const QString& line) { lines.append(line); };
    }
};

QStringList list(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items) {
        result.append(QString::fromUtf8(item));
    }
    return result;
}

QString paymentLine(int type) {
    return QStringLiteral("Ошибка формата чека. Не определяется оплата видом ") +
           QString::number(type);
}

} // namespace

TEST(ReceiptHeader, FieldsThreeSixSevenWithTheirFallbacks) {
    struct Case {
        const char* line;
        bool typeMissing;
        int type;
        int cashier;
        bool cashierGiven;
        int tax;
        QStringList log;
    };
    // Traced examples: "x" as the type logs kNoType but reading goes on, with type 0 and
    // typeMissing false. An empty cashier gives kAdmin silently, while "кассир" gives kAdmin and
    // logs. An empty, absent or wordy tax gives 0 and logs.
    const Case cases[] = {
        {"head|1|d|0|m|1|5|2", false, 0, 5, true, 2, {}},
        {"head|1|d|3|m|1|5|2", false, 3, 5, true, 2, {}},
        // An empty type stops the reading: nothing after it is read or logged.
        {"head|1|d||m|1|x|x", true, 0, 0, false, 0, list({kNoType})},
        {"head|1|d", true, 0, 0, false, 0, list({kNoType})},
        {"head|1|d|x|m|1|5|2", false, 0, 5, true, 2, list({kNoType})},
        {"head|1|d|2|m|1||2", false, 2, kAdmin, false, 2, {}},
        {"head|1|d|2|m|1|кассир|2", false, 2, kAdmin, false, 2, list({kNoCashier})},
        {"head|1|d|2|m|1|5|", false, 2, 5, true, 0, list({kNoTax})},
        {"head|1|d|2|m|1|5", false, 2, 5, true, 0, list({kNoTax})},
        {"head|1|d|2|m|1|5|УСН", false, 2, 5, true, 0, list({kNoTax})},
        {"head|1|d|y|m|1|z|w", false, 0, kAdmin, false, 0, list({kNoType, kNoCashier, kNoTax})},
    };
    for (const Case& c : cases) {
        Logged logged;
        const ReceiptHeader h = readReceiptHeader(gridOf(c.line), kAdmin, logged.sink());
        EXPECT_EQ(h.typeMissing, c.typeMissing) << c.line;
        EXPECT_EQ(h.TypeCheck, c.type) << c.line;
        EXPECT_EQ(h.cashier, c.cashier) << c.line;
        EXPECT_EQ(h.cashierGiven, c.cashierGiven) << c.line;
        EXPECT_EQ(h.typeTax, c.tax) << c.line;
        EXPECT_EQ(logged.lines, c.log) << c.line;
    }
}

TEST(ReceiptHeader, TextsTrimmedAndAsWritten) {
    Logged logged;
    const ReceiptHeader h = readReceiptHeader(
        gridOf("head|1| Д-7 |0| a@b.ru |1|5|0| 7701 | ООО Ромашка "), kAdmin, logged.sink());
    EXPECT_EQ(h.NumDoc, QStringLiteral("Д-7"));
    EXPECT_EQ(h.EmailTelephone, QStringLiteral("a@b.ru"));
    EXPECT_EQ(h.INN, QStringLiteral("7701"));
    EXPECT_EQ(h.INNAsWritten, QStringLiteral(" 7701 "));
    EXPECT_EQ(h.Customer, QStringLiteral("ООО Ромашка"));
    EXPECT_EQ(h.CustomerAsWritten, QStringLiteral(" ООО Ромашка "));
    EXPECT_TRUE(logged.lines.isEmpty());
}

TEST(ReceiptHeader, RegistrarNumberAndEShop) {
    struct Case {
        const char* line;
        int number;
        bool eShop;
        QStringList log; // registrar number first, then the online-shop flag
    };
    // Field 5 reads as true for 1 and for empty or unparsable text, where the last two are logged,
    // and as false for 0 and 2. A missing or non-numeric field 1 gives 0.
    const Case cases[] = {
        {"head|3|d|0|m|1", 3, true, {}},
        {"head|3|d|0|m|0", 3, false, {}},
        {"head|3|d|0|m|2", 3, false, {}},
        {"head|3|d|0|m|", 3, true, list({kNoEShop})},
        {"head|3|d|0|m|да", 3, true, list({kNoEShop})},
        {"head||d|0|m|1", 0, true, list({kNoNumber})},
        {"head|№3", 0, true, list({kNoNumber, kNoEShop})},
    };
    for (const Case& c : cases) {
        Logged logged;
        const WorkGrid grid = gridOf(c.line);
        // Both readers append to the same Logged, so the expected list follows this call order:
        // registrar number first, then the flag.
        EXPECT_EQ(readRegistrarNumber(grid, logged.sink()), c.number) << c.line;
        EXPECT_EQ(readEShop(grid, logged.sink()), c.eShop) << c.line;
        EXPECT_EQ(logged.lines, c.log) << c.line;
    }
}

TEST(ReceiptClosing, AllSeventeenFields) {
    Logged logged;
    // Field 1 is the discount and fields 2 to 17 are the sums of payment types 1 to 16, so "3,5"
    // in field 17 lands in sum(16) as 35000 units.
    const ReceiptClosing closing =
        readReceiptClosing(gridOf("end|10|12,50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|3,5"), logged.sink());
    EXPECT_TRUE(logged.lines.isEmpty()) << logged.lines.join(u'\n').toStdString();
    EXPECT_EQ(closing.discount, Money::fromWhole(10));
    EXPECT_EQ(closing.sum(1), Money::fromUnits(125000));
    EXPECT_EQ(closing.sum(2), Money());
    EXPECT_EQ(closing.sum(16), Money::fromUnits(35000));
}

TEST(ReceiptClosing, EveryMissingOrBadAmountLogsItsTypeNumber) {
    Logged logged;
    // Traced: "скидка" logs the discount, the empty field 3 logs type 2, "12.50" logs type 3, and
    // types 5 to 16 are absent, which gives fifteen lines.
    const ReceiptClosing closing =
        readReceiptClosing(gridOf("end|скидка|100||12.50|7"), logged.sink());
    QStringList expected{QString::fromUtf8(kNoDiscount), paymentLine(2), paymentLine(3)};
    for (int type = 5; type <= 16; ++type) {
        expected.append(paymentLine(type));
    }
    EXPECT_EQ(logged.lines, expected);
    EXPECT_EQ(closing.discount, Money());
    EXPECT_EQ(closing.sum(1), Money::fromWhole(100));
    EXPECT_EQ(closing.sum(3), Money()) << "a decimal point is not the system's separator";
    EXPECT_EQ(closing.sum(4), Money::fromWhole(7));
    EXPECT_EQ(closing.sum(5), Money());
}

TEST(ReceiptClosing, AmountsKeptToFourDecimals) {
    struct Case {
        const char* text;
        std::int64_t units;
    };
    // Ties round to even at the fourth decimal: 1234.5 units give 1234 and 1235.5 give 1236.
    // "0,123451" is 1234.51 units, just past the tie, so it rounds up to 1235.
    const Case cases[] = {
        {"12,50", 125000},  {"0,12345", 1234}, {"0,12355", 1236},
        {"0,123451", 1235}, {"-1,5", -15000},  {"7", 70000},
    };
    for (const Case& c : cases) {
        Logged logged;
        const QString line = QStringLiteral("end|0|") + QString::fromUtf8(c.text);
        const ReceiptClosing closing =
            readReceiptClosing(gridOf(line.toUtf8().constData()), logged.sink());
        EXPECT_EQ(closing.sum(1).units(), c.units) << c.text;
        // Only type 1 is present, so types 2 to 16 are each logged: 15 lines whatever the amount.
        EXPECT_EQ(logged.lines.size(), 15) << c.text;
    }
}
