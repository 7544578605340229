/*
 * Checks the secrets already stored in the database and rewrites old-form ones. It looks at each
 * secret deployment setting and at password_cloud in every "ini" row. Each value is sorted as
 * empty, in clear, unreadable with the current key, or in the old cipher form, and each finding
 * adds one operator line. The two parts treat clear values differently: a deployment secret in
 * clear is only reported, while a clear cloud password is enciphered and stored.
 */
#include "db/stored_secrets.h"

#include "db/deployment_settings.h"
#include "db/secret_cipher.h"
#include "db/sql_util.h"

#include <QSqlQuery>

namespace {

QString unreadableLine(const QString& name) {
    return QStringLiteral("Ошибка. Секрет %1 не расшифровывается ключом %2: задайте его заново "
                          "(tamblo-checkd secrets set %1)")
        .arg(name, secret::keyFilePath());
}

QString restoredLine(const QString& name) {
    return QStringLiteral("Секрет %1 перезаписан в новом формате шифрования").arg(name);
}

// Only secret settings with a non-empty stored value are examined. A clear value is reported and
// left alone. A value that does not decipher is reported and kept. A readable old-form value is
// passed to setDeploymentValue, and a line follows only when that returns true.
void reviewDeployment(const QSqlDatabase& db, QStringList* lines) {
    for (const DeploymentSetting& setting : deploymentSettings()) {
        const QString name = QString::fromLatin1(setting.name);
        const std::optional<QString> stored = storedDeploymentValue(db, setting.key);
        if (!setting.secret || !stored || stored->isEmpty()) {
            continue;
        }
        if (!secret::isEnciphered(*stored)) {
            *lines << clearSecretLine(name);
            continue;
        }
        const std::optional<QString> plain = secret::decipher(*stored);
        if (!plain) {
            *lines << unreadableLine(name);
        } else if (secret::isOldForm(*stored) && setDeploymentValue(db, setting.key, *plain)) {
            *lines << restoredLine(name);
        }
    }
}

// Walks every row of "ini", not just the first. Empty values and values already in the current
// enciphered form are skipped. A failure to decipher or encipher adds a line and leaves the row
// unchanged. A failed update leaves it unchanged with no line. A failed SELECT returns without any
// line.
void reviewCloudPassword(const QSqlDatabase& db, QStringList* lines) {
    QSqlQuery rows(db);
    QString error;
    if (!sqlutil::prepare(rows, QStringLiteral(R"(SELECT "nn", "password_cloud" FROM "ini")"),
                          &error) ||
        !sqlutil::exec(rows, &error)) {
        return;
    }
    const QString name = QStringLiteral("password_cloud");
    while (rows.next()) {
        const QString stored = rows.value(1).toString();
        if (stored.isEmpty() || (secret::isEnciphered(stored) && !secret::isOldForm(stored))) {
            continue;
        }
        const std::optional<QString> plain =
            secret::isEnciphered(stored) ? secret::decipher(stored) : stored;
        if (!plain) {
            *lines << unreadableLine(name);
            continue;
        }
        const std::optional<QString> enciphered = secret::encipher(*plain, &error);
        if (!enciphered) {
            *lines << QStringLiteral("Ошибка. ") + error;
            continue;
        }
        QSqlQuery update(db);
        if (sqlutil::prepare(
                update,
                QStringLiteral(R"(UPDATE "ini" SET "password_cloud" = :value WHERE "nn" = :nn)"),
                &error)) {
            update.bindValue(QStringLiteral(":value"), *enciphered);
            update.bindValue(QStringLiteral(":nn"), rows.value(0));
            if (sqlutil::exec(update, &error)) {
                *lines << restoredLine(name);
            }
        }
    }
}

} // namespace

QString clearSecretLine(const QString& name) {
    return QStringLiteral("Ошибка. Секрет %1 записан в базу данных открытым текстом и не "
                          "используется. Сохраните его зашифрованным: tamblo-checkd secrets set "
                          "%1 (значение читается со стандартного ввода)")
        .arg(name);
}

// Deployment settings are reviewed first, so their lines come before the cloud password's.
QStringList reviewStoredSecrets(const QSqlDatabase& db) {
    QStringList lines;
    reviewDeployment(db, &lines);
    reviewCloudPassword(db, &lines);
    return lines;
}
