/*
 * Holds the fixed table of deployment settings (name, default, secret flag) and resolves a key's
 * value in this order: environment variable, the installed settings file, the row in "deployment",
 * then the default. Writes only ever reach the table, and secrets are enciphered with
 * secret_cipher on the way in and deciphered on the way out. Lookups by key or by name scan the
 * table linearly, so each enum key needs one entry here.
 */
#include "db/deployment_settings.h"

#include "common/number_format.h"
#include "db/cached_query.h"
#include "db/deployment_file.h"
#include "db/secret_cipher.h"
#include "db/sql_util.h"

#include <QSqlQuery>
#include <array>
#include <optional>

namespace {

// Entries are in the enum's order, and deploymentSettings() hands the array out as it is. A key
// left out here would make deploymentSetting() return the first entry.
constexpr std::array kSettings{
    DeploymentSetting{DeploymentKey::AdminPassword, "ADMIN_PASSWORD", "30", true},
    // Empty: the probe has nowhere to send its echo and reports no answer.
    DeploymentSetting{DeploymentKey::CloudHost, "CLOUD_HOST", "", false},
    DeploymentSetting{DeploymentKey::CloudPort, "CLOUD_PORT", "5432", false},
    DeploymentSetting{DeploymentKey::CloudDatabase, "CLOUD_DATABASE", "tamblo_check", false},
    DeploymentSetting{DeploymentKey::CloudUser, "CLOUD_USER", "postgres", false},
    DeploymentSetting{DeploymentKey::CloudPassword, "CLOUD_PASSWORD", "", true},
    // The cloud's certificate is checked, its name too: the password and the orders to print
    // go to no one else.
    DeploymentSetting{DeploymentKey::CloudSslMode, "CLOUD_SSLMODE", "verify-full", false},
    DeploymentSetting{DeploymentKey::CloudSslRootCert, "CLOUD_SSLROOTCERT", "", false},
    // Empty: no update server, no check.
    DeploymentSetting{DeploymentKey::UpdateHost, "UPDATE_HOST", "", false},
    DeploymentSetting{DeploymentKey::UpdatePort, "UPDATE_PORT", "21", false},
    DeploymentSetting{DeploymentKey::UpdateUser, "UPDATE_USER", "", false},
    DeploymentSetting{DeploymentKey::UpdatePassword, "UPDATE_PASSWORD", "", true},
    DeploymentSetting{DeploymentKey::UpdatePage, "UPDATE_PAGE", "", false},
    // The machine itself and the private networks: a shop outside is added by name.
    DeploymentSetting{DeploymentKey::HttpAllow, "HTTP_ALLOW",
                      "127.0.0.0/8, ::1, 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16, fc00::/7",
                      false},
    DeploymentSetting{DeploymentKey::HttpToken, "HTTP_TOKEN", "", true},
    // Its own, so that a shop can guard web receipts without shutting its mobile cashiers out.
    DeploymentSetting{DeploymentKey::MobileToken, "MOBILE_TOKEN", "", true},
    DeploymentSetting{DeploymentKey::WebSite, "WEB_SITE", "", false},
    DeploymentSetting{DeploymentKey::InputMaxBytes, "INPUT_MAX_BYTES", "1048576", false},
    DeploymentSetting{DeploymentKey::LogDays, "LOG_DAYS", "90", false},
};

// The fallback for adminPassword(). It equals the table's default text "30" but is a separate
// value, so changing one does not change the other.
constexpr int kDefaultAdminPassword = 30;

// Every failure is folded into nullopt: the query could not be prepared, it failed to run, there
// is no row, or the value is NULL. A database error therefore reads like "not stored", and the
// caller falls through to the default.
std::optional<QString> storedValue(const QSqlDatabase& db, const char* name) {
    sqlutil::CachedQuery query(
        db, QStringLiteral(R"(SELECT "value" FROM "deployment" WHERE "name" = :name)"));
    if (!query.ok())
        return std::nullopt;
    query->bindValue(QStringLiteral(":name"), QString::fromLatin1(name));
    if (!query->exec() || !query->next() || query->value(0).isNull()) {
        return std::nullopt;
    }
    return query->value(0).toString();
}

} // namespace

std::span<const DeploymentSetting> deploymentSettings() {
    return kSettings;
}

const DeploymentSetting& deploymentSetting(DeploymentKey key) {
    for (const DeploymentSetting& setting : kSettings) {
        if (setting.key == key) {
            return setting;
        }
    }
    return kSettings.front(); // unreachable while the table lists every key
}

QString deploymentEnvironmentName(DeploymentKey key) {
    return QStringLiteral("TAMBLO_CHECK_") + QString::fromLatin1(deploymentSetting(key).name);
}

QString deploymentValue(const QSqlDatabase& db, DeploymentKey key) {
    const DeploymentSetting& setting = deploymentSetting(key);
    const QByteArray envName = deploymentEnvironmentName(key).toLatin1();
    // A variable that is set but empty still wins and yields an empty value.
    if (qEnvironmentVariableIsSet(envName.constData())) {
        return qEnvironmentVariable(envName.constData());
    }
    if (const QString* fromFile = deploymentFileValue(key)) {
        return *fromFile;
    }
    // A non-secret stored value is returned as it is, even when empty, which keeps the default
    // from applying.
    if (std::optional<QString> stored = storedValue(db, setting.name)) {
        if (!setting.secret) {
            return *stored;
        }
        // A secret written into the table in clear is refused (start-up says so and how to
        // store it): what the data folder holds in clear is no secret.
        if (secret::isEnciphered(*stored)) {
            // A cipher text that fails to decipher yields empty rather than the default. Clear
            // text falls past this and gets the default.
            return secret::decipher(*stored).value_or(QString());
        }
    }
    return QString::fromUtf8(setting.defaultValue);
}

bool setDeploymentValue(const QSqlDatabase& db, DeploymentKey key, const QString& value) {
    // The table never receives a secret as given; if enciphering fails, nothing is written.
    QString stored = value;
    if (deploymentSetting(key).secret) {
        const std::optional<QString> enciphered = secret::encipher(value);
        if (!enciphered) {
            return false;
        }
        stored = *enciphered;
    }
    QSqlQuery query(db);
    QString error;
    if (!sqlutil::prepare(
            query,
            QStringLiteral(R"(INSERT INTO "deployment" ("name", "value") VALUES (:name, :value)
                             ON CONFLICT ("name") DO UPDATE SET "value" = excluded."value")"),
            &error)) {
        return false;
    }
    query.bindValue(QStringLiteral(":name"), QString::fromLatin1(deploymentSetting(key).name));
    query.bindValue(QStringLiteral(":value"), stored);
    // The error text stays local; callers see only false.
    return sqlutil::exec(query, &error);
}

std::optional<QString> storedDeploymentValue(const QSqlDatabase& db, DeploymentKey key) {
    return storedValue(db, deploymentSetting(key).name);
}

bool isRefusedSecret(const QSqlDatabase& db, DeploymentKey key) {
    // Non-secrets are never refused, and an environment variable hides whatever the table holds.
    if (!deploymentSetting(key).secret ||
        qEnvironmentVariableIsSet(deploymentEnvironmentName(key).toLatin1().constData())) {
        return false;
    }
    const std::optional<QString> stored = storedDeploymentValue(db, key);
    // An empty stored value is not refused. For example, a stored "abc" that is not enciphered is
    // refused, and so is a cipher text that fails to decipher.
    return stored && !stored->isEmpty() &&
           (!secret::isEnciphered(*stored) || !secret::decipher(*stored));
}

bool removeDeploymentValue(const QSqlDatabase& db, DeploymentKey key) {
    QSqlQuery query(db);
    QString error;
    if (!sqlutil::prepare(query, QStringLiteral(R"(DELETE FROM "deployment" WHERE "name" = :name)"),
                          &error)) {
        return false;
    }
    query.bindValue(QStringLiteral(":name"), QString::fromLatin1(deploymentSetting(key).name));
    return sqlutil::exec(query, &error);
}

std::optional<DeploymentKey> deploymentKeyNamed(const QString& name) {
    for (const DeploymentSetting& setting : kSettings) {
        // The match ignores case: "cloud_port" finds CLOUD_PORT.
        if (name.compare(QLatin1String(setting.name), Qt::CaseInsensitive) == 0) {
            return setting.key;
        }
    }
    return std::nullopt;
}

QString maskedDeploymentValue(const QSqlDatabase& db, DeploymentKey key) {
    const QString value = deploymentValue(db, key);
    // An empty secret is shown empty, so the operator can tell an unset secret from a set one.
    if (deploymentSetting(key).secret && !value.isEmpty()) {
        return QStringLiteral("********");
    }
    return value;
}

int adminPassword(const QSqlDatabase& db) {
    // Text that fmt::parseInt rejects, such as "abc", gives 30.
    return fmt::parseInt(deploymentValue(db, DeploymentKey::AdminPassword))
        .value_or(kDefaultAdminPassword);
}
