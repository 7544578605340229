/*
 * Writes one sample receipt through QueueInserter inside a Transaction, asks SQLite for the
 * storage type of chosen columns in the head, goods and end tables, then loads the receipt back
 * with loadQueuedReceipt. A second test makes the goods insert fail through a trigger and checks
 * that the error carries the database's message and that the same inserter still works.
 */
#include "db/queue_tables.h"
#include "db/transaction.h"
#include "db_test_util.h"

// The rows of a receipt taken for the queue: what the sender left out is stored NULL, what it
// sent empty is stored empty, and the receipt comes back as it went in.
namespace {

using QueueRowsTest = DbTest;

// The two goods rows differ only in code; Summa_disc is given, even as an empty Money, while
// Summa, Otdel and barcode are never set.
QueuedReceipt sample() {
    QueuedReceipt r;
    r.head.NumPos = 2;
    r.head.NumDoc = QStringLiteral("Заказ-17");
    r.head.TypeCheck = 0;
    r.head.EmailTelephone = QStringLiteral(""); // sent empty
    r.head.eShop = true;
    r.head.DateCheck = QDate(2026, 12, 14);
    r.head.cashier = 5; // typeTax left out, INN never given (a null text)
    r.head.Customer = QStringLiteral("ООО «Ромашка»");
    r.head.webCheck = true;
    QueuedGoodsRow g;
    g.code = QStringLiteral("17");
    g.Naim = QStringLiteral("Чай чёрный");
    g.KolVo = Money::fromUnits(15000);
    g.Price = Money::fromUnits(899000);
    g.Nalog = 4;
    g.Summa_disc = Money();
    g.PriznakSposobaRacheta = 4;
    g.PriznakPredmetaRacheta = 1;
    r.goods = {g, g};
    r.goods[1].code = QStringLiteral("18");
    r.end.Sum[0] = Money::fromUnits(2697000);
    r.end.Summ_check = Money::fromUnits(2697000);
    return r;
}

TEST_F(QueueRowsTest, StoresLeftOutAsNullAndEmptyAsEmpty) {
    const QueuedReceipt r = sample();
    QString error;
    std::optional<qint64> nn;
    {
        QueueInserter inserter(conn());
        Transaction t(conn());
        nn = inserter.insert(r, &error);
        ASSERT_TRUE(nn) << error.toStdString();
        ASSERT_TRUE(t.commit());
    }
    // The first arg fills the column, table and key names, the second the row number; LIMIT 1 is
    // there because both goods rows share the same nn_head.
    const auto typeOf = [this, &nn](const char* table, const char* column, const char* key) {
        return scalar(QStringLiteral(R"(SELECT typeof("%1") FROM "%2" WHERE "%3" = %4 LIMIT 1)")
                          .arg(QLatin1StringView(column), QLatin1StringView(table),
                               QLatin1StringView(key))
                          .arg(*nn))
            .toString();
    };
    // An empty string is stored as text and an unset one as NULL; a given Money or number is
    // stored as an integer, as Summa_disc and Sum1 (from Sum[0]) show.
    const struct {
        const char* table;
        const char* column;
        const char* key;
        const char* type;
    } kCases[] = {
        {"HeadCheckOtloj", "EmailTelephone", "nn", "text"},
        {"HeadCheckOtloj", "INN", "nn", "null"},
        {"HeadCheckOtloj", "typeTax", "nn", "null"},
        {"HeadCheckOtloj", "cashier", "nn", "integer"},
        {"HeadCheckOtloj", "TimeCheck", "nn", "null"},
        {"HeadCheckOtloj", "DateCheck", "nn", "text"},
        {"goodsCheckOtloj", "Otdel", "nn_head", "null"},
        {"goodsCheckOtloj", "Summa_disc", "nn_head", "integer"},
        {"goodsCheckOtloj", "Summa", "nn_head", "null"},
        {"goodsCheckOtloj", "barcode", "nn_head", "null"},
        {"EndCheckOtloj", "Sum1", "nn_head", "integer"},
        {"EndCheckOtloj", "Sum2", "nn_head", "null"},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(typeOf(c.table, c.column, c.key).toStdString(), c.type)
            << c.table << "." << c.column;
    }

    // Reading back turns NULL columns into empty optionals, as typeTax, Summa and Sum[1] show, and
    // keeps the goods in insert order.
    const std::optional<QueuedReceipt> back = loadQueuedReceipt(conn(), *nn);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->head.NumDoc, r.head.NumDoc);
    EXPECT_EQ(back->head.Customer, r.head.Customer);
    EXPECT_EQ(back->head.cashier, r.head.cashier);
    EXPECT_FALSE(back->head.typeTax);
    ASSERT_EQ(back->goods.size(), 2u);
    EXPECT_EQ(back->goods[0].Naim, r.goods[0].Naim);
    EXPECT_EQ(back->goods[1].code, QStringLiteral("18"));
    EXPECT_EQ(back->goods[0].KolVo, r.goods[0].KolVo);
    EXPECT_EQ(back->goods[0].Price, r.goods[0].Price);
    EXPECT_FALSE(back->goods[0].Summa);
    EXPECT_EQ(back->end.Sum[0], r.end.Sum[0]);
    EXPECT_FALSE(back->end.Sum[1]);
}

TEST_F(QueueRowsTest, AFailedInsertSaysWhy) {
    QueueInserter inserter(conn());
    // The trigger aborts any insert into goodsCheckOtloj with its own message, which insert must
    // pass on in error.
    run(QStringLiteral(R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "goodsCheckOtloj"
                          BEGIN SELECT RAISE(ABORT, 'no goods today'); END)"));
    QString error;
    EXPECT_FALSE(inserter.insert(sample(), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("no goods today"))) << error.toStdString();
    run(QStringLiteral(R"(DROP TRIGGER "refuse")"));
    EXPECT_TRUE(inserter.insert(sample(), &error)) << "the statements are usable again";
}

} // namespace
