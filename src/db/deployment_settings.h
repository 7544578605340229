#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <span>

// Settings that are not the operator's: the maker's service addresses and credentials and the
// registrars' administrator password. Stored in the table "deployment" of the local database
// (name, value); the settings file of the installation (deployment_file.h) overrides the
// stored value, an environment variable TAMBLO_CHECK_<NAME> overrides both, and a default
// applies when none is set. Secret values are stored enciphered (secret_cipher.h),
// shown masked and never logged.
enum class DeploymentKey {
    AdminPassword, // registrars' system-administrator password, default 30
    CloudHost,     // the cloud database server; the reachability probe sends its echo there too
    CloudPort,
    CloudDatabase,
    CloudUser,
    CloudPassword,
    CloudSslMode,     // libpq's sslmode towards the cloud, default verify-full
    CloudSslRootCert, // the certificates the cloud's is checked against; empty: the system's
    UpdateHost,       // FTP server of the version file
    UpdatePort,
    UpdateUser,
    UpdatePassword,
    UpdatePage,    // the download page "Скачать обновление" opens
    HttpAllow,     // addresses and networks that may talk to the HTTP servers
    HttpToken,     // when set, every request to the web receipt server carries
                   //   "Authorization: Bearer <token>"
    MobileToken,   // the same for the mobile cashier server
    WebSite,       // the maker's website, the link of the about window
    InputMaxBytes, // the largest receipt, report, correction or order file read, in bytes
    LogDays,       // daily log files older than this many days are removed; 0 keeps them all
};

struct DeploymentSetting {
    DeploymentKey key;
    const char* name; // e.g. "ADMIN_PASSWORD"; the env variable is TAMBLO_CHECK_<name>
    const char* defaultValue;
    bool secret;
};

const DeploymentSetting& deploymentSetting(DeploymentKey key);
// Every key, in the order of the enum (for a settings view listing them all).
std::span<const DeploymentSetting> deploymentSettings();
// "TAMBLO_CHECK_" followed by the key's name.
QString deploymentEnvironmentName(DeploymentKey key);

// A secret stored enciphered whose key is missing or does not fit reads as empty; one stored
// in clear (written into the table by hand) is refused: its default applies.
QString deploymentValue(const QSqlDatabase& db, DeploymentKey key);
// The value as the table holds it (enciphered for a secret), nullopt when there is none.
std::optional<QString> storedDeploymentValue(const QSqlDatabase& db, DeploymentKey key);
// A secret the table holds that cannot be used (and no environment variable overrides): in
// clear, or enciphered with a key that is lost or does not fit. Refused: a token must then
// let nobody in rather than everybody.
bool isRefusedSecret(const QSqlDatabase& db, DeploymentKey key);
// Removes the stored value, so the default applies. False on a database error.
bool removeDeploymentValue(const QSqlDatabase& db, DeploymentKey key);
// The key of a name such as "CLOUD_PASSWORD" (letter case ignored).
std::optional<DeploymentKey> deploymentKeyNamed(const QString& name);
// False on a database error, or for a secret when the key file can be neither read nor made.
bool setDeploymentValue(const QSqlDatabase& db, DeploymentKey key, const QString& value);
// The value as the operator may see it: secrets as "********" when set.
QString maskedDeploymentValue(const QSqlDatabase& db, DeploymentKey key);

// The administrator password as a number (30 when the stored text is not a number).
int adminPassword(const QSqlDatabase& db);
