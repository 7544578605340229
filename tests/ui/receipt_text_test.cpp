// The receipt panes of the settings window: a stored receipt rendered line for line.

#include "db/database.h"
#include "db/pos_record.h"
#include "db/queue_tables.h"
#include "db/receipt_tables.h"
#include "support/temp_dir.h"
#include "ui/receipt_text.h"

#include <QDir>
#include <QSqlQuery>
#include <QTextBlock>
#include <QTextEdit>
#include <gtest/gtest.h>

// Lets gtest print a ReceiptTextLine in failure messages as its quoted text, prefixed with bold
// when that flag is set, so a mismatch between expected and actual receipts reads line by line.
void PrintTo(const ReceiptTextLine& line, std::ostream* os) {
    *os << (line.bold ? "bold \"" : "\"") << line.text.toStdString() << '"';
}

namespace {

using Line = ReceiptTextLine;

Money m(const char* text) {
    return Money::fromDouble(QString::fromUtf8(text).toDouble());
}

class ReceiptTextTest : public ::testing::Test {
protected:
    // Opens a fresh database in the temporary folder, then names POS 1 and sets its INN, which are
    // the values kHeader expects. findPos must find POS 1, because its result is dereferenced.
    void SetUp() override {
        QString error;
        db = Database::open(QDir(dir.path()).filePath("db.sqlite"), dir.path(), "receipt-text",
                            &error);
        ASSERT_TRUE(db) << error.toStdString();
        PosRecord pos = *findPos(sql(), 1);
        pos.Naim_Org = "ООО Ромашка";
        pos.INN = 7701234567;
        ASSERT_TRUE(savePos(sql(), pos));
    }
    QSqlDatabase sql() const { return db->connection(); }

    // One goods row with PriznakSposobaRacheta 4 and PriznakPredmetaRacheta 1; in the printed
    // rendering these rows show the bold lines Полный расчет and Товар, as goodsBlock expects.
    static GoodsCheckRow goods(const char* code, const char* name, const char* qty,
                               const char* price, const char* sum) {
        GoodsCheckRow g;
        g.code = QString::fromUtf8(code);
        g.Naim = QString::fromUtf8(name);
        g.KolVo = m(qty);
        g.Price = m(price);
        g.Summa = m(sum);
        g.PriznakSposobaRacheta = 4;
        g.PriznakPredmetaRacheta = 1;
        return g;
    }

    // Stores a receipt of the given type for POS 1, shift 5, check 12, dated 17.11.2021 at 10:15,
    // with two goods rows totalling 150,5. Customer is filled in only when a buyer INN is given. A
    // failed store is recorded as a test failure, and 0 is returned.
    qint64 store(int type, Money discount = Money(), const QString& buyerInn = {}) {
        HeadCheckRow head;
        head.NumPos = 1;
        head.TypeCheck = type;
        head.NumSession = 5;
        head.NumCheck = 12;
        head.DateCheck = QDate(2021, 11, 17);
        head.TimeCheck = QTime(10, 15, 0);
        head.SummCheck = m("150.5");
        head.INN = buyerInn;
        head.Customer = buyerInn.isEmpty() ? QString() : QStringLiteral("ИП Петров");
        EndCheckRow end;
        end.Summ_check = m("150.5");
        end.Summ_discount = discount;
        end.Sum[0] = m("150.5");
        const auto nn = storeReceipt(
            sql(), head,
            {goods("101", "Хлеб", "2", "45.5", "91"), goods("202", "Молоко", "1", "59.5", "59.5")},
            end);
        EXPECT_TRUE(nn);
        return nn.value_or(0);
    }

    TempDataDir dir;
    std::unique_ptr<Database> db;
};

// The header that every rendered receipt begins with: organisation, INN and POS number, all bold
// and padded with leading spaces, then one blank line.
const std::vector<Line> kHeader = {
    {"               ООО Ромашка", true},
    {"       ИНН: 7701234567", true},
    {"              Касса №: 1", true},
    {"", false},
};

// Lines for the two goods rows that store writes: code and name, quantity and price, then the sum.
// For printed receipts a blank line and two bold lines follow, and a 32-dash rule ends each row.
// Amounts use a comma and drop trailing zeros, so a sum of 91 reads "91".
std::vector<Line> goodsBlock(bool printed) {
    std::vector<Line> lines;
    auto add = [&](const char* first, const char* second, const char* third) {
        lines.push_back({QString::fromUtf8(first), false});
        lines.push_back({QString::fromUtf8(second), false});
        lines.push_back({QString::fromUtf8(third), false});
        if (printed) {
            lines.push_back({"", false});
            lines.push_back({"Полный расчет", true});
            lines.push_back({"Товар", true});
        }
        lines.push_back({QString(32, u'-'), false});
    };
    add("Код:101 Наименование:Хлеб", "Кол-во: 2   Цена:45,5", "Сумма: 91");
    add("Код:202 Наименование:Молоко", "Кол-во: 1   Цена:59,5", "Сумма: 59,5");
    return lines;
}

// Joins the blocks of lines in the order given.
std::vector<Line> concat(std::initializer_list<std::vector<Line>> parts) {
    std::vector<Line> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// Each case changes one thing from a plain sale. Type 1 has no type line, and type 2 reads
// Возврат. A discount of 10 adds a framed block before the total whose Сумма без скидки is 150,5 +
// 10 = 160,5. A buyer INN adds its own line before the goods.
TEST_F(ReceiptTextTest, RendersPrintedReceiptsLineForLine) {
    const std::vector<Line> numbers = {
        {"№ смены: 5   № чека: 12", false},
        {"Дата: 17.11.2021 Время:10:15:00", false},
        {"", false},
    };
    const std::vector<Line> total = {{"Итог: 150,5", true}};
    struct Case {
        const char* name;
        int type;
        Money discount;
        QString buyer;
        std::vector<Line> expected;
    } cases[] = {
        {"two-line sale",
         0,
         Money(),
         {},
         concat({kHeader, {{"Тип чека: Продажа", false}}, numbers, goodsBlock(true), total})},
        {"purchase has no type line",
         1,
         Money(),
         {},
         concat({kHeader, numbers, goodsBlock(true), total})},
        {"sales return",
         2,
         Money(),
         {},
         concat({kHeader, {{"Тип чека: Возврат", false}}, numbers, goodsBlock(true), total})},
        {"total discount",
         0,
         m("10"),
         {},
         concat({kHeader,
                 {{"Тип чека: Продажа", false}},
                 numbers,
                 goodsBlock(true),
                 {{QString(32, u'='), false},
                  {"Итого скидка: 10", false},
                  {"Сумма без скидки: 160,5", false},
                  {QString(32, u'='), false}},
                 total})},
        {"buyer", 0, Money(), QStringLiteral("500100732259"),
         concat({kHeader,
                 {{"Тип чека: Продажа", false}},
                 numbers,
                 {{"ИНН покупателя: 500100732259   Покупатель: ИП Петров", false}},
                 goodsBlock(true),
                 total})},
    };
    for (const Case& c : cases) {
        // Each case stores a fresh receipt and renders it by its own nn, so receipts left in the
        // table by earlier cases don't matter.
        const qint64 nn = store(c.type, c.discount, c.buyer);
        EXPECT_EQ(printedReceiptText(sql(), nn), c.expected) << c.name;
    }
}

// A queued receipt renders from the queue tables. Its line discount gets a line of its own after
// the sum, here with a sum of 1,5 × 200 − 10 = 290, and the total reads ЧЕК ЕЩЁ НЕ ПРОБИТ.
TEST_F(ReceiptTextTest, LineDiscountAndQueuedReceiptHeader) {
    QueuedReceipt queued;
    queued.head.NumPos = 1;
    queued.head.TypeCheck = 0;
    queued.head.DateCheck = QDate(2024, 3, 1);
    queued.head.TimeCheck = QTime(9, 5, 7);
    QueuedGoodsRow line;
    line.code = "7";
    line.Naim = "Сыр";
    line.KolVo = m("1.5");
    line.Price = m("200");
    line.Summa = m("290");
    line.Summa_disc = m("10");
    queued.goods.push_back(line);
    queued.end.Summ_check = m("290");
    QString error;
    const auto nn = insertQueuedReceipt(sql(), queued, &error);
    ASSERT_TRUE(nn) << error.toStdString();
    // The session and check numbers are set by a direct UPDATE on HeadCheckOtloj, and the header
    // must show 8 and 3 from it.
    QSqlQuery q(sql());
    ASSERT_TRUE(q.exec(
        QStringLiteral(
            R"(UPDATE "HeadCheckOtloj" SET "NumSession" = 8, "NumCheck" = 3 WHERE "nn" = %1)")
            .arg(*nn)));

    const std::vector<Line> expected = concat({
        kHeader,
        {{"Тип чека: Продажа", false},
         {"№ смены: 8   № чека: 3", false},
         {"Дата: 01.03.2024 Время:09:05:07", false},
         {"", false},
         {"Код:7 Наименование:Сыр", false},
         {"Кол-во: 1,5   Цена:200", false},
         {"Сумма: 290", false},
         {"Скидка на позицию: 10", false},
         {QString(32, u'-'), false},
         {"Итог: ЧЕК ЕЩЁ НЕ ПРОБИТ", true}},
    });
    EXPECT_EQ(queuedReceiptText(sql(), *nn), expected);
    // An nn with no queued receipt behind it gives no lines at all.
    EXPECT_TRUE(queuedReceiptText(sql(), *nn + 100).empty()) << "no such receipt";
}

// showReceiptText replaces the pane's earlier text. An empty line becomes an empty block, so the
// text is head, blank, body, with the first block bold and the third normal.
TEST_F(ReceiptTextTest, PaneShowsBoldLinesInBold) {
    QTextEdit pane;
    pane.setPlainText("earlier receipt");
    showReceiptText(&pane, {{"head", true}, {"", false}, {"body", false}});
    EXPECT_EQ(pane.toPlainText(), QStringLiteral("head\n\nbody"));
    const QTextBlock first = pane.document()->firstBlock();
    EXPECT_EQ(first.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_EQ(first.next().next().begin().fragment().charFormat().fontWeight(), QFont::Normal);
}

} // namespace
