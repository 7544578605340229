// tamblo-checkd secrets list | set NAME | remove NAME

#include "app/admin_internal.h"
#include "db/deployment_settings.h"
#include "db/secret_cipher.h"
#include "db/stored_secrets.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <cstdio>
#include <termios.h>
#include <unistd.h>

namespace admin {

namespace {

// Gathers the names of the settings marked secret, in the order deploymentSettings gives them, to
// list the valid choices in the refusal from secretKey.
QStringList secretNames() {
    QStringList names;
    for (const DeploymentSetting& setting : deploymentSettings()) {
        if (setting.secret) {
            names << QString::fromLatin1(setting.name);
        }
    }
    return names;
}

// The secret a command names, or the usage answer in *refusal.
std::optional<DeploymentKey> secretKey(const Args& args, AdminResult* refusal) {
    // value(2) yields an empty string instead of reading out of range when the command has no
    // third word.
    const QString name = args.words.value(2);
    const std::optional<DeploymentKey> key = deploymentKeyNamed(name);
    // A known key that is not a secret is refused like an unknown name, so these commands cannot
    // read or change ordinary settings.
    if (!key || !deploymentSetting(*key).secret) {
        *refusal = usage(QStringLiteral("нет секрета %1 (секреты: %2)")
                             .arg(name, secretNames().join(QStringLiteral(", "))),
                         QStringLiteral("secrets"));
        return std::nullopt;
    }
    return key;
}

// One line of standard input, without its line break. On a terminal the operator is asked for
// it and the typing is not shown.
std::optional<QString> readSecretLine(const QString& name) {
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    // Echo is turned off only when the terminal's attributes could be read, and saved keeps them
    // so they can be put back after reading.
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        // Clearing ECHO hides the typed characters; TCSAFLUSH also discards anything typed before
        // the prompt appeared.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        // The prompt goes to stderr so that stdout carries only the command's result.
        std::fputs(QStringLiteral("Значение %1: ").arg(name).toUtf8().constData(), stderr);
        std::fflush(stderr);
    }
    QFile in;
    QByteArray line;
    // QFile wraps the already open stdin stream; readLine keeps the line break, which is stripped
    // below.
    const bool opened = in.open(stdin, QIODevice::ReadOnly);
    if (opened) {
        line = in.readLine();
    }
    // Restoring comes before the failure check, so the terminal gets its echo back even when stdin
    // could not be opened; the newline stands in for the Enter key that was not echoed.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    if (!opened) {
        return std::nullopt;
    }
    // Strips every trailing CR and LF, so "abc\r\n" becomes "abc"; an empty line becomes an empty
    // string, which secretsSet refuses.
    while (line.endsWith('\n') || line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

// What the table holds for a secret, as the operator may see it.
QString state(const QSqlDatabase& db, DeploymentKey key) {
    // Checks run from weakest to strongest: absent or empty, stored in clear, not decipherable
    // with the current key, then old or current form.
    const std::optional<QString> stored = storedDeploymentValue(db, key);
    if (!stored || stored->isEmpty()) {
        return QStringLiteral("не задан");
    }
    if (!secret::isEnciphered(*stored)) {
        return QStringLiteral("открытым текстом: не используется, задайте заново");
    }
    if (!secret::decipher(*stored)) {
        return QStringLiteral("не расшифровывается этим ключом: задайте заново");
    }
    return secret::isOldForm(*stored)
               ? QStringLiteral("задан (прежний формат, сервер перезапишет его при запуске)")
               : QStringLiteral("задан");
}

} // namespace

// The JSON and text forms list the same secrets with the same states, plus the path of the key
// file.
AdminResult secretsList(const Args& args, const QSqlDatabase& db) {
    if (args.json) {
        QJsonArray array;
        for (const DeploymentSetting& setting : deploymentSettings()) {
            if (setting.secret) {
                array.append(QJsonObject{{QStringLiteral("name"), QLatin1String(setting.name)},
                                         {QStringLiteral("state"), state(db, setting.key)}});
            }
        }
        return done(jsonText(QJsonObject{{QStringLiteral("keyFile"), secret::keyFilePath()},
                                         {QStringLiteral("secrets"), array}}));
    }
    QList<QStringList> rows{{QStringLiteral("Секрет"), QStringLiteral("Состояние")}};
    for (const DeploymentSetting& setting : deploymentSettings()) {
        if (setting.secret) {
            rows << QStringList{QLatin1String(setting.name), state(db, setting.key)};
        }
    }
    return done(table(rows) + QStringLiteral("Ключ: ") + secret::keyFilePath() + u'\n');
}

// Order matters: the name is checked before anything is read, and the value is checked before the
// key file is made or the database touched.
AdminResult secretsSet(const Args& args, const QSqlDatabase& db) {
    AdminResult refusal;
    const std::optional<DeploymentKey> key = secretKey(args, &refusal);
    if (!key) {
        return refusal;
    }
    const QString name = QLatin1String(deploymentSetting(*key).name);
    // The prompt shows the setting's own name, not the word the operator typed.
    const std::optional<QString> value = readSecretLine(name);
    if (!value) {
        return refused(QStringLiteral("не удалось прочитать значение со стандартного ввода"));
    }
    if (value->isEmpty()) {
        return refused(QStringLiteral("пустое значение не сохранено (удалить секрет: "
                                      "tamblo-checkd secrets remove %1)")
                           .arg(name));
    }
    if (*key == DeploymentKey::AdminPassword && !number(*value)) {
        return refused(QStringLiteral("ADMIN_PASSWORD - пароль администратора кассы, число"));
    }
    QString error;
    // The key must exist before writing; on failure error holds the reason, and nothing is stored.
    if (!secret::ensureKey(&error)) {
        return refused(error);
    }
    if (!setDeploymentValue(db, *key, *value)) {
        return refused(QStringLiteral("не удалось записать секрет %1 в базу данных").arg(name));
    }
    // The server is notified only after the write succeeded, and its answer is added to the
    // output.
    return done(QStringLiteral("Секрет %1 сохранён зашифрованным (ключ %2).\n")
                    .arg(name, secret::keyFilePath()) +
                notifyServer(args.dataDir));
}

AdminResult secretsRemove(const Args& args, const QSqlDatabase& db) {
    AdminResult refusal;
    const std::optional<DeploymentKey> key = secretKey(args, &refusal);
    if (!key) {
        return refusal;
    }
    const QString name = QLatin1String(deploymentSetting(*key).name);
    // Removal deletes the stored value and does not touch the key file.
    if (!removeDeploymentValue(db, *key)) {
        return refused(QStringLiteral("не удалось удалить секрет %1").arg(name));
    }
    return done(QStringLiteral("Секрет %1 удалён.\n").arg(name) + notifyServer(args.dataDir));
}

} // namespace admin
