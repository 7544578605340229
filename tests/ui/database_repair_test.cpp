// "Реиндексировать Базу данных" while the program runs: the engine, the HTTP intake and the
// windows' connections all have the file open, and the repair goes through all the same; only
// another process holding the file makes it refuse.

#include "settings_window_fixture.h"

#include "support/http_client.h"

#include "ui/cloud_services_tab.h"
#include "ui/goods_tab.h"
#include "ui/paged_table_model.h"
#include "ui/receipt_history_tab.h"

#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTcpServer>

namespace {

constexpr int kGoods = 200;
constexpr char kReceipt[] = R"({"head":[{"a":1,"b":"","c":0}],"end":[{"a":0}]})";

class DatabaseRepairTest : public SettingsWindowTest {
protected:
    void afterStartup() override {
        // Queued receipts stay in the queue, so the queue grid can be counted.
        engine->stopService();
        exec(R"(DELETE FROM "goods")");
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::Any, 0)); // the server listens on every address
        webPort = probe.serverPort();
        probe.close();
        ASSERT_TRUE(engine
                        ->call([s = servers.get(), port = webPort](ServerContext& ctx) {
                            return s->testPort(ctx, false, port, true);
                        })
                        .get());
        for (int i = 0; i < kGoods; ++i) {
            exec(QStringLiteral(R"(INSERT INTO "goods" ("code", "Naim") VALUES (%1, 'Товар'))")
                     .arg(1000 + i));
        }
    }

    std::string sendReceipt() const {
        HttpClient c(webPort);
        c.setTimeout(std::chrono::seconds(20));
        const auto answer = c.post("/check", kReceipt);
        return answer ? answer->body : std::string("no answer");
    }

    QPushButton* repairButton() const {
        return window->cloudServices()->findChild<QPushButton*>("repairDatabase");
    }
    int queueRows() const { return window->queue()->model()->rowCount(); }
    int goodsRows() const { return window->goods()->model()->rowCount(); }
    bool logged(const QString& start) const {
        const QStringList lines = log.lines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QString& l) { return l.startsWith(start); });
    }

    int webPort = 0;
};

TEST_F(DatabaseRepairTest, RepairsWhileEverythingRunsAndEverythingWorksAfter) {
    // Registrar 1's lane has worked, so it has a connection of its own open.
    engine->callOnRegistrar(1, [](ServerContext& ctx) { return ctx.db != nullptr; }).get();
    ASSERT_EQ(sendReceipt(), "result_OK");
    window->refresh();
    ASSERT_EQ(queueRows(), 1);
    ASSERT_EQ(goodsRows(), kGoods);

    CapturedMessages messages;
    repairButton()->click();
    EXPECT_FALSE(repairButton()->isEnabled()) << "one repair at a time";
    EXPECT_FALSE(readDb->connection().isOpen()) << "the windows' connection is closed for it";
    ASSERT_TRUE(settle());

    EXPECT_TRUE(logged("База данных проверена и сжата")) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(logged("Ошибка"));
    EXPECT_TRUE(messages.all().empty()) << "success shows no box of its own";
    EXPECT_TRUE(repairButton()->isEnabled());
    EXPECT_TRUE(readDb->connection().isOpen());
    EXPECT_FALSE(QFile::exists(dbPath() + ".tmp"));
    EXPECT_EQ(queueRows(), 1) << "the grids read the repaired file";
    EXPECT_EQ(goodsRows(), kGoods);

    // A receipt after the repair is stored on the reopened intake and shows in the grid; the
    // engine's connection works too.
    ASSERT_EQ(sendReceipt(), "result_OK");
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "HeadCheckOtloj")").toInt(), 2);
    EXPECT_TRUE(processUntil([this] { return queueRows() == 2; }));
    EXPECT_EQ(engine
                  ->call([](ServerContext& ctx) {
                      QSqlQuery q(ctx.sql());
                      return q.exec(R"(SELECT COUNT(*) FROM "HeadCheckOtloj")") && q.next()
                                 ? q.value(0).toInt()
                                 : -1;
                  })
                  .get(),
              2);
    // The lane works again after it, on a connection of its own.
    EXPECT_EQ(engine
                  ->callOnRegistrar(1,
                                    [](ServerContext& ctx) {
                                        QSqlQuery q(ctx.sql());
                                        return q.exec(R"(SELECT COUNT(*) FROM "HeadCheckOtloj")") &&
                                                       q.next()
                                                   ? q.value(0).toInt()
                                                   : -1;
                                    })
                  .get(),
              2);
}

TEST_F(DatabaseRepairTest, AnotherProcessWithTheFileOpenMakesItRefuseAndNothingIsLost) {
    QProcess other;
    other.start("sqlite3", {dbPath()});
    ASSERT_TRUE(other.waitForStarted());
    other.write("SELECT COUNT(*) FROM \"goods\";\n");
    ASSERT_TRUE(other.waitForReadyRead(10000));
    EXPECT_EQ(other.readAll().trimmed(), QByteArray::number(kGoods));

    CapturedMessages messages;
    repairButton()->click();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(logged("Ошибка восстановления базы данных - База данных открыта другим "
                       "соединением, восстановление невозможно"))
        << log.lines().join('\n').toStdString();
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.all()[0].text,
              QStringLiteral("База данных открыта другим соединением, восстановление невозможно"));
    EXPECT_TRUE(repairButton()->isEnabled());
    EXPECT_EQ(goodsRows(), kGoods);
    ASSERT_EQ(sendReceipt(), "result_OK") << "the intake is back after a refusal too";
    EXPECT_TRUE(processUntil([this] { return queueRows() == 1; }));

    // The other process writes into the same file it had, and once it has gone the repair
    // goes through.
    other.write("INSERT INTO \"goods\" (\"code\", \"Naim\") VALUES (5000, 'чужой');\n.quit\n");
    other.closeWriteChannel();
    ASSERT_TRUE(other.waitForFinished(10000));
    EXPECT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();
    repairButton()->click();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(logged("База данных проверена и сжата"));
    EXPECT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(goodsRows(), kGoods + 1);
}

} // namespace
