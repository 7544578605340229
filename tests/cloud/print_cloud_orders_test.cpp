/*
 * Tests for Print_cloud_orders, which takes a payable order (pay true) of the settings' account
 * from the cloud, prints it as a receipt on the emulated registrar, stores its HeadCheck,
 * goodsCheck and EndCheck rows locally and marks it done in the cloud. The fixture adds an active
 * account and opens a shift before each test. Helpers read the tape, the registrar's document
 * count and the order's flags in the cloud. A local printJournal follows each print, so that a
 * failed done mark, a failed close or a crash after the close leaves the order printed once and
 * finished on a later call. Amounts in the local tables are ten-thousandths: 150 is 1500000.
 */
#include "cloud/print_cloud_orders.h"
#include "cloud_test_support.h"
#include "common/number_format.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

using Line = CloudDb::Line;

class PrintCloudOrders : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        cloudDb.addAccount(kAccount, kAccountPassword, true);
        // Print_cloud_orders expects an open shift; without it the receipts could not be printed.
        openShift(); // as start-up leaves it: shift open, the administrator's password set
    }

    // The text printed so far on registrar 1's tape.
    QString tape() const { return shtrih_emu::tapeText(registrarsDir(), 1); }
    // Counts fiscal documents, so a difference shows how many receipts were closed.
    int documents() const { return shtrihStatus()["documentNumber"].toInt(); }
    int heads() const { return scalar(R"(SELECT COUNT(*) FROM "HeadCheck")").toInt(); }
    // An id with no row gives an empty map, so done and payable then read false.
    QVariantMap order(qint64 id) {
        const auto rows = cloudDb.rows(
            "SELECT success, pay, orderpays FROM orders_head WHERE id_order = ?", {id});
        return rows.value(0);
    }
    // Done means success set, pay cleared and orderpays still true.
    bool done(qint64 id) {
        const QVariantMap o = order(id);
        return o["success"].toBool() && !o["pay"].toBool() && o["orderpays"].toBool();
    }
    bool payable(qint64 id) { return order(id)["pay"].toBool(); }
    // Runs sql on the local database and returns each row as a map from field name to value; a
    // failed query gives an empty list.
    QList<QVariantMap> localRows(const QString& sql) const {
        QList<QVariantMap> result;
        QSqlQuery q(ctx.sql());
        q.exec(sql);
        while (q.next()) {
            QVariantMap row;
            for (int i = 0; i < q.record().count(); ++i) {
                row.insert(q.record().fieldName(i), q.value(i));
            }
            result.append(row);
        }
        return result;
    }
    std::string context() const {
        return "\n--- log ---\n" + log.lines().join('\n').toStdString() + "\n--- tape ---\n" +
               tape().toStdString();
    }

    // Two at 75 make a line sum of 150, so orders built from it pay 150 in cash or by card.
    const QList<Line> kBread{{"001", "Хлеб", "2", "75", "150"}};
};

// Three payable orders of the account print one per call, in the order they were added, and each
// leaves one local receipt and a done mark.
TEST_F(PrintCloudOrders, OneOrderPerTickEachPrintedStoredAndMarkedDone) {
    const qint64 a = cloudDb.addPayableOrder(kAccount, "A-17", 1,
                                             {{"001", "Хлеб", "2", "75.5", "151"},
                                              {"002", "Молоко", "1.5", "80", "120", "10"},
                                              {"003", "Сыр", "0.333", "300", "99.9"}},
                                             "200", "170.9", 79161234567LL, "a@example.com");
    const qint64 b =
        cloudDb.addPayableOrder(kAccount, "B-2", 1, kBread, "150", "0", {}, "b@example.com");
    const qint64 c = cloudDb.addPayableOrder(kAccount, "C-3", 1, kBread, "0", "150");
    // Orders of other accounts never count, so the log below reports 3 and not 4.
    cloudDb.addPayableOrder("999999999", "OTHER", 1, kBread, "150", "0"); // another account
    const int before = documents();

    Print_cloud_orders(ctx, cloud);
    const QString today = fmt::formatDate(QDate::currentDate());
    EXPECT_TRUE(logHas("Количество заказов для оплаты: 3 - " + today)) << context();
    EXPECT_TRUE(done(a));
    EXPECT_TRUE(payable(b) && payable(c));
    // The first call prints order a alone; b and c stay payable.
    EXPECT_EQ(documents(), before + 1);
    for (const char* line : {"Клиент: Покупатель A-17", "Количество позиций в заказе - 3",
                             "Результат чека - 0", "Мобильный чек пробит успешно"}) {
        EXPECT_TRUE(logHas(line)) << line << context();
    }
    EXPECT_TRUE(tape().contains("Код: 001")) << context(); // FormatCheck 0: the code alone
    EXPECT_FALSE(tape().contains("Хлеб")) << context();
    EXPECT_TRUE(tape().contains("Скидка на позицию: 10")) << context();

    auto headRows = localRows(R"(SELECT * FROM "HeadCheck" ORDER BY "nn")");
    ASSERT_EQ(headRows.size(), 1);
    EXPECT_EQ(headRows[0]["NumDoc"].toString(), "A-17");
    EXPECT_EQ(headRows[0]["NumPos"].toInt(), 1);
    EXPECT_EQ(headRows[0]["TypeCheck"].toInt(), 0);
    EXPECT_EQ(headRows[0]["eShop"].toInt(), 1);
    // a has both a phone and an e-mail, and the phone is stored.
    EXPECT_EQ(headRows[0]["EmailTelephone"].toString(), "79161234567"); // the phone first
    // 2 × 75,5 + 1,5 × 80 + 0,333 × 300 = 370,9
    EXPECT_EQ(headRows[0]["SummCheck"].toLongLong(), 3709000);
    // This receipt's own numbers, as the registrar gave them.
    EXPECT_EQ(headRows[0]["NumCheck"].toInt(), shtrihStatus()["receiptNumber"].toInt());
    EXPECT_EQ(headRows[0]["NumSession"].toInt(), shtrihStatus()["shiftNumber"].toInt());
    EXPECT_EQ(headRows[0]["DateCheck"].toString(), fmt::storageDate(QDate::currentDate()));
    const auto goods = localRows(R"(SELECT * FROM "goodsCheck" ORDER BY "nn")");
    ASSERT_EQ(goods.size(), 3);
    EXPECT_EQ(goods[1]["code"].toString(), "002");
    EXPECT_EQ(goods[1]["Naim"].toString(), "Молоко");
    // 1.5 × 10000 = 15000, 80 × 10000 = 800000, a discount of 10 gives 100000 and a line sum of
    // 120 gives 1200000.
    EXPECT_EQ(goods[1]["KolVo"].toLongLong(), 15000);
    EXPECT_EQ(goods[1]["Price"].toLongLong(), 800000);
    EXPECT_EQ(goods[1]["Otdel"].toInt(), 1);
    EXPECT_EQ(goods[1]["Summa_disc"].toLongLong(), 100000);
    EXPECT_EQ(goods[1]["Summa"].toLongLong(), 1200000);
    EXPECT_EQ(goods[1]["nn_head"], headRows[0]["nn"]);
    const auto end = localRows(R"(SELECT * FROM "EndCheck")");
    ASSERT_EQ(end.size(), 1);
    // Sum1 is the cash sum 200 and Sum4 the card sum 170.9; together they make the receipt's
    // 370.9.
    EXPECT_EQ(end[0]["Sum1"].toLongLong(), 2000000);
    EXPECT_EQ(end[0]["Sum4"].toLongLong(), 1709000);
    EXPECT_EQ(end[0]["Summ_check"].toLongLong(), 3709000);
    EXPECT_EQ(end[0]["Summ_discount"].toLongLong(), 100000);

    // Each later call prints the next order, b and then c.
    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(logHas("Количество заказов для оплаты: 2 - " + today));
    EXPECT_TRUE(done(b));
    EXPECT_TRUE(payable(c));
    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(done(c));
    EXPECT_EQ(documents(), before + 3);
    EXPECT_EQ(heads(), 3);
    headRows = localRows(R"(SELECT * FROM "HeadCheck" ORDER BY "nn")");
    EXPECT_EQ(headRows[1]["EmailTelephone"].toString(), "b@example.com"); // no phone: the e-mail
    EXPECT_NE(headRows[1]["NumCheck"], headRows[0]["NumCheck"]);

    // Nothing left: the next call prints nothing and says nothing.
    const int lines = log.lineCount();
    // With no payable order left a call writes no log line and prints nothing.
    Print_cloud_orders(ctx, cloud);
    EXPECT_EQ(log.lineCount(), lines);
    EXPECT_EQ(documents(), before + 3);
    // Every journal entry has reached 'archived'.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "printJournal" WHERE "state" <> 'archived')").toInt(),
              0); // entries ended
}

TEST_F(PrintCloudOrders, ReturnOrderAndTheNamesAFormattedReceiptCarries) {
    // FormatCheck 1 prints names on the tape and width_check 48 is set, so no width warning is
    // logged.
    updatePos([](PosRecord& p) {
        p.FormatCheck = 1;
        p.width_check = 48;
    });
    const QString longName = "Сок яблочный осветлённый, пакет 1 литр, упаковка из шести";
    const qint64 id =
        cloudDb.addPayableOrder(kAccount, "R-1", 1, {{"77", longName, "1", "90", "90"}}, "0", "90",
                                {}, {}, /*isReturn=*/true);
    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(done(id)) << context();
    EXPECT_TRUE(tape().contains("ВОЗВРАТ ПРИХОДА")) << context();
    // The name follows the code cut to 20 characters; its 21st character never reaches the tape.
    EXPECT_TRUE(tape().contains("Код: 77; " + longName.left(20))) << context();
    EXPECT_FALSE(tape().contains(longName.left(21))) << context();
    EXPECT_FALSE(logHas("Не указана ширина чековой ленты для текущей кассы."));
    // A return order prints as "ВОЗВРАТ ПРИХОДА" and stores TypeCheck 2.
    EXPECT_EQ(scalar(R"(SELECT "TypeCheck" FROM "HeadCheck")").toInt(), 2);
}

// The registrar refuses an order (both payment sums 0): the receipt is cancelled, the order
// stays payable, and it no longer holds back the order after it.
TEST_F(PrintCloudOrders, ARefusedOrderIsCancelledAndWaitsBehindTheOthers) {
    // Both payment sums are 0, so the registrar refuses this order; it was added first and is
    // tried first.
    const qint64 unpaid = cloudDb.addPayableOrder(kAccount, "Z-0", 1, kBread, "0", "0");
    const qint64 paid = cloudDb.addPayableOrder(kAccount, "P-1", 1, kBread, "150", "0");
    const int before = documents();

    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(payable(unpaid));
    EXPECT_EQ(log.lines().filter("Ошибка пробития чека - ").size(), 1) << context();
    EXPECT_NE(shtrihStatus()["mode"].toInt(), 8) << context(); // no document left open
    // A refused receipt stores no local rows.
    EXPECT_EQ(heads(), 0);

    // The next call prints the paid order, so the refused one no longer blocks the queue.
    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(done(paid)) << context();
    EXPECT_EQ(tape().count("Код: 001"), 2) << context(); // the cancelled one and the printed one
    const auto head = localRows(R"(SELECT "NumDoc" FROM "HeadCheck")");
    ASSERT_EQ(head.size(), 1);
    EXPECT_EQ(head[0]["NumDoc"].toString(), "P-1");

    // A third call comes back to the refused order, which fails the same way and stays payable.
    Print_cloud_orders(ctx, cloud); // tried again, refused again
    EXPECT_TRUE(payable(unpaid));
    EXPECT_EQ(log.lines().filter("Ошибка пробития чека - ").size(), 2);
    EXPECT_EQ(tape().count("Код: 001"), 3); // two cancelled receipts, one printed
    // Only the paid order's receipt counts as a document.
    EXPECT_EQ(documents() - before, 1);
}

TEST_F(PrintCloudOrders, OrdersThatCannotBePrintedStayPayable) {
    struct Case {
        const char* name;
        std::function<qint64()> add;
        const char* line;
    };
    // The id_order values 2, 3 and 4 in the expected lines follow the order in which the cases add
    // their orders.
    const Case cases[] = {
        {"no such logical device",
         [&] { return cloudDb.addPayableOrder(kAccount, "X-7", 7, kBread, "150", "0"); },
         "Ошибка. Не получилось установить связь с кассой. Логический номер №7"},
        {"no goods", [&] { return cloudDb.addPayableOrder(kAccount, "X-0", 1, {}, "0", "0"); },
         "Ошибка. Заказ № X-0 (id_order 2): в заказе нет товаров. Чек не пробит."},
        {"quantity missing",
         [&] {
             const qint64 id = cloudDb.addPayableOrder(kAccount, "X-Q", 1, kBread, "150", "0");
             cloudDb.exec("UPDATE orders_tovar SET kolvo = NULL WHERE id_orders = ?", {id});
             return id;
         },
         "Ошибка. Заказ № X-Q (id_order 3): у товара 1 (001) не указаны количество или цена. "
         "Чек не пробит."},
        {"sums beyond the currency range",
         [&] {
             const qint64 id = cloudDb.addPayableOrder(kAccount, "X-S", 1, kBread, "150", "0");
             cloudDb.exec("UPDATE orders_tovar SET kolvo = 1000000, price = 99999999999999 "
                          "WHERE id_orders = ?",
                          {id});
             return id;
         },
         "Ошибка. Заказ № X-S (id_order 4): у товара 1 (001) суммы заказа вне допустимого "
         "диапазона. Чек не пробит."},
    };
    const int before = documents();
    for (const Case& c : cases) {
        const qint64 id = c.add();
        // Resets the service's order turns, so each case's order is taken first.
        cloud.turns = CloudOrderTurns(); // each case's order comes first
        // Only the case's own order stays payable, so a call cannot reach an order of an earlier
        // case.
        cloudDb.exec("UPDATE orders_head SET pay = (id_order = ?)", {id});
        Print_cloud_orders(ctx, cloud);
        EXPECT_TRUE(logHas(c.line)) << c.name << context();
        EXPECT_TRUE(payable(id)) << c.name;
        // Every case fails before a receipt is closed, so the document count never moves.
        EXPECT_EQ(documents(), before) << c.name;
    }
    EXPECT_EQ(heads(), 0);
}

TEST_F(PrintCloudOrders, NothingHappensForAnInactiveAccountOrAStoppedCloud) {
    const qint64 id = cloudDb.addPayableOrder(kAccount, "A-1", 1, kBread, "150", "0");
    // With the account inactive a call prints nothing.
    cloudDb.exec("UPDATE users SET active = false");
    Print_cloud_orders(ctx, cloud);
    cloudDb.exec("UPDATE users SET active = true");
    qputenv("TAMBLO_CHECK_CLOUD_PORT", "1");
    // Closing the connection makes the next call reconnect, and port 1 makes that connection fail.
    cloud.connection.close();
    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(payable(id));
    EXPECT_EQ(heads(), 0);
    // Neither call gets as far as counting payable orders.
    EXPECT_TRUE(log.lines().filter("Количество заказов").isEmpty()) << context();
}

// The cloud refuses the done mark after the receipt closed (here a trigger does it; the
// end-to-end test stops the server): the receipt is stored once, and the next tick only marks
// the order done, never printing it again.
TEST_F(PrintCloudOrders, AnOrderWhoseDoneMarkFailedIsNeverPrintedAgain) {
    const qint64 id = cloudDb.addPayableOrder(kAccount, "A-1", 1, kBread, "150", "0");
    // The trigger raises on every update of orders_head, so the done mark fails after the receipt
    // has closed.
    cloudDb.exec("CREATE FUNCTION refuse_done() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$ BEGIN RAISE EXCEPTION 'облако недоступно'; END $$");
    cloudDb.exec("CREATE TRIGGER refuse_done BEFORE UPDATE ON orders_head "
                 "FOR EACH ROW EXECUTE FUNCTION refuse_done()");
    const int before = documents();

    // Two calls still give one document and one head row: the second call finds the journal entry
    // and does not print again.
    Print_cloud_orders(ctx, cloud);
    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(payable(id));
    EXPECT_EQ(documents(), before + 1) << context();
    EXPECT_EQ(heads(), 1);
    EXPECT_EQ(log.lines().filter("Не удалось отметить выполненным в облаке - ").size(), 2);

    cloudDb.exec("DROP TRIGGER refuse_done ON orders_head");
    cloudDb.exec("DROP FUNCTION refuse_done()");
    // With the trigger gone, the call only marks the order done and logs the receipt number it
    // already has.
    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(done(id)) << context();
    EXPECT_TRUE(logHas("Заказ № A-1 (id_order 1) уже пробит (№ чека - " +
                       QString::number(shtrihStatus()["receiptNumber"].toInt()) +
                       "), повторно не печатаем"))
        << context();
    EXPECT_EQ(documents(), before + 1);
    EXPECT_EQ(tape().count("Код: 001"), 1);
    EXPECT_EQ(heads(), 1);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "printJournal" WHERE "state" <> 'archived')").toInt(),
              0);
}

} // namespace

namespace {

// A close that reports a failure proves nothing: the fiscal storage tells whether the receipt
// was signed. Signed: printed once, stored and marked done. Not signed: cancelled, payable.
TEST_F(PrintCloudOrders, AFailedCloseIsSettledByTheFiscalStorage) {
    // Each case sets one fault in the emulator before the close; signedReceipt says whether the
    // fiscal storage holds the receipt afterwards.
    struct Case {
        const char* key; // the emulator's fault
        const char* value;
        bool signedReceipt;
    };
    const Case cases[] = {
        {"fail-after", "CloseCheckEx", true},  // signed, then the link failed
        {"raise-after", "CloseCheckEx", true}, // signed, then the driver raised
        {"next-close-result", "107", false},   // refused: no paper
    };
    for (const Case& c : cases) {
        const qint64 id = cloudDb.addPayableOrder(kAccount, "F", 1, kBread, "150", "0");
        // Each case starts its order first, as in the test above.
        cloud.turns = CloudOrderTurns();
        cloudDb.exec("UPDATE orders_head SET pay = (id_order = ?)", {id});
        const int before = documents();
        setShtrih(c.key, c.value);
        Print_cloud_orders(ctx, cloud);
        EXPECT_EQ(documents(), before + (c.signedReceipt ? 1 : 0)) << c.key << context();
        EXPECT_EQ(done(id), c.signedReceipt) << c.key << context();
        EXPECT_EQ(payable(id), !c.signedReceipt) << c.key;
        EXPECT_NE(shtrihStatus()["mode"].toInt(), 8) << c.key; // nothing left open
        EXPECT_EQ(
            scalar(R"(SELECT COUNT(*) FROM "printJournal" WHERE "state" <> 'archived')").toInt(), 0)
            << c.key;
    }
    // Only the two signed receipts are stored.
    EXPECT_EQ(heads(), 2);
}

// The process died after the close, before the rows were stored: the entry is left open. The
// next tick asks the fiscal storage, finds the receipt, stores it from the journal and marks
// the order done, without printing it again.
TEST_F(PrintCloudOrders, AReceiptSignedBeforeACrashIsFinishedNotPrintedAgain) {
    // The order has a phone, so EmailTelephone is among the fields that the journal must restore.
    const qint64 id =
        cloudDb.addPayableOrder(kAccount, "A-1", 1, kBread, "150", "0", 79001112233LL);
    // The cloud holds the done mark back, so the entry stays live with what it recorded.
    cloudDb.exec("CREATE FUNCTION refuse_done() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$ BEGIN RAISE EXCEPTION 'облако недоступно'; END $$");
    cloudDb.exec("CREATE TRIGGER refuse_done BEFORE UPDATE ON orders_head "
                 "FOR EACH ROW EXECUTE FUNCTION refuse_done()");
    // The first call prints and stores the receipt, but the refused done mark leaves its journal
    // entry open.
    Print_cloud_orders(ctx, cloud);
    const int documentsAfter = documents();
    const QVariantMap head = localRows(R"(SELECT * FROM "HeadCheck")").value(0);
    ASSERT_FALSE(head.isEmpty()) << context();
    // What the process leaves when it dies between the close and the stored rows.
    QSqlQuery q(ctx.sql());
    // The local rows are removed and the entry is set back to 'printing' with no head row and no
    // document number, as after a crash between the close and the stored rows.
    ASSERT_TRUE(q.exec(R"(DELETE FROM "HeadCheck")"));
    ASSERT_TRUE(q.exec(R"(DELETE FROM "goodsCheck")"));
    ASSERT_TRUE(q.exec(R"(DELETE FROM "EndCheck")"));
    ASSERT_TRUE(q.exec(R"(UPDATE "printJournal" SET "state" = 'printing', "nn_head" = NULL,
                          "documentNumber" = 0)"));
    cloudDb.exec("DROP TRIGGER refuse_done ON orders_head");
    cloudDb.exec("DROP FUNCTION refuse_done()");

    // This call finds the receipt in the fiscal storage, rebuilds the rows from the journal and
    // marks the order done, without closing another document.
    Print_cloud_orders(ctx, cloud);
    EXPECT_TRUE(done(id)) << context();
    EXPECT_EQ(documents(), documentsAfter);
    EXPECT_EQ(tape().count("Код: 001"), 1);
    const auto heads = localRows(R"(SELECT * FROM "HeadCheck")");
    ASSERT_EQ(heads.size(), 1);
    // Each restored head field equals the field the first call stored.
    for (const char* field : {"NumDoc", "NumCheck", "NumSession", "EmailTelephone", "SummCheck",
                              "TypeCheck", "eShop", "NumPos", "DateCheck"}) {
        EXPECT_EQ(heads[0][field], head[field]) << field;
    }
    EXPECT_EQ(localRows(R"(SELECT * FROM "goodsCheck")").size(), 1);
    // Sum1 is the cash sum 150 in ten-thousandths.
    EXPECT_EQ(localRows(R"(SELECT "Sum1" FROM "EndCheck")").value(0)["Sum1"].toLongLong(), 1500000);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "printJournal" WHERE "state" <> 'archived')").toInt(),
              0);
}

} // namespace
