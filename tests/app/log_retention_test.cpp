#include "app/log_retention.h"
#include "common/clock.h"
#include "db/deployment_settings.h"
#include "support/server_context_fixture.h"

#include <QFile>

namespace {

class LogRetentionTest : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        Clock::install(&clock);
        QDir().mkpath(logs());
    }
    void TearDown() override { Clock::install(nullptr); }

    QString logs() const { return dir.filePath("logs"); }
    void touch(const QString& name) const {
        QFile file(QDir(logs()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QStringList files() const {
        return QDir(logs()).entryList(QDir::Files | QDir::System, QDir::Name);
    }

    ManualClock clock{QDateTime(QDate(2024, 5, 17), QTime(0, 30))};
    LogRetention retention;
};

TEST_F(LogRetentionTest, DailyFilesOlderThanTheSettingGoOnceADay) {
    const QStringList names = {
        "monitor-2024-02-16.log",       // 91 days before: goes
        "monitor-2024-02-17.log",       // 90 days: stays, one day more
        "monitor-2024-05-17.log",       // today's
        "trace-2023-12-31.log",         // the wire trace: goes
        "trace-ttyUSB0-2024-01-05.log", // of one line: goes
        "shtrih-2-2024-01-05.log",      // a Shtrih-M registrar's protocol trace: goes
        "shtrih-2-2024-05-16.log",      // yesterday's: stays
        "monitor-2024-02-30.log",       // no such day: not a daily file
        "monitor.log",                  // a monitor log saved by the operator
        "notes-2020-01-01.log",         // not ours
        "monitor-2020-01-01.log.gz",    // not ours either
    };
    for (const QString& name : names) {
        touch(name);
    }
    // A link named like an old file goes as a link; what it points at stays.
    const QString outside = dir.filePath("keep.txt");
    touch("../keep.txt");
    ASSERT_TRUE(QFile::link(outside, QDir(logs()).filePath("monitor-2020-01-02.log")));

    EXPECT_EQ(retention.runIfDue(ctx).size(), 5);
    EXPECT_EQ(files(),
              QStringList({"monitor-2020-01-01.log.gz", "monitor-2024-02-17.log",
                           "monitor-2024-02-30.log", "monitor-2024-05-17.log", "monitor.log",
                           "notes-2020-01-01.log", "shtrih-2-2024-05-16.log"}));
    EXPECT_TRUE(QFile::exists(outside));
    EXPECT_TRUE(log.contains("Удалены файлы журнала старше 90 дн. - 5 шт."));

    // Once a day: an old file that turns up later the same day waits for tomorrow.
    touch("monitor-2024-01-01.log");
    clock.advance(20 * 3600);
    EXPECT_TRUE(retention.runIfDue(ctx).isEmpty());
    EXPECT_TRUE(files().contains("monitor-2024-01-01.log"));
    clock.advance(4 * 3600);
    EXPECT_EQ(retention.runIfDue(ctx),
              QStringList({"monitor-2024-01-01.log", "monitor-2024-02-17.log"}));
}

TEST_F(LogRetentionTest, TheSettingChoosesTheDaysOrKeepsEverything) {
    const struct {
        const char* days;
        int removed;
        const char* line;
    } cases[] = {
        {"400", 0, nullptr},
        {"10", 1, "Удалены файлы журнала старше 10 дн. - 1 шт."},
        {"0", 0, nullptr},
        {"десять", 0,
         "Ошибка в настройке LOG_DAYS - не число дней: десять. Файлы журнала не "
         "удаляются."},
    };
    for (const auto& c : cases) {
        touch("monitor-2024-05-01.log");
        ASSERT_TRUE(setDeploymentValue(ctx.sql(), DeploymentKey::LogDays, c.days));
        clock.advance(24 * 3600);
        const QDate today = clock.now().date();
        touch(QStringLiteral("monitor-%1.log").arg(today.toString(Qt::ISODate)));
        EXPECT_EQ(retention.runIfDue(ctx).size(), c.removed) << c.days;
        if (c.line) {
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << c.days;
        }
    }
}

} // namespace
