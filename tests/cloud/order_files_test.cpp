/*
 * Tests for Run_order_files, which reads order files dropped in the input folder, stores each as
 * one orders_head row with its orders_tovar rows in the cloud database, writes an answer file in
 * out/ and moves the order file to archive/. The fixture helpers write files into inDir(), read
 * files under the data folder and count cloud rows through cloudDb. The tests cover field mapping,
 * fallbacks for loose fields, files that are rejected whole, a cloud refusal in mid-insert, the
 * local orderFileJournal that keeps an order from being stored twice, an unreachable cloud, and
 * the folder scan that hands order files on only while cloud exchange is on.
 */
#include "cloud/order_files.h"
#include "cloud_test_support.h"
#include "common/cp1251.h"
#include "exchange/folder_scan.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>

namespace {

// A well-formed order: a head line with thirteen pipe-separated fields after "head", then goods
// lines of seven fields each, all CRLF-ended. Decimals use a comma ("225,5", "1,5", "50,333"),
// which the first test expects back as four-place numerics such as "225.5000".
const char* const kOrder =
    "head|1|A-17|25.12.2021|7701234567|Иванов Иван|Петров Пётр|79161234567|"
    "ivanov@example.com|ул. Ленина, 1|79031112233|225,5|1|позвонить заранее\r\n"
    "goods|001|Хлеб|2|75|1|0|150\r\n"
    "goods|002|Молоко|1,5|50,333|2|2,5|75,5\r\n";

class OrderFiles : public CloudTest {
protected:
    // An ASSERT in a void helper returns only from the helper, so a failed open leaves the file
    // unwritten and the test goes on to fail on its own checks.
    void drop(const QString& name, const QByteArray& content) {
        QFile f(QDir(inDir()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    // A missing file reads as "<missing>" rather than as an empty array, so a comparison with an
    // expected answer fails with a readable value.
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // The expected answer file is the result code on one line and the message on the next, encoded
    // by cp1251::encodeLines.
    static QByteArray answer(int code, const QString& message) {
        return cp1251::encodeLines({QString::number(code), message});
    }
    bool inInput(const QString& name) const { return QFile::exists(QDir(inDir()).filePath(name)); }
    int orders() { return cloudDb.scalar("SELECT count(*) FROM orders_head").toInt(); }
    int goodsRows() { return cloudDb.scalar("SELECT count(*) FROM orders_tovar").toInt(); }
    void run(const QStringList& names) { Run_order_files(ctx, cloud, names); }
    // Appended to failure messages so that a failing check shows the whole log.
    std::string context() const { return "\n" + log.lines().join('\n').toStdString(); }
};

// Every head field lands in its column, goods keep the head's id_order, the answer is 0 with the
// success message, and the file moves from in/ to archive/.
TEST_F(OrderFiles, AnOrderFileIsStoredWholeAnsweredAndArchived) {
    drop("order_1.txt", kOrder);
    run({"order_1.txt"});

    const auto heads = cloudDb.rows("SELECT * FROM orders_head");
    ASSERT_EQ(heads.size(), 1) << context();
    const QVariantMap& h = heads[0];
    EXPECT_EQ(h["num_dog"].toString(), kAccount);
    EXPECT_EQ(h["num_pos"].toInt(), 1);
    EXPECT_EQ(h["num_doc"].toString(), "A-17");
    EXPECT_EQ(h["date_doc"].toDate(), QDate(2021, 12, 25));
    EXPECT_EQ(h["inn_client"].toString(), "7701234567");
    EXPECT_EQ(h["naim_client"].toString(), "Иванов Иван");
    EXPECT_EQ(h["naim_poluch"].toString(), "Петров Пётр");
    EXPECT_EQ(h["num_phone"].toLongLong(), 79161234567LL);
    EXPECT_EQ(h["email"].toString(), "ivanov@example.com");
    EXPECT_EQ(h["adress"].toString(), "ул. Ленина, 1");
    EXPECT_EQ(h["courier_num_phone"].toLongLong(), 79031112233LL);
    // "225,5" is read with the comma as decimal separator and comes back from the numeric column
    // with four places.
    EXPECT_EQ(h["summa"].toString(), "225.5000");
    EXPECT_TRUE(h["orderpays"].toBool());
    EXPECT_EQ(h["info"].toString(), "позвонить заранее");
    EXPECT_FALSE(h["success"].toBool());
    EXPECT_FALSE(h["cancelorder"].toBool());
    EXPECT_FALSE(h["return"].toBool());
    EXPECT_EQ(h["courier_id"].toInt(), 0);
    // pay and summa_nal are not in the file, so they keep the column defaults.
    EXPECT_FALSE(h["pay"].toBool()); // the database's defaults
    EXPECT_EQ(h["summa_nal"].toString(), "0.0000");

    const auto goods = cloudDb.rows("SELECT * FROM orders_tovar ORDER BY id");
    ASSERT_EQ(goods.size(), 2);
    for (const QVariantMap& g : goods) {
        EXPECT_EQ(g["id_orders"].toLongLong(), h["id_order"].toLongLong());
    }
    EXPECT_EQ(goods[1]["code"].toString(), "002");
    EXPECT_EQ(goods[1]["naim"].toString(), "Молоко");
    EXPECT_EQ(goods[1]["kolvo"].toString(), "1.5000");
    EXPECT_EQ(goods[1]["price"].toString(), "50.3330");
    EXPECT_EQ(goods[1]["nalog"].toInt(), 2);
    EXPECT_EQ(goods[1]["summ_discount"].toString(), "2.5000");
    EXPECT_EQ(goods[1]["summa"].toString(), "75.5000");

    EXPECT_EQ(read("out/order_1.log"), answer(0, "Заказ успешно сохранён в облаке"));
    EXPECT_FALSE(inInput("order_1.txt"));
    EXPECT_TRUE(QFile::exists(path("archive/order_1.txt")));
    for (const QString& line : {QString("Считываем данные из файла - order_1.txt"),
                                QString("Заказ успешно сохранён в облаке"),
                                "Переносим в архив файл заказа - " +
                                    QDir::toNativeSeparators(path("archive/order_1.txt"))}) {
        EXPECT_TRUE(logHas(line)) << line.toStdString() << context();
    }
    // An order that was stored and archived leaves no journal row behind.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "orderFileJournal")").toInt(), 0); // entry ended
}

// Fields that are given loosely: empty numbers store no value, a registrar that is no number
// stores 0 and a date in another form the zero date, each with its line.
TEST_F(OrderFiles, LooseFieldsAndTheirFallbacks) {
    // "x" as the registrar gives num_pos 0, " 2021-12-25" is not dd.mm.yyyy and gives the zero
    // date 1899-12-30, and the empty phone and sum fields give NULL.
    drop("order_2.txt", "head|x|B 2 | 2021-12-25||Клиент||||ул. 2|||0|\r\n");
    // An empty tax field stores NULL in nalog, as the check after it shows.
    drop("order_3.txt", "head|2|B-3|01.02.2022||Клиент||||||||\r\ngoods|9|Вода|1|30||0|30\r\n");
    run({"order_2.txt", "order_3.txt"});
    const auto heads = cloudDb.rows("SELECT * FROM orders_head ORDER BY id_order");
    ASSERT_EQ(heads.size(), 2) << context();
    EXPECT_EQ(heads[0]["num_pos"].toInt(), 0);
    EXPECT_TRUE(logHas("Ошибка формата заказа. Не определяется номер кассы"));
    EXPECT_EQ(heads[0]["date_doc"].toDate(), QDate(1899, 12, 30));
    EXPECT_TRUE(logHas("Ошибка формата заказа. Не определяется дата документа"));
    EXPECT_EQ(heads[0]["num_doc"].toString(), "B 2"); // as written (the column drops the blank)
    EXPECT_TRUE(heads[0]["num_phone"].isNull());
    EXPECT_TRUE(heads[0]["courier_num_phone"].isNull());
    EXPECT_TRUE(heads[0]["summa"].isNull());
    EXPECT_FALSE(heads[0]["orderpays"].toBool()); // "0"
    EXPECT_FALSE(heads[1]["orderpays"].toBool()); // empty
    EXPECT_EQ(heads[1]["num_pos"].toInt(), 2);
    // order_2 has no goods and order_3 has one, so the table holds a single row.
    EXPECT_EQ(goodsRows(), 1); // an order without goods lines is stored without them
    EXPECT_TRUE(cloudDb.scalar("SELECT nalog FROM orders_tovar").isNull());
    EXPECT_EQ(read("out/order_2.log"), answer(0, "Заказ успешно сохранён в облаке"));
    EXPECT_EQ(read("out/order_3.log"), answer(0, "Заказ успешно сохранён в облаке"));
}

// A file that cannot give a whole order stores nothing, is answered -1 with the reason and
// stays; the next file of the batch still runs.
TEST_F(OrderFiles, AFileThatCannotGiveAWholeOrderStoresNothing) {
    struct Case {
        const char* name;
        QByteArray content;
        QString reason;
    };
    const QByteArray head = "head|1|A-17|25.12.2021||Клиент||||||150|1|\r\n";
    // Every case must store nothing, get the answer -1 with exactly this reason, and stay in the
    // input folder.
    const Case cases[] = {
        {"no date", "head|1|A-17|||Клиент||||||150|1|\r\ngoods|001|Хлеб|2|75|1|0|150\r\n",
         "Ошибка формата заказа. Не определяется дата документа"},
        {"first line is goods", "goods|001|Хлеб|2|75|1|0|150\r\n",
         "Ошибка формата заказа. Не определяется дата документа"},
        {"bad quantity", head + "goods|001|Хлеб|2|75|1|0|150\r\ngoods|002|Молоко|abc|80|1|0|80\r\n",
         "Ошибка формата заказа. Товар 2 (строка файла 3): поле 4 (количество) - не число: "
         "\"abc\""},
        {"price with a point", head + "goods|001|Хлеб|2|75.5|1|0|151\r\n",
         "Ошибка формата заказа. Товар 1 (строка файла 2): поле 5 (цена) - не число: \"75.5\""},
        {"tax code", head + "goods|001|Хлеб|2|75|НДС|0|150\r\n",
         "Ошибка формата заказа. Товар 1 (строка файла 2): поле 6 (налог) - не целое число: "
         "\"НДС\""},
        {"phone", "head|1|A-17|25.12.2021||Клиент||+7 916|||||\r\n",
         "Ошибка формата заказа. Заголовок (строка файла 1): поле 8 (телефон клиента) - не "
         "целое число: \"+7 916\""},
        {"order number too long", "head|1|A-1234567890|25.12.2021||Клиент||||||||\r\n",
         "Ошибка формата заказа. Заголовок (строка файла 1): поле 3 (номер заказа) - длиннее 11 "
         "символов: \"A-1234567890\""},
        {"a line between head and goods", head + "note\r\ngoods|001|Хлеб|2|75|1|0|150\r\n",
         "Ошибка формата заказа. Товар 1 (строка файла 2): не строка товара"},
        // Sums beyond the currency fields (a 64-bit count of ten-thousandths).
        {"quantity × price beyond", head + "goods|001|Хлеб|922337203685477|10|1|0|150\r\n",
         "Ошибка формата заказа. Товар 1 (строка файла 2): суммы заказа вне допустимого "
         "диапазона"},
        {"total beyond",
         head + "goods|001|Хлеб|1|922337203685477|1|0|1\r\ngoods|002|Вода|1|1|1|0|1\r\n",
         "Ошибка формата заказа. Товар 2 (строка файла 3): суммы заказа вне допустимого "
         "диапазона"},
    };
    // Every case file and a valid last file run as one batch, so a rejected file must not stop the
    // files after it.
    QStringList names;
    int n = 0;
    for (const Case& c : cases) {
        names << QString("order_%1.txt").arg(++n);
        drop(names.last(), c.content);
    }
    drop("order_99.txt", kOrder);
    run(names + QStringList{"order_99.txt"});
    n = 0;
    for (const Case& c : cases) {
        const QString name = names[n++];
        EXPECT_TRUE(inInput(name)) << c.name;
        EXPECT_EQ(read("out/" + name.chopped(4) + ".log"), answer(-1, c.reason)) << c.name;
        EXPECT_TRUE(logHas(c.reason)) << c.name << context();
    }
    // Each rejected file logs "not stored" once; n equals the count of cases here.
    EXPECT_EQ(log.lines().filter("Заказ не сохранён в облаке").size(), n);
    // Only the valid order_99 reaches the cloud, with its two goods rows.
    EXPECT_EQ(orders(), 1); // order_99 alone
    EXPECT_EQ(goodsRows(), 2);
    EXPECT_FALSE(inInput("order_99.txt"));
}

// The cloud refuses a goods row after the head row went in: the transaction leaves nothing.
TEST_F(OrderFiles, AnOrderTheCloudRefusesHalfWayLeavesNothing) {
    // A BEFORE INSERT trigger raises only on the goods row with code '002', which comes after the
    // head row and goods row '001' have gone in.
    cloudDb.exec("CREATE OR REPLACE FUNCTION refuse_milk() RETURNS trigger LANGUAGE plpgsql AS "
                 "$$ BEGIN IF NEW.code = '002' THEN RAISE EXCEPTION 'нет места'; END IF; "
                 "RETURN NEW; END $$");
    cloudDb.exec("CREATE TRIGGER refuse_milk BEFORE INSERT ON orders_tovar "
                 "FOR EACH ROW EXECUTE FUNCTION refuse_milk()");
    drop("order_1.txt", kOrder);
    run({"order_1.txt"});
    // Neither the head row nor the first goods row survives, so all inserts of one order share one
    // transaction.
    EXPECT_EQ(orders(), 0);
    EXPECT_EQ(goodsRows(), 0);
    EXPECT_TRUE(inInput("order_1.txt"));
    // A cloud refusal writes no answer and leaves the file in place, so the next run tries it
    // again.
    EXPECT_FALSE(QFile::exists(path("out/order_1.log"))); // no answer: tried again later
    EXPECT_TRUE(logHas("Заказ не сохранён в облаке"));
    EXPECT_FALSE(log.lines().filter("нет места").isEmpty()) << context();

    // Once the trigger is gone, the same file stores fully and is archived.
    cloudDb.exec("DROP TRIGGER refuse_milk ON orders_tovar");
    cloudDb.exec("DROP FUNCTION refuse_milk()");
    run({"order_1.txt"});
    EXPECT_EQ(orders(), 1);
    EXPECT_EQ(goodsRows(), 2);
    EXPECT_FALSE(inInput("order_1.txt"));
}

// The order reached the cloud, but the file could not leave the input folder, or the process
// stopped before it learnt of the commit: the file is answered again, the order never doubled.
TEST_F(OrderFiles, AnOrderIsNeverStoredTwice) {
    // archive/ is replaced by a plain file so that moving the order file fails after the cloud has
    // committed it.
    drop("order_1.txt", kOrder);
    ASSERT_TRUE(QDir(path("archive")).removeRecursively());
    ASSERT_TRUE(QFile(path("archive")).open(QIODevice::WriteOnly)); // a file: no folder
    // The second run finds the journal row for this file and content and does not insert again,
    // logging the id_order it already has.
    run({"order_1.txt"});
    run({"order_1.txt"});
    EXPECT_EQ(orders(), 1);
    EXPECT_TRUE(inInput("order_1.txt"));
    EXPECT_TRUE(logHas("Заказ из файла - order_1.txt уже сохранён в облаке (id_order - 1), "
                       "повторно не сохраняем"))
        << context();

    // Stopped between the cloud's commit and the journal's "stored".
    QSqlQuery(ctx.sql()).exec(R"(UPDATE "orderFileJournal" SET "state" = 'storing')");
    // archive/ becomes a folder again, so this run can answer the file and archive it.
    QFile::remove(path("archive"));
    ASSERT_TRUE(QDir().mkpath(path("archive")));
    // The journal row reads 'storing', yet the order is already in the cloud; the run finds it
    // there and only answers and archives.
    run({"order_1.txt"});
    EXPECT_EQ(orders(), 1);
    EXPECT_EQ(goodsRows(), 2);
    EXPECT_FALSE(inInput("order_1.txt"));
    EXPECT_EQ(read("out/order_1.log"), answer(0, "Заказ успешно сохранён в облаке"));

    // Stopped after the key was recorded, before the cloud stored anything: stored under it.
    drop("order_2.txt", "head|1|B-2|25.12.2021||Клиент||||||||\r\n");
    // The journal keys a file by its name and the hex SHA-256 of its bytes, so the row below
    // matches order_2.txt as dropped.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(read("in/order_2.txt"), QCryptographicHash::Sha256).toHex());
    QSqlQuery q(ctx.sql());
    // A 'storing' row with id_order 40 and no order in the cloud stands for a stop after the key
    // was recorded.
    q.prepare(R"(INSERT INTO "orderFileJournal" ("fileName", "hash", "id_order", "state")
                 VALUES ('order_2.txt', :hash, 40, 'storing'))");
    q.bindValue(":hash", hash);
    ASSERT_TRUE(q.exec());
    run({"order_2.txt"});
    // The order is stored under the journal's id_order 40 rather than under a fresh key.
    EXPECT_EQ(
        cloudDb.scalar("SELECT trim(num_doc) FROM orders_head WHERE id_order = 40").toString(),
        "B-2");
    EXPECT_EQ(orders(), 2);
}

TEST_F(OrderFiles, AStoppedCloudLeavesTheFilesWaitingWithoutAnAnswer) {
    // Nothing listens on port 1, so each connection attempt fails.
    qputenv("TAMBLO_CHECK_CLOUD_PORT", "1");
    drop("order_1.txt", kOrder);
    drop("order_2.txt", kOrder);
    run({"order_1.txt", "order_2.txt"});
    EXPECT_TRUE(inInput("order_1.txt") && inInput("order_2.txt"));
    EXPECT_FALSE(QFile::exists(path("out/order_1.log")));
    EXPECT_EQ(log.lines().filter("Заказ не сохранён в облаке").size(), 2) << context();
    // No journal row is left for a file the cloud never received.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "orderFileJournal")").toInt(), 0);
}

// The scan lists order files only while cloud exchange is on.
TEST_F(OrderFiles, OrderFilesWaitWhileCloudExchangeIsOff) {
    // The scan calls handlers.orders with the order files it found.
    ScanHandlers handlers;
    handlers.orders = [this](ServerContext& c, const QStringList& files) {
        Run_order_files(c, cloud, files);
    };
    drop("order_1.txt", kOrder);
    // The fixture leaves active_cloud off, so this scan leaves the file untouched.
    Scan_folder(ctx, handlers);
    EXPECT_TRUE(inInput("order_1.txt"));
    EXPECT_EQ(orders(), 0);
    // With cloud exchange on, the same scan logs the order files, stores the order and archives
    // its file.
    updateSettings([](SettingsRecord& s) { s.active_cloud = true; });
    Scan_folder(ctx, handlers);
    EXPECT_TRUE(logHas("Есть файлы с заказами.Считываем данные"));
    EXPECT_FALSE(inInput("order_1.txt"));
    EXPECT_EQ(orders(), 1);
}

} // namespace
