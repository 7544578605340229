// tamblo-checkd settings show | set KEY VALUE…

#include "app/admin_internal.h"
#include "db/secret_cipher.h"
#include "db/settings_fields.h"
#include "db/sql_util.h"
#include "db/transaction.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

namespace admin {

namespace {

// Secret fields are given as their display text, not their value; flags become JSON booleans,
// numeric fields integers, and everything else strings.
QJsonValue jsonValue(const SettingsRecord& record, const SettingsField& field) {
    if (field.kind == SettingsFieldKind::Secret) {
        return settingsFieldDisplay(record, field);
    }
    const QVariant value = settingsFieldValue(record, field);
    if (field.flag) {
        return value.toBool();
    }
    if (field.number) {
        return value.toInt();
    }
    return value.toString();
}

} // namespace

AdminResult settingsShow(const Args& args, const QSqlDatabase& db) {
    const SettingsRecord record = loadSettings(db);
    if (args.json) {
        QJsonObject json;
        for (const SettingsField& field : settingsFields()) {
            // Keys follow the field table's names, so the JSON object has one entry per settings
            // field.
            json.insert(QLatin1String(field.name), jsonValue(record, field));
        }
        return done(jsonText(json));
    }
    QList<QStringList> rows{
        {QStringLiteral("Поле"), QStringLiteral("Значение"), QStringLiteral("Назначение")}};
    for (const SettingsField& field : settingsFields()) {
        // The text form shows the display value and the field's label, not the raw stored value.
        rows << QStringList{QLatin1String(field.name), settingsFieldDisplay(record, field),
                            QString::fromUtf8(field.label)};
    }
    return done(table(rows));
}

namespace {

// Writes only the fields given, so that a change the server makes meanwhile to another field
// (cloud exchange switched off at start-up) is kept.
bool storeFields(const QSqlDatabase& db, const SettingsRecord& record,
                 const QList<const SettingsField*>& fields, QString* error) {
    // Builds one quoted assignment per field with a placeholder of the same name; for fields a and
    // b the query reads UPDATE "ini" SET "a" = :a, "b" = :b WHERE "nn" = :nn.
    QStringList assignments;
    for (const SettingsField* field : fields) {
        assignments << QStringLiteral(R"("%1" = :%1)").arg(QLatin1String(field->name));
    }
    QSqlQuery update(db);
    if (!sqlutil::prepare(update,
                          QStringLiteral(R"(UPDATE "ini" SET )") + assignments.join(u", ") +
                              QStringLiteral(R"( WHERE "nn" = :nn)"),
                          error)) {
        return false;
    }
    for (const SettingsField* field : fields) {
        QVariant value = settingsFieldValue(record, *field);
        // Flags go through sqlutil::boolValue, secrets are enciphered first, and other fields are
        // bound as the record holds them.
        if (field->flag) {
            value = sqlutil::boolValue(value.toBool());
        } else if (field->kind == SettingsFieldKind::Secret) {
            // Never in clear in the data folder.
            const std::optional<QString> stored = secret::encipher(value.toString(), error);
            if (!stored) {
                return false;
            }
            value = *stored;
        }
        update.bindValue(u':' + QLatin1String(field->name), value);
    }
    update.bindValue(QStringLiteral(":nn"), record.nn);
    if (!sqlutil::exec(update, error)) {
        return false;
    }
    // Exactly one row must match nn; zero rows means the settings row is missing and is reported
    // as an error.
    if (update.numRowsAffected() != 1) {
        *error = QStringLiteral("в базе данных нет записи настроек");
        return false;
    }
    return true;
}

} // namespace

AdminResult settingsSet(const Args& args, const QSqlDatabase& sql) {
    // Everything after the command words is taken as KEY VALUE pairs, so an odd count cannot be
    // paired and is refused before the database is touched.
    const QStringList pairs = args.words.mid(2);
    if (pairs.size() % 2 != 0) {
        return usage(QStringLiteral("settings set ждёт пары KEY VALUE"),
                     QStringLiteral("settings"));
    }
    // Loading and writing share one transaction; every refusal below returns before commit.
    Transaction transaction(sql);
    if (!transaction.isActive()) {
        return refused(transaction.error());
    }
    // before stays untouched so the report can show each field's old value next to its new one.
    const SettingsRecord before = loadSettings(sql);
    SettingsRecord record = before;
    QList<const SettingsField*> changed;
    QStringList problems;
    for (qsizetype i = 0; i < pairs.size(); i += 2) {
        const SettingsField* field = findSettingsField(pairs[i]);
        if (!field) {
            problems << QStringLiteral("нет поля настроек %1").arg(pairs[i]);
            continue;
        }
        // Only secret values go through valueOrStdin; every other value is taken as typed.
        const QString value =
            field->kind == SettingsFieldKind::Secret ? valueOrStdin(pairs[i + 1]) : pairs[i + 1];
        // Every pair is checked so all problems are reported together. A field named twice enters
        // changed once and keeps its last value: "A 1 A 2" stores 2.
        const QString why = setSettingsField(record, *field, value);
        if (!why.isEmpty()) {
            problems << why;
        } else if (!changed.contains(field)) {
            changed << field;
        }
    }
    if (problems.isEmpty()) {
        // The check of the whole record runs only when each single field was accepted.
        if (const QString why = checkSettingsRecord(record); !why.isEmpty()) {
            problems << why;
        }
    }
    if (!problems.isEmpty()) {
        // Joining with the program prefix makes each later problem read as its own message line.
        return refused(problems.join(QStringLiteral("\ntamblo-checkd: ")) +
                       QStringLiteral("\nНастройки не изменены."));
    }
    QString error;
    // An empty error means the update itself succeeded and the commit failed, so the transaction's
    // error is reported.
    if (!storeFields(sql, record, changed, &error) || !transaction.commit()) {
        return refused(QStringLiteral("не удалось записать настройки - ") +
                       (error.isEmpty() ? transaction.error() : error));
    }
    QString out;
    for (const SettingsField* field : changed) {
        const QString was = settingsFieldDisplay(before, *field);
        const QString now = settingsFieldDisplay(record, *field);
        // Unchanged plain fields are marked as such; secrets always show old and new display text,
        // since their display may not reveal a change.
        out += was == now && field->kind != SettingsFieldKind::Secret
                   ? QStringLiteral("%1: %2 (без изменений)\n").arg(QLatin1String(field->name), now)
                   : QStringLiteral("%1: %2 -> %3\n").arg(QLatin1String(field->name), was, now);
    }
    return done(out + notifyServer(args.dataDir));
}

} // namespace admin
