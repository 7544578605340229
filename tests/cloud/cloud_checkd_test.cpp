// tamblo-checkd against a real cloud (PostgreSQL) and a real update server (FTP), driven as
// the shop's other programs drive it: accounts and payable orders in the cloud tables, order
// files in the input folder.

#include "checkd_fixture.h"
#include "cloud/update_check.h"
#include "cloud_test_support.h"
#include "common/icmp_echo.h"
#include "common/number_format.h"

#include <QFile>
#include <QThread>

namespace e2e {
namespace {

const QString kStatisticsOk = QStringLiteral("Связь с сервером статистики успешна");
const QString kAccountOk = QStringLiteral("Проверка связи с облаком пройдена успешно");

class CloudCheckdTest : public CheckdTest {
protected:
    void SetUp() override {
        if (icmpEchoTtl("127.0.0.1") == 0) {
            GTEST_SKIP() << "this machine does not let the process send ICMP echo requests, "
                            "which the reachability probe needs";
        }
        CheckdTest::SetUp();
        m_cloud = std::make_unique<CloudDb>();
        m_cloud->reset();
        ASSERT_TRUE(m_data.setIni("Num_dog_cloud", kAccount));
        ASSERT_TRUE(m_data.setIni("password_cloud", kAccountPassword));
        QFile::remove(cloudServers().ftpDir + "/info.ver");
    }
    void TearDown() override {
        CheckdTest::TearDown();
        QFile::remove(cloudServers().ftpDir + "/info.ver");
    }

    // Starts the server against the test cloud; waits for the line that ends its start-up.
    void startAgainstCloud(const QString& lastStartupLine, const QStringList& extra = {}) {
        ASSERT_TRUE(m_server.start(m_data.path(), cloudEnvironment() + extra));
        ASSERT_TRUE(m_server.waitForLine(lastStartupLine)) << m_server.transcript();
    }
    bool activeCloud() const {
        return m_data.rows(R"(SELECT "active_cloud" FROM "ini")")
                   .value(0)["active_cloud"]
                   .toInt() == 1;
    }
    bool orderDone(qint64 id) {
        const auto row = m_cloud
                             ->rows("SELECT success, pay, orderpays FROM orders_head "
                                    "WHERE id_order = ?",
                                    {id})
                             .value(0);
        return row["success"].toBool() && !row["pay"].toBool() && row["orderpays"].toBool();
    }

    std::unique_ptr<CloudDb> m_cloud;
    const QList<CloudDb::Line> kBread{{"001", "Хлеб", "2", "75", "150"}};
};

TEST_F(CloudCheckdTest, StartUpWithAnActiveAccountWritesStatisticsAndSwitchesCloudExchangeOn) {
    m_cloud->addAccount(kAccount, kAccountPassword, true);
    ASSERT_FALSE(m_data
                     .rows(R"(INSERT INTO "POS" ("num", "type_pos", "Naim_Org", "INN")
                               VALUES (2, 3, 'ИП Иванов', 500100732259) RETURNING "num")")
                     .isEmpty());
    startAgainstCloud(kAccountOk);
    const int statistics = m_server.indexOf(kStatisticsOk);
    EXPECT_GT(statistics, m_server.indexOf("Проверка связи с сервером"));
    EXPECT_GT(m_server.indexOf(kAccountOk), statistics);
    EXPECT_TRUE(m_server.waitUntil([&] { return activeCloud(); }));
    const auto rows = m_cloud->rows("SELECT inn, info FROM run_users ORDER BY id_ru");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[1]["inn"].toLongLong(), 500100732259);
    EXPECT_EQ(rows[0]["info"].toString(), "Запущен сервер чеков");
    // The ticks now say that cloud exchange is on, and the password is in no line.
    for (const QString& line : m_server.lines()) {
        EXPECT_FALSE(line.contains(cloudServers().pgPassword)) << line.toStdString();
    }
}

TEST_F(CloudCheckdTest, AnAccountThatCannotUseTheCloudIsSaidSo) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        QString line;
        bool activeAfter;
    };
    const Case cases[] = {
        {"inactive", [&] { m_cloud->addAccount(kAccount, kAccountPassword, false); },
         "Ваша учётная запись для облака не активна", false},
        {"wrong password", [&] { m_cloud->addAccount(kAccount, "other", true); },
         "Проверьте логин и пароль", true},
        {"cloud stopped", [] {}, "Нет связи с облаком", true},
    };
    for (const Case& c : cases) {
        m_cloud->reset();
        ASSERT_TRUE(m_data.setIni("active_cloud", 1));
        c.arrange();
        const QStringList extra = QString(c.name) == "cloud stopped"
                                      ? QStringList{"TAMBLO_CHECK_CLOUD_PORT=1"}
                                      : QStringList{};
        startAgainstCloud(c.line, extra);
        // Start-up has completed: the ticks print receipts.
        const QString name = QString("ch_%1.txt").arg(c.name).replace(' ', '_');
        m_data.dropInput(name, receiptFile({"head|1|1|0||1||0||", "goods|5|Чай|1|50|1|4|0|50||4|1",
                                            "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
        EXPECT_TRUE(m_server.waitUntil([&] { return m_data.exists("archive/" + name); }))
            << c.name << m_server.transcript();
        EXPECT_EQ(activeCloud(), c.activeAfter) << c.name;
        EXPECT_EQ(m_server.stop(), 0) << c.name << m_server.transcript();
    }
}

TEST_F(CloudCheckdTest, PayableOrdersArePrintedOnePerTickAndOrderFilesStored) {
    m_cloud->addAccount(kAccount, kAccountPassword, true);
    const qint64 a =
        m_cloud->addPayableOrder(kAccount, "A-1", 1, kBread, "150", "0", 79161234567LL);
    const qint64 b = m_cloud->addPayableOrder(kAccount, "B-2", 1, kBread, "0", "150");
    const qint64 r = m_cloud->addPayableOrder(kAccount, "R-3", 1, {{"002", "Чай", "1", "50", "50"}},
                                              "0", "50", {}, "r@example.com", /*isReturn=*/true);
    const int receipts = m_data.receiptNumber();
    startAgainstCloud(kAccountOk);

    const QString today = fmt::formatDate(QDate::currentDate());
    for (const int left : {3, 2, 1}) {
        ASSERT_TRUE(m_server.waitForLine("Количество заказов для оплаты: " + QString::number(left) +
                                         " - " + today))
            << m_server.transcript();
    }
    ASSERT_TRUE(m_server.waitUntil([&] { return orderDone(a) && orderDone(b) && orderDone(r); }))
        << m_server.transcript();
    ASSERT_TRUE(m_server.waitForLine("Мобильный чек пробит успешно", 3));
    EXPECT_EQ(m_server.count("Мобильный чек пробит успешно"), 3);
    EXPECT_EQ(m_data.receiptNumber(), receipts + 3);

    const auto heads = m_data.rows(R"(SELECT * FROM "HeadCheck" ORDER BY "nn")");
    ASSERT_EQ(heads.size(), 3);
    EXPECT_EQ(heads[0]["NumDoc"].toString(), "A-1");
    EXPECT_EQ(heads[0]["eShop"].toInt(), 1);
    EXPECT_EQ(heads[0]["EmailTelephone"].toString(), "79161234567");
    EXPECT_EQ(heads[2]["TypeCheck"].toInt(), 2);
    EXPECT_EQ(heads[2]["EmailTelephone"].toString(), "r@example.com");
    EXPECT_EQ(m_data.rows(R"(SELECT * FROM "goodsCheck")").size(), 3);

    // An order file goes the other way: into the cloud, then answered and archived.
    m_data.dropInput("order_1.txt",
                     receiptFile({"head|1|F-1|25.12.2021||Клиент||||ул. 1||225|0|",
                                  "goods|001|Хлеб|2|75|1|0|150", "goods|002|Чай|1|75|1|0|75"}));
    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.exists("archive/order_1.txt"); }))
        << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/order_1.log"),
              resultFileBytes(0, "Заказ успешно сохранён в облаке"));
    const qint64 stored =
        m_cloud->scalar("SELECT id_order FROM orders_head WHERE trim(num_doc) = 'F-1'")
            .toLongLong();
    EXPECT_EQ(
        m_cloud->scalar("SELECT count(*) FROM orders_tovar WHERE id_orders = ?", {stored}).toInt(),
        2);
    EXPECT_FALSE(m_cloud->scalar("SELECT pay FROM orders_head WHERE id_order = ?", {stored})
                     .toBool()); // stored, not payable: nothing is printed for it
}

// The cloud server stops right after a receipt closed, while the order is being marked done.
// When it is back, the order is marked done, and the registrar holds that receipt once.
TEST_F(CloudCheckdTest, ACloudCutAfterTheCloseNeverPrintsTheOrderTwice) {
    m_cloud->addAccount(kAccount, kAccountPassword, true);
    const qint64 id = m_cloud->addPayableOrder(kAccount, "A-1", 1, kBread, "150", "0");
    // The done mark waits in the server, so that the test can stop it at that moment.
    m_cloud->exec("CREATE FUNCTION hold_done() RETURNS trigger LANGUAGE plpgsql AS "
                  "$$ BEGIN PERFORM pg_sleep(30); RETURN NEW; END $$");
    m_cloud->exec("CREATE TRIGGER hold_done BEFORE UPDATE ON orders_head "
                  "FOR EACH ROW EXECUTE FUNCTION hold_done()");
    const int receipts = m_data.receiptNumber();
    startAgainstCloud(kAccountOk);

    ASSERT_TRUE(m_server.waitForLine("Мобильный чек пробит успешно")) << m_server.transcript();
    m_cloud.reset();
    ASSERT_TRUE(stopCloudServer());
    ASSERT_TRUE(m_server.waitForLineWhere([](const QString& l) {
        return l.startsWith("Не удалось отметить выполненным в облаке - Заказ № A-1");
    })) << m_server.transcript();
    // Ticks go on while the cloud is away; nothing is printed.
    QThread::msleep(1500);
    EXPECT_TRUE(m_server.isRunning());
    EXPECT_EQ(m_data.receiptNumber(), receipts + 1);
    EXPECT_EQ(m_data.rows(R"(SELECT * FROM "HeadCheck")").size(), 1);

    ASSERT_TRUE(startCloudServer());
    m_cloud = std::make_unique<CloudDb>();
    m_cloud->exec("DROP TRIGGER hold_done ON orders_head");
    ASSERT_TRUE(m_server.waitUntil([&] { return orderDone(id); })) << m_server.transcript();
    EXPECT_TRUE(m_server.waitForLineWhere([](const QString& l) {
        return l.contains("уже пробит");
    })) << m_server.transcript();
    EXPECT_EQ(m_server.count("Мобильный чек пробит успешно"), 1);
    EXPECT_EQ(m_data.receiptNumber(), receipts + 1);
    EXPECT_EQ(m_data.tape().count("Код: 001"), 1);
    EXPECT_EQ(m_data.rows(R"(SELECT * FROM "HeadCheck")").size(), 1);
    m_cloud->exec("DROP FUNCTION hold_done()");
}

// A web receipt fails after its item reached the registrar; the cloud order printed next in the
// same tick is a receipt of its own (the item is not left open for it to close), and the web
// receipt is printed once, on its own, when its turn comes again.
TEST_F(CloudCheckdTest, AnItemAWebReceiptLeftOpenNeverEntersACloudOrdersReceipt) {
    m_cloud->addAccount(kAccount, kAccountPassword, true);
    const qint64 id = m_cloud->addPayableOrder(kAccount, "A-1", 1, kBread, "150", "0");
    ASSERT_TRUE(m_data.enqueueReceipt(1, 1007, "W-1"));
    ASSERT_TRUE(m_data.setRegistrar("raise-after", "FNOperation"));
    startAgainstCloud(kAccountOk);

    ASSERT_TRUE(m_server.waitUntil([&] {
        return orderDone(id) &&
               m_data.scalar(R"(SELECT COUNT(*) FROM "HeadCheckOtloj")").toInt() == 0;
    })) << m_server.transcript();
    EXPECT_EQ(m_data.fiscalReceiptTotals(), (std::map<int, int>{{150, 1}, {1007, 1}}));
    const auto heads =
        m_data.rows(R"(SELECT "NumDoc", "SummCheck" FROM "HeadCheck" ORDER BY "NumDoc")");
    ASSERT_EQ(heads.size(), 2);
    EXPECT_EQ(heads[0]["NumDoc"].toString(), "A-1");
    EXPECT_EQ(heads[0]["SummCheck"].toLongLong(), 150 * 10000);
    EXPECT_EQ(heads[1]["NumDoc"].toString(), "W-1");
    EXPECT_EQ(heads[1]["SummCheck"].toLongLong(), 1007 * 10000);
}

TEST_F(CloudCheckdTest, TheHeadlessServerAnnouncesANewVersionInTheLog) {
    struct Case {
        const char* content; // nullptr: no file on the server
        bool announced;
        const char* failure; // a part of the failure line, or nullptr
    };
    const Case cases[] = {
        {" 1.0.0 ", false, nullptr},
        {"1.0.1", true, nullptr},
        {"", false, "Файл info.ver пуст"},
    };
    for (const Case& c : cases) {
        QFile file(cloudServers().ftpDir + "/info.ver");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        CheckdProcess server;
        ASSERT_TRUE(server.start(m_data.path(), cloudEnvironment()));
        // The first check comes right after start-up (the waits are scaled to 0).
        ASSERT_TRUE(server.waitUntil([&] { return m_data.exists("info.ver"); }))
            << server.transcript();
        if (c.failure) {
            ASSERT_TRUE(server.waitForLine("Ошибка получения информации об обновлении. " +
                                           QString(c.failure)))
                << server.transcript();
        }
        if (c.announced) {
            ASSERT_TRUE(server.waitForLine(kUpdateBalloonText)) << server.transcript();
        }
        EXPECT_EQ(server.stop(), 0);
        EXPECT_EQ(server.count(kUpdateBalloonText), c.announced ? 1 : 0)
            << c.content << server.transcript();
        QFile::remove(m_data.filePath("info.ver"));
    }
}

} // namespace
} // namespace e2e
