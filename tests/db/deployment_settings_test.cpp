/*
 * Tests how deployment settings are resolved and stored. A value comes from the environment if
 * set, else from a settings file installed with useDeploymentFile, else from the deployment table,
 * else the built-in default. Secret settings are never taken from the file; they are kept
 * enciphered in the table under a key file outside the data folder and read as empty when the
 * stored text is in clear, altered or under another key. Masking and the numeric administrator
 * password are checked as well.
 */
#include "db_test_util.h"

#include "db/deployment_file.h"
#include "db/deployment_settings.h"
#include "db/secret_cipher.h"
#include "db/stored_secrets.h"

#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <unistd.h>

namespace {

// The environment is the process's: each test starts and ends without the overrides.
class DeploymentTest : public DbTest {
protected:
    // Holds the key file and the settings file, apart from the database's data folder.
    QTemporaryDir keyDir;

    void SetUp() override {
        DbTest::SetUp();
        // Overrides left by an earlier test in this process would hide the stored values these
        // tests set.
        clearEnvironment();
        // Outside the data folder, as in a deployment.
        qputenv("TAMBLO_CHECK_KEY_FILE", keyDir.filePath("secret.key").toUtf8());
    }
    void TearDown() override {
        clearEnvironment();
        // Points the key file back at the test key that DbTest uses, so later tests read their
        // secrets with it.
        useTestKeyFile();
    }

    // Reads the raw text of a row straight from the table, bypassing overrides and deciphering;
    // empty when the row is missing or the query fails.
    QString storedValue(const char* name) const {
        QSqlQuery q(conn());
        q.prepare(R"(SELECT "value" FROM "deployment" WHERE "name" = :name)");
        q.bindValue(":name", QString(name));
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }

    // Unsets the environment name of every setting in the table, so no override survives between
    // tests.
    static void clearEnvironment() {
        for (const DeploymentSetting& s : deploymentSettings()) {
            qunsetenv(deploymentEnvironmentName(s.key).toLatin1().constData());
        }
    }
};

TEST_F(DeploymentTest, EnvironmentOverridesStoredValueWhichOverridesDefault) {
    const DeploymentKey key = DeploymentKey::CloudPort;
    // Traced for CLOUD_PORT: default 5432, then stored 6543 and 7654, then the environment's
    // 15432, then an empty environment value, then the stored 7654 once the variable is gone.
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

// The installation's settings file stands between the database and the environment.
TEST_F(DeploymentTest, TheSettingsFileOverridesTheDatabaseAndTheEnvironmentOverridesIt) {
    const QString path = keyDir.filePath("tamblo-check.conf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Names are matched after trimming and without regard to case, quotes around a value are
    // dropped, the later of two lines wins, an empty value still counts as set, and lines starting
    // with # or ; are skipped.
    file.write("# comment\n"
               "; comment too\n"
               "  cloud_port =  6000 \n"
               "CLOUD_HOST=\"cloud.example.com\"\n"
               "CLOUD_USER = first\n"
               "CLOUD_USER = second\n"
               "WEB_SITE =\n"
               "CLOUD_PASSWORD = in-clear\n"
               "NO_SUCH = 1\n"
               "just text\n");
    file.close();
    const DeploymentFile read = readDeploymentFile(path);
    EXPECT_TRUE(read.present);
    const QString at = "Файл настроек " + path + ", строка ";
    EXPECT_EQ(read.problems,
              QStringList({at + "8: CLOUD_PASSWORD - секрет, из файла не берётся; сохраните его "
                                "командой tamblo-checkd secrets set CLOUD_PASSWORD",
                           at + "9: нет такой настройки - NO_SUCH",
                           at + "10: нет знака = (ИМЯ = значение)"}));
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::CloudPort, "7000"));
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::CloudPassword, "stored"));
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::WebSite, "https://example.com"));

    // The file's values are installed for all later lookups rather than passed per call, so the
    // test must reset them afterwards.
    useDeploymentFile(read);
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPort), QString("6000"));
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudHost), QString("cloud.example.com"));
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudUser), QString("second"));
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::WebSite), QString()) << "set empty";
    // The password in the file was refused, so the stored one still applies; CLOUD_DATABASE,
    // absent from both file and table, falls to its default.
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPassword), QString("stored"));
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudDatabase), QString("tamblo_check"));
    qputenv("TAMBLO_CHECK_CLOUD_PORT", "15432");
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPort), QString("15432"));

    // An empty DeploymentFile removes the file layer, so with the variable unset the stored 7000
    // shows again.
    useDeploymentFile(DeploymentFile{});
    qunsetenv("TAMBLO_CHECK_CLOUD_PORT");
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPort), QString("7000"));

    const DeploymentFile missing = readDeploymentFile(keyDir.filePath("none.conf"));
    EXPECT_FALSE(missing.present);
    EXPECT_TRUE(missing.problems.isEmpty() && missing.values.empty());
    if (::geteuid() != 0) { // root reads whatever the mode says
        // With only owner write permission the read fails: the file counts as present but yields
        // no values and one message.
        ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
        const DeploymentFile unreadable = readDeploymentFile(path);
        EXPECT_TRUE(unreadable.present && unreadable.values.empty());
        ASSERT_EQ(unreadable.problems.size(), 1);
        EXPECT_TRUE(unreadable.problems.front().startsWith("Не удалось прочитать файл настроек "));
    }
}

TEST_F(DeploymentTest, DefaultsOfANewFile) {
    // Both the text and the number of the administrator password default to 30; CLOUD_HOST and
    // CLOUD_PASSWORD have no default.
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::AdminPassword), QString("30"));
    EXPECT_EQ(adminPassword(conn()), 30);
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudHost), QString());
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudDatabase), QString("tamblo_check"));
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudUser), QString("postgres"));
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPassword), QString());
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::UpdatePort), QString("21"));
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::LogDays), QString("90"));
    // No secret is written into a new file.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "deployment")").toInt(), 0);
}

TEST_F(DeploymentTest, SecretsAreMaskedWhenSet) {
    struct Case {
        DeploymentKey key;
        const char* value;
        const char* shown;
    };
    // Any non-empty secret shows as eight asterisks whatever its length; an empty secret shows
    // empty, and plain settings show as stored.
    for (const Case& c : {
             Case{DeploymentKey::CloudPassword, "s3cr3t", "********"},
             Case{DeploymentKey::UpdatePassword, "x", "********"},
             Case{DeploymentKey::AdminPassword, "30", "********"},
             Case{DeploymentKey::HttpToken, "t0ken", "********"},
             Case{DeploymentKey::MobileToken, "m0bile", "********"},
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
    // The stored text is trimmed before parsing, text that is not a number falls back to the
    // default 30, and the environment's 12 overrides the table.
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
        // Looking a setting up by its own key must return the same entry, and insert fails on a
        // repeated name.
        EXPECT_EQ(deploymentSetting(s.key).name, s.name);
        EXPECT_TRUE(names.insert(s.name).second) << s.name;
    }
    // With all names distinct, the count pins the table to LogDays + 1 settings.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(DeploymentKey::LogDays) + 1);
    EXPECT_EQ(deploymentEnvironmentName(DeploymentKey::CloudHost),
              QString("TAMBLO_CHECK_CLOUD_HOST"));
}

// The data folder never holds a secret in clear: it is enciphered with a key kept elsewhere,
// and a file taken away from that key yields no password at all rather than a wrong one.
TEST_F(DeploymentTest, SecretsAreStoredEnciphered) {
    const QString password = "пароль-cloud-9";
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::CloudPassword, password));
    const QString stored = storedValue("CLOUD_PASSWORD");
    EXPECT_TRUE(secret::isEnciphered(stored)) << stored.toStdString();
    EXPECT_FALSE(stored.contains("cloud")) << stored.toStdString();
    // The raw file is searched as well, for the UTF-8 bytes of the password, not only the table
    // value.
    QFile file(dbPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains(password.toUtf8()));
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPassword), password);

    // The same text twice gives two different stored forms (a fresh nonce each time).
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::UpdatePassword, password));
    EXPECT_NE(storedValue("UPDATE_PASSWORD"), stored);

    // Not secret: stored as written.
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::CloudUser, "tamblo"));
    EXPECT_EQ(storedValue("CLOUD_USER"), QString("tamblo"));

    // A value written into the table in clear is refused: the default applies (start-up says
    // how to store it, stored_secrets.h).
    run(R"(UPDATE "deployment" SET "value" = 'plain' WHERE "name" = 'UPDATE_PASSWORD')");
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::UpdatePassword), QString());
    EXPECT_TRUE(isRefusedSecret(conn(), DeploymentKey::UpdatePassword));
    // The administrator password is stored properly, then overwritten with a clear 45:
    // adminPassword gives the default 30, not 45, so a clear row cannot set it.
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::AdminPassword, "45"));
    run(R"(UPDATE "deployment" SET "value" = '45' WHERE "name" = 'ADMIN_PASSWORD')");
    EXPECT_EQ(adminPassword(conn()), 30);

    // A changed value or another key: empty, never a wrong password.
    QString tampered = stored;
    // Flips the third character from the end between A and B, so the text surely differs from the
    // stored one.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_EQ(secret::decipher(tampered), std::nullopt);
    // Pointing the key file at a different path makes the stored cipher text unreadable: the
    // password reads empty.
    qputenv("TAMBLO_CHECK_KEY_FILE", keyDir.filePath("other.key").toUtf8());
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPassword), QString());
    // A write made under the other key file still leaves the old cipher text unreadable.
    ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::CloudHost, "x")); // not secret
    EXPECT_EQ(deploymentValue(conn(), DeploymentKey::CloudPassword), QString());
    // Refused like one in clear (a token must then let nobody in), and start-up says so.
    EXPECT_TRUE(isRefusedSecret(conn(), DeploymentKey::CloudPassword));
    // Exactly one start-up message names CLOUD_PASSWORD; on failure every message is printed.
    EXPECT_TRUE(reviewStoredSecrets(conn())
                    .filter(QStringLiteral("Секрет CLOUD_PASSWORD не расшифровывается"))
                    .size() == 1)
        << reviewStoredSecrets(conn()).join('\n').toStdString();
}

} // namespace
