#include "db_test_util.h"

#include "db/deployment_settings.h"

#include <set>

namespace {

// The environment is the process's: each test starts and ends without the overrides.
class DeploymentTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        clearEnvironment();
    }
    void TearDown() override { clearEnvironment(); }

    static void clearEnvironment() {
        for (const DeploymentSetting& s : deploymentSettings()) {
            qunsetenv(deploymentEnvironmentName(s.key).toLatin1().constData());
        }
    }
};

TEST_F(DeploymentTest, EnvironmentOverridesStoredValueWhichOverridesDefault) {
    const DeploymentKey key = DeploymentKey::CloudPort;
    EXPECT_EQ(deploymentValue(conn(), key), QString("5432"));

    ASSERT_TRUE(setDeploymentValue(conn(), key, "6543"));
    EXPECT_EQ(deploymentValue(conn(), key), QString("6543"));
    ASSERT_TRUE(setDeploymentValue(conn(), key, "7654")); // replaces, no second row
    EXPECT_EQ(deploymentValue(conn(), key), QString("7654"));
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "deployment")").toInt(), 1);

    qputenv("TAMBLO_CHECK_CLOUD_PORT", "15432");
    EXPECT_EQ(deploymentValue(conn(), key), QString("15432"));
    qputenv("TAMBLO_CHECK_CLOUD_PORT", ""); // set but empty still overrides
    EXPECT_EQ(deploymentValue(conn(), key), QString());
    qunsetenv("TAMBLO_CHECK_CLOUD_PORT");
    EXPECT_EQ(deploymentValue(conn(), key), QString("7654"));
}

TEST_F(DeploymentTest, DefaultsOfANewFile) {
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::AdminPassword), QString("30"));
    EXPECT_EQ(adminPassword(conn()), 30);
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::StatisticsHost), QString());
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPassword), QString());
    // No secret is written into a new file.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "deployment")").toInt(), 0);
}

TEST_F(DeploymentTest, SecretsAreMaskedWhenSet) {
    struct Case {
        DeploymentKey key;
        const char* value;
        const char* shown;
    };
    for (const Case& c : {
             Case{DeploymentKey::CloudPassword, "s3cr3t", "********"},
             Case{DeploymentKey::UpdatePassword, "x", "********"},
             Case{DeploymentKey::AdminPassword, "30", "********"},
             Case{DeploymentKey::CloudPassword, "", ""},
             Case{DeploymentKey::CloudUser, "tamblo", "tamblo"},
             Case{DeploymentKey::UpdateHost, "ftp.example.org", "ftp.example.org"},
         }) {
        const char* name = deploymentSetting(c.key).name;
        ASSERT_TRUE(setDeploymentValue(conn(), c.key, c.value));
        EXPECT_EQ(maskedDeploymentValue(conn(), c.key), QString(c.shown)) << name << "=" << c.value;
    }
    // A secret from the environment is masked too.
    qputenv("TAMBLO_CHECK_UPDATE_PASSWORD", "fromenv");
    EXPECT_EQ(maskedDeploymentValue(conn(), DeploymentKey::UpdatePassword), QString("********"));
}

TEST_F(DeploymentTest, AdministratorPasswordAsANumber) {
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::AdminPassword, " 45 "));
    EXPECT_EQ(adminPassword(conn()), 45);
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::AdminPassword, "сорок"));
    EXPECT_EQ(adminPassword(conn()), 30);
    qputenv("TAMBLO_CHECK_ADMIN_PASSWORD", "12");
    EXPECT_EQ(adminPassword(conn()), 12);
}

TEST_F(DeploymentTest, EveryKeyHasItsOwnName) {
    std::set<std::string> names;
    for (const DeploymentSetting& s : deploymentSettings()) {
        EXPECT_EQ(deploymentSetting(s.key).name, s.name);
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
    }
    EXPECT_EQ(names.size(), static_cast<std::size_t>(DeploymentKey::UpdatePassword) + 1);
    EXPECT_EQ(deploymentEnvironmentName(DeploymentKey::StatisticsHost),
              QString("TAMBLO_CHECK_STATISTICS_HOST"));
}

} // namespace
