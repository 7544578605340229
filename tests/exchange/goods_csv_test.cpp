/*
 * Drives parseGoodsCsv through a table of inputs, comparing either the parsed rows or the refusal
 * and its message with what each case expects. Accepted files are checked by row count and by the
 * name, price and barcode of the first row only, so later rows are covered only through the count.
 */
#include "common/cp1251.h"
#include "exchange/goods_csv.h"

#include <gtest/gtest.h>

namespace {

// One input and its expected outcome: the first-row fields are compared only when rows is above
// zero, and error only when rows is negative.
struct CsvCase {
    const char* name;
    QByteArray content;
    int rows;          // -1: refused
    QString error;     // the refusal, exactly
    QString firstName; // of the first row
    // Money keeps four decimals in units, so "50,5" reads as 505000 and "99.9" as 999000; in this
    // format both a comma and a point are taken as the decimal separator.
    Money firstPrice;
    QString firstBarCode;
};

TEST(GoodsCsv, ReadsWhatSpreadsheetsSaveAndRefusesTheFirstBadLine) {
    const std::vector<CsvCase> cases{
        {"semicolons with a header and decimal commas",
         "Код;Наименование;Ед.изм.;Цена;Остаток;ШК\r\n100;Хлеб;шт;50,5;10;4600000000001\r\n"
         "200;Молоко;л;80;2,5;\r\n",
         2,
         {},
         "Хлеб",
         Money::fromUnits(505000),
         "4600000000001"},
        {"commas with quotes and decimal points",
         "1,\"Чай, чёрный\",уп,99.9,1,\r\n",
         1,
         {},
         "Чай, чёрный",
         Money::fromUnits(999000),
         {}},
        {"tabs, only code and name, blank lines skipped",
         "\n7\tСоль\n\n8\tСахар\n",
         2,
         {},
         "Соль",
         Money(),
         {}},
        {"byte-order mark",
         "\xEF\xBB\xBF"
         "5;Квас;шт;30\n",
         1,
         {},
         "Квас",
         Money::fromWhole(30),
         {}},
        {"Windows-1251",
         cp1251::encode("9;Кефир;шт;45\r\n"),
         1,
         {},
         "Кефир",
         Money::fromWhole(45),
         {}},
        {"empty file", "", 0, {}, {}, Money(), {}},
        {"code not a number",
         "100;Хлеб\nabc;Молоко\n",
         -1,
         "строка 2: код товара - не целое число: \"abc\"",
         {},
         Money(),
         {}},
        {"price not a number",
         "1;Хлеб;шт;дорого\n",
         -1,
         "строка 1: цена - не число: \"дорого\"",
         {},
         Money(),
         {}},
        {"negative price",
         "1;Хлеб;шт;-5\n",
         -1,
         "строка 1: цена - не число: \"-5\"",
         {},
         Money(),
         {}},
        {"no name", "1;;шт;5\n", -1, "строка 1: нет наименования товара", {}, Money(), {}},
        {"too many fields",
         "1;Хлеб;шт;5;1;123;лишнее\n",
         -1,
         "строка 1: больше 6 полей (код, наименование, ед.изм., цена, остаток, штрихкод)",
         {},
         Money(),
         {}},
        {"unit too long",
         "1;Хлеб;килограммы!;5\n",
         -1,
         "строка 1: единица измерения длиннее 10 символов",
         {},
         Money(),
         {}},
    };
    for (const CsvCase& c : cases) {
        QString error;
        const auto rows = parseGoodsCsv(c.content, &error);
        // A refused file must give no rows and exactly the expected message, and nothing else of
        // the case is checked.
        if (c.rows < 0) {
            EXPECT_FALSE(rows) << c.name;
            EXPECT_EQ(error, c.error) << c.name;
            continue;
        }
        // ASSERT ends the whole test at the first accepted case that fails, printing the parser's
        // error to show why.
        ASSERT_TRUE(rows) << c.name << ": " << error.toStdString();
        ASSERT_EQ(int(rows->size()), c.rows) << c.name;
        if (c.rows > 0) {
            EXPECT_EQ(rows->front().Naim, c.firstName) << c.name;
            EXPECT_EQ(rows->front().Price, c.firstPrice) << c.name;
            EXPECT_EQ(rows->front().BarCode, c.firstBarCode) << c.name;
        }
    }
}

} // namespace
