#include "db/deployment_settings.h"
#include "db/sql_util.h"
#include "support/server_context_fixture.h"

#include <QSqlDatabase>

namespace {

class ServerContextSettingsTest : public ServerContextTest {
protected:
    // A second connection to the same file, as a window or the admin command has.
    QSqlDatabase other() {
        if (!m_other) {
            QString error;
            m_other = Database::open(dir.filePath("db.sqlite"), dir.path(), "other", &error);
            EXPECT_TRUE(m_other) << error.toStdString();
        }
        return m_other->connection();
    }

    std::unique_ptr<Database> m_other;
};

// The work thread keeps the settings record between reads; every way a setting changes while
// the server runs must still reach it.
TEST_F(ServerContextSettingsTest, KeptRecordFollowsEveryWriter) {
    ASSERT_EQ(ctx.settings().themes, 0);
    ASSERT_FALSE(ctx.settings().CatIN.isEmpty());

    // Another connection commits (another process, a window's connection).
    ASSERT_TRUE(sqlutil::exec(other(), R"(UPDATE "ini" SET "CatIN" = '/elsewhere')", nullptr));
    EXPECT_EQ(ctx.settings().CatIN, "/elsewhere") << "another connection's commit";

    // The work connection itself writes: its own commits leave its data version as it was.
    ASSERT_TRUE(saveTheme(ctx.sql(), 2));
    EXPECT_EQ(ctx.settings().themes, 2) << "a save on the work connection";
    ASSERT_TRUE(saveActiveCloud(ctx.sql(), true));
    EXPECT_TRUE(ctx.settings().active_cloud) << "a save on the work connection";
    SettingsRecord s = ctx.settings();
    s.Interval = 7;
    ASSERT_TRUE(saveSettings(ctx.sql(), s));
    EXPECT_EQ(ctx.settings().Interval, 7) << "the whole record saved on the work connection";

    // Unchanged since: the same record again.
    EXPECT_EQ(ctx.settings().Interval, 7);
    EXPECT_EQ(ctx.settings().CatIN, "/elsewhere");
}

// The statements kept per connection hold no read snapshot between uses, and a repaired file
// gets statements of its own.
TEST_F(ServerContextSettingsTest, KeptStatementsSeeLaterCommitsAndSurviveARepair) {
    const auto page = [&] { return deploymentValue(ctx.sql(), DeploymentKey::UpdatePage); };
    ASSERT_TRUE(setDeploymentValue(ctx.sql(), DeploymentKey::UpdatePage, "https://a.example"));
    ASSERT_EQ(page(), "https://a.example");
    ASSERT_TRUE(setDeploymentValue(other(), DeploymentKey::UpdatePage, "https://b.example"));
    EXPECT_EQ(page(), "https://b.example") << "another connection's commit";

    m_other.reset();
    QString error;
    ASSERT_TRUE(ctx.db->repair(&error)) << error.toStdString();
    EXPECT_EQ(page(), "https://b.example") << "after a repair";
    ASSERT_TRUE(setDeploymentValue(ctx.sql(), DeploymentKey::UpdatePage, "https://c.example"));
    EXPECT_EQ(page(), "https://c.example") << "after a repair";
}

} // namespace
