/*
 * Exercises the cloud account check run at start-up, the settings window's connection test, the
 * start-up statistics rows and support request numbering against a live PostgreSQL cloud set up by
 * the CloudTest fixture. Each test fills the cloud tables through cloudDb and points the settings
 * at an account. It then calls the function under test with the fixture's context and cloud
 * connection. Finally it checks the log lines or balloons, the active_cloud setting, whether the
 * connection stayed open, and the rows left in the cloud. Setting TAMBLO_CHECK_CLOUD_PORT to 1
 * makes the cloud unreachable; TearDown unsets it again.
 */
#include "cloud/cloud_account.h"
#include "cloud/cloud_statistics.h"
#include "cloud/support_requests.h"
#include "cloud_test_support.h"

#include <QSqlQuery>
#include <QThread>
#include <future>

namespace {

// Adds shorthand for the active_cloud setting, which switches cloud exchange on. Both helpers go
// through ctx settings, so a test reads back exactly what the function under test stored.
class CloudAccount : public CloudTest {
protected:
    bool activeCloud() { return ctx.settings().active_cloud; }
    void setActiveCloud(bool on) {
        updateSettings([on](SettingsRecord& s) { s.active_cloud = on; });
    }
};

// The start-up check: every outcome with its lines and what becomes of active_cloud.
TEST_F(CloudAccount, StartUpCheckSetsOrClearsCloudExchange) {
    // One start-up outcome per row. When accountExists is false, the users table stays empty after
    // reset, so no typed password can match an account.
    struct Case {
        const char* name;
        bool accountExists;
        bool accountActive;
        const char* password; // typed into the settings
        bool activeBefore;
        const char* line; // the telling line
        bool activeAfter;
        bool connectionOpen;
    };
    const Case cases[] = {
        {"active", true, true, "pass1234", false, "Проверка связи с облаком пройдена успешно", true,
         true},
        {"inactive", true, false, "pass1234", true, "Ваша учётная запись для облака не активна",
         false, false},
        {"wrong password", true, true, "wrong", true, "Проверьте логин и пароль", true, true},
        {"no such account", false, false, "pass1234", false, "Проверьте логин и пароль", false,
         true},
    };
    // Each case starts from emptied cloud tables and a closed connection. It reads only the log
    // lines written after mark, so a line left by an earlier case cannot satisfy a later one.
    for (const Case& c : cases) {
        cloudDb.reset();
        const int mark = log.lineCount();
        cloud.connection.close();
        if (c.accountExists) {
            // The account is always stored with kAccountPassword, so the wrong-password case
            // differs only in the password typed into the settings below.
            cloudDb.addAccount(kAccount, kAccountPassword, c.accountActive);
        }
        setAccount(kAccount, c.password);
        setActiveCloud(c.activeBefore);
        // A wrong password or a missing account is an answer read from the cloud, so the
        // connection stays open and active_cloud keeps its earlier value. An inactive account
        // closes the connection and clears the setting, and only success sets it (false before,
        // true after).
        checkCloudAccount(ctx, cloud.connection);
        const QStringList lines = log.lines().mid(mark);
        EXPECT_TRUE(lines.contains(c.line)) << c.name << "\n" << lines.join('\n').toStdString();
        EXPECT_EQ(activeCloud(), c.activeAfter) << c.name;
        EXPECT_EQ(cloud.connection.isOpen(), c.connectionOpen) << c.name;
        // Every case reached the database, so the no-connection line must appear in none of them.
        EXPECT_FALSE(lines.contains("Нет связи с облаком")) << c.name;
    }
    // The password is in no line of the log.
    for (const QString& line : log.lines()) {
        // pgPassword is the database password handed to the program through the environment, and
        // it must never be written into the log.
        EXPECT_FALSE(line.contains(cloudServers().pgPassword)) << line.toStdString();
    }
}

TEST_F(CloudAccount, AStoppedCloudIsReportedAndChangesNothing) {
    cloudDb.addAccount(kAccount, kAccountPassword, true);
    setActiveCloud(true);
    // The override is unset by clearCloudEnvironment in TearDown, so later tests get the real port
    // back.
    qputenv("TAMBLO_CHECK_CLOUD_PORT", "1"); // nothing listens there
    checkCloudAccount(ctx, cloud.connection);
    EXPECT_TRUE(logHas("Нет связи с облаком"));
    // An unreachable cloud leaves active_cloud as it was, unlike an inactive account.
    EXPECT_TRUE(activeCloud());
    EXPECT_FALSE(cloud.connection.isOpen());
}

// The settings window's button: balloons instead of lines, one statistics row.
TEST_F(CloudAccount, ConnectionTestAnswersWithBalloons) {
    // Flattens each balloon to an E: or I: prefix plus title/text, so a whole answer compares as
    // one ordered list.
    const auto texts = [](const std::vector<CloudBalloon>& balloons) {
        QStringList list;
        for (const CloudBalloon& b : balloons) {
            list << (b.error ? "E:" : "I:") + b.title + "/" + b.text;
        }
        return list;
    };
    setActiveCloud(false);
    // Unlike the start-up check, a missing account here leaves the connection closed.
    EXPECT_EQ(texts(testCloudConnection(ctx, cloud.connection)),
              QStringList{"E:Ошибка/Проверьте логин и пароль"});
    EXPECT_FALSE(cloud.connection.isOpen());

    cloudDb.addAccount(kAccount, kAccountPassword, false);
    // An inactive account gives two balloons in this order: success for reaching the cloud, then
    // the inactive-account error.
    EXPECT_EQ(texts(testCloudConnection(ctx, cloud.connection)),
              QStringList({"I:Успешно/Проверка связи с облаком пройдена успешно",
                           "E:Ошибка/Ваша учётная запись для облака не активна"}));
    EXPECT_FALSE(activeCloud());

    // Activating the account in the table lets the next test switch active_cloud on and keep the
    // connection open.
    cloudDb.exec("UPDATE users SET active = true");
    EXPECT_EQ(texts(testCloudConnection(ctx, cloud.connection)),
              QStringList{"I:Успешно/Проверка связи с облаком пройдена успешно"});
    EXPECT_TRUE(activeCloud());
    EXPECT_TRUE(cloud.connection.isOpen());

    // One statistics row per test, for the first registrar.
    updatePos(
        [](PosRecord& p) {
            p.Naim_Org = "ООО Ромашка";
            p.INN = 7701234567;
        },
        1);
    updatePos([](PosRecord& p) { p.Naim_Org = "Второй"; }, 2);
    // Rows written by the calls above are removed, so only this call's rows are counted. Registrar
    // 2 also has a name, yet exactly one row must appear.
    cloudDb.exec("DELETE FROM run_users");
    testCloudConnection(ctx, cloud.connection);
    const auto rows = cloudDb.rows("SELECT naim_ur, inn, info, date FROM run_users");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["naim_ur"].toString(), "ООО Ромашка");
    EXPECT_EQ(rows[0]["inn"].toLongLong(), 7701234567);
    EXPECT_EQ(rows[0]["info"].toString(), "Проверка связи с облаком");
    EXPECT_EQ(rows[0]["date"].toDate(), QDate::currentDate());

    // The port override plus a closed connection forces a new connection attempt, which fails into
    // a single error balloon.
    qputenv("TAMBLO_CHECK_CLOUD_PORT", "1");
    cloud.connection.close();
    EXPECT_EQ(texts(testCloudConnection(ctx, cloud.connection)),
              QStringList{"E:Ошибка/Нет связи с облаком"});
    // With no account in the settings, the test gives no balloons at all.
    setAccount("", "");
    EXPECT_TRUE(testCloudConnection(ctx, cloud.connection).empty());
}

TEST_F(CloudAccount, StartUpWritesOneStatisticsRowPerRegistrar) {
    updatePos(
        [](PosRecord& p) {
            p.Naim_Org = "ООО Ромашка";
            p.INN = 7701234567;
        },
        1);
    updatePos(
        [](PosRecord& p) {
            p.Naim_Org = "ИП Иванов";
            p.INN = 500100732259;
        },
        2);
    // Start-up writes one row per registrar, two here, then closes the connection it opened.
    writeStartupStatistics(ctx, cloud.connection);
    const auto rows = cloudDb.rows("SELECT naim_ur, inn, info FROM run_users ORDER BY id_ru");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["naim_ur"].toString(), "ООО Ромашка");
    EXPECT_EQ(rows[1]["inn"].toLongLong(), 500100732259);
    EXPECT_EQ(rows[1]["info"].toString(), "Запущен сервер чеков");
    EXPECT_FALSE(cloud.connection.isOpen()); // closed again after the rows

    // Once the cloud is unreachable, the failure becomes the last log line, with the error text
    // after " - ".
    qputenv("TAMBLO_CHECK_CLOUD_PORT", "1");
    writeStartupStatistics(ctx, cloud.connection);
    EXPECT_TRUE(log.lines().last().startsWith("Не удалось записать статистику запуска в облако - "))
        << log.lines().join('\n').toStdString();
}

// After reset has emptied db_support, numbering starts at 1. Opening stores a row at once with
// today's date and the time, and an empty message.
TEST_F(CloudAccount, SupportRequestsGetTheNextNumberAndAreFilledWhenSent) {
    SupportRequest first = openSupportRequest(ctx, cloud.connection);
    const SupportRequest second = openSupportRequest(ctx, cloud.connection);
    EXPECT_EQ(first.id_sprint, 1);
    EXPECT_EQ(second.id_sprint, 2);
    EXPECT_EQ(first.date, QDate::currentDate());
    auto rows = cloudDb.rows("SELECT id_sprint, date, time, message FROM db_support ORDER BY 1");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0]["date"].toDate(), first.date);
    EXPECT_EQ(rows[0]["time"].toTime(), first.time);
    EXPECT_TRUE(rows[0]["message"].toString().isEmpty());

    first.name_client = "Анна";
    first.num_tel = "+7(912)345-67-89";
    first.email = "anna@example.com";
    first.inn = "7701234567";
    first.message = "Не печатается чек";
    // Sending updates the stored row matched by id_sprint. status is left NULL.
    sendSupportRequest(ctx, cloud.connection, first);
    rows = cloudDb.rows("SELECT * FROM db_support WHERE id_sprint = 1");
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["name_client"].toString(), "Анна");
    EXPECT_EQ(rows[0]["num_tel"].toString(), "+7(912)345-67-89");
    EXPECT_EQ(rows[0]["email"].toString(), "anna@example.com");
    EXPECT_EQ(rows[0]["inn"].toString(), "7701234567");
    EXPECT_EQ(rows[0]["message"].toString(), "Не печатается чек");
    EXPECT_TRUE(rows[0]["status"].isNull());

    // Too long for its column: refused, the row keeps what it had.
    SupportRequest tooLong = first;
    // 300 characters overflow the message column. scalar does not trim text the way rows does,
    // hence trim in the query.
    tooLong.message = QString(300, 'x');
    EXPECT_THROW(sendSupportRequest(ctx, cloud.connection, tooLong), CloudError);
    EXPECT_EQ(cloudDb.scalar("SELECT trim(message) FROM db_support WHERE id_sprint = 1").toString(),
              "Не печатается чек");
    SupportRequest missing = first;
    missing.id_sprint = 99;
    // A number with no stored row is refused as well, rather than updating nothing.
    EXPECT_THROW(sendSupportRequest(ctx, cloud.connection, missing), CloudError);
}

// Another desk stores the next number between this desk's reading and storing: the unique
// number makes this desk take the following number instead of sharing it.
TEST_F(CloudAccount, TwoDesksOpeningRequestsAtOnceNeverShareANumber) {
    // The other desk inserts number 1 inside a transaction it keeps open until this lambda
    // returns, so the desk thread's insert blocks on the unique number.
    CloudService other;
    other.connection.open(ctx.sql());
    std::future<int> mine;
    other.connection.transaction([&] {
        // The other desk has taken number 1 and not yet committed it.
        other.connection.exec("INSERT INTO db_support (id_sprint, date, time) "
                              "SELECT COALESCE(MAX(id_sprint), 0) + 1, current_date, localtime "
                              "FROM db_support");
        mine = std::async(std::launch::async, [this] {
            // A desk of its own: connections belong to the thread that opened them.
            ServerContext desk;
            desk.dataDir = ctx.dataDir;
            desk.log = &log;
            QString error;
            desk.db = Database::open(ctx.db->filePath(), ctx.dataDir, "desk", &error);
            CloudService service;
            const int number = openSupportRequest(desk, service.connection).id_sprint;
            service.connection.close();
            desk.db.reset();
            return number;
        });
        // This desk now waits for the other's number 1.
        bool waiting = false;
        // Polls for up to 200 × 50 ms = 10 s until PostgreSQL shows some session waiting on a
        // lock, which proves the desk really collided before the commit.
        for (int i = 0; i < 200 && !waiting; ++i) {
            QThread::msleep(50);
            waiting = cloudDb
                          .scalar("SELECT count(*) FROM pg_stat_activity "
                                  "WHERE wait_event_type = 'Lock'")
                          .toInt() > 0;
        }
        EXPECT_TRUE(waiting);
    });
    // The commit at the end of the transaction releases the desk. It finds 1 taken and stores 2,
    // so the table holds two distinct numbers.
    EXPECT_EQ(mine.get(), 2);
    EXPECT_EQ(cloudDb.scalar("SELECT count(DISTINCT id_sprint) FROM db_support").toInt(), 2);
    other.connection.close();
}

} // namespace
