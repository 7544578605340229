/*
 * Reads and writes the settings record, which is the lowest-"nn" row of "ini". loadSettings
 * selects that row and deciphers password_cloud. saveSettings enciphers the password, then writes
 * every field through updateOrInsert, with bindFields filling the same placeholders for both the
 * UPDATE and the INSERT. saveActiveCloud and saveTheme change one column of that row through
 * saveField and leave the other columns as they are. Every save raises a process-wide counter
 * before it touches the database, so settingsWriteCount rises even when the write then fails.
 */
#include "db/settings_record.h"

#include "db/secret_cipher.h"
#include "db/sql_util.h"

#include <QSqlQuery>
#include <atomic>

namespace {

using namespace sqlutil;

// passwordStored: password_cloud as stored, enciphered.
void bindFields(QSqlQuery& query, const SettingsRecord& s, const QString& passwordStored) {
    // Binds every field except nn, which updateOrInsert binds itself, so the UPDATE and INSERT of
    // saveSettings share this one list; booleans go in as 1 or 0.
    query.bindValue(QStringLiteral(":Naim_Prof"), s.Naim_Prof);
    query.bindValue(QStringLiteral(":CatIN"), s.CatIN);
    query.bindValue(QStringLiteral(":CatOutArh"), s.CatOutArh);
    query.bindValue(QStringLiteral(":Interval"), s.Interval);
    query.bindValue(QStringLiteral(":CatOut"), s.CatOut);
    query.bindValue(QStringLiteral(":SyncDateTime"), boolValue(s.SyncDateTime));
    query.bindValue(QStringLiteral(":Num_dog_cloud"), s.Num_dog_cloud);
    query.bindValue(QStringLiteral(":password_cloud"), passwordStored);
    query.bindValue(QStringLiteral(":interval_cloud"), s.interval_cloud);
    query.bindValue(QStringLiteral(":active_cloud"), boolValue(s.active_cloud));
    query.bindValue(QStringLiteral(":themes"), s.themes);
    query.bindValue(QStringLiteral(":CatZ"), s.CatZ);
    query.bindValue(QStringLiteral(":UpLoadZ"), boolValue(s.UpLoadZ));
    query.bindValue(QStringLiteral(":webPort"), s.webPort);
    query.bindValue(QStringLiteral(":webActiv"), boolValue(s.webActiv));
    query.bindValue(QStringLiteral(":webPosPort"), s.webPosPort);
    query.bindValue(QStringLiteral(":webPosActiv"), boolValue(s.webPosActiv));
    query.bindValue(QStringLiteral(":CatWeb"), s.CatWeb);
    query.bindValue(QStringLiteral(":CatMobile"), s.CatMobile);
}

// The column is one of this file's own names, never outside input.
bool saveField(const QSqlDatabase& db, const char* column, const QVariant& value) {
    // The column name is spliced into the text with arg because a placeholder cannot name a
    // column. The subquery aims the UPDATE at the same lowest-nn row that loadSettings reads.
    // Success needs exactly one changed row, so an empty table gives false.
    QSqlQuery query(db);
    if (!prepare(query,
                 QStringLiteral(R"(UPDATE "ini" SET "%1" = :value
                                   WHERE "nn" = (SELECT MIN("nn") FROM "ini"))")
                     .arg(QLatin1String(column)),
                 nullptr)) {
        return false;
    }
    query.bindValue(QStringLiteral(":value"), value);
    return exec(query, nullptr) && query.numRowsAffected() == 1;
}

} // namespace

namespace {
// Atomic, so increments from several threads are not lost.
std::atomic<quint64> g_settingsWrites{0};
} // namespace

quint64 settingsWriteCount() {
    return g_settingsWrites.load();
}

bool saveActiveCloud(const QSqlDatabase& db, bool active) {
    // Counted before the write, so a failed write still raises the count; a copy in memory then
    // just reads the row once more than needed.
    ++g_settingsWrites;
    return saveField(db, "active_cloud", boolValue(active));
}

bool saveTheme(const QSqlDatabase& db, int theme) {
    ++g_settingsWrites;
    return saveField(db, "themes", theme);
}

// Columns are read by position, so the select list and the reads below must keep the same order.
// If the query fails or the table is empty, the defaults come back with nn 0, which saveSettings
// then treats as a row still to be inserted. NULL columns read as 0, false or empty text.
SettingsRecord loadSettings(const QSqlDatabase& db) {
    SettingsRecord s;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral(
            R"(SELECT "nn", "Naim_Prof", "CatIN", "CatOutArh", "Interval", "CatOut", "SyncDateTime",
                      "Num_dog_cloud", "password_cloud", "interval_cloud", "active_cloud", "themes",
                      "CatZ", "UpLoadZ", "webPort", "webActiv", "webPosPort", "webPosActiv",
                      "CatWeb", "CatMobile"
               FROM "ini" ORDER BY "nn" LIMIT 1)")) ||
        !query.next()) {
        return s;
    }
    s.nn = toInt(query.value(0));
    s.Naim_Prof = toText(query.value(1));
    s.CatIN = toText(query.value(2));
    s.CatOutArh = toText(query.value(3));
    s.Interval = toInt(query.value(4));
    s.CatOut = toText(query.value(5));
    s.SyncDateTime = toBool(query.value(6));
    s.Num_dog_cloud = toText(query.value(7));
    // A password whose key is lost reads as empty: the account check then reports it wrong.
    // One without a mark was stored by a version before secrets were enciphered; start-up
    // stores it again enciphered (stored_secrets.h).
    const QString password = toText(query.value(8));
    s.password_cloud =
        secret::isEnciphered(password) ? secret::decipher(password).value_or(QString()) : password;
    s.interval_cloud = toInt(query.value(9));
    s.active_cloud = toBool(query.value(10));
    s.themes = toInt(query.value(11));
    s.CatZ = toText(query.value(12));
    s.UpLoadZ = toBool(query.value(13));
    s.webPort = toInt(query.value(14));
    s.webActiv = toBool(query.value(15));
    s.webPosPort = toInt(query.value(16));
    s.webPosActiv = toBool(query.value(17));
    s.CatWeb = toText(query.value(18));
    s.CatMobile = toText(query.value(19));
    return s;
}

// The password is enciphered before anything is written. When that fails, the function returns
// false and leaves the table untouched. Otherwise the row whose nn equals settings.nn is updated;
// when no row matches, one is inserted. For example, nn 3 with no row 3 inserts a row keyed 3.
bool saveSettings(const QSqlDatabase& db, const SettingsRecord& settings) {
    ++g_settingsWrites;
    QString error;
    // error only collects the reason for updateOrInsert; the caller gets just true or false.
    const std::optional<QString> passwordStored = secret::encipher(settings.password_cloud, &error);
    if (!passwordStored) {
        return false; // never in clear
    }
    // A record without a stored row (nn 0 of an empty table) gets the next key.
    return updateOrInsert(
        db, QStringLiteral(R"(UPDATE "ini" SET
            "Naim_Prof" = :Naim_Prof, "CatIN" = :CatIN, "CatOutArh" = :CatOutArh,
            "Interval" = :Interval, "CatOut" = :CatOut, "SyncDateTime" = :SyncDateTime,
            "Num_dog_cloud" = :Num_dog_cloud, "password_cloud" = :password_cloud,
            "interval_cloud" = :interval_cloud, "active_cloud" = :active_cloud,
            "themes" = :themes, "CatZ" = :CatZ, "UpLoadZ" = :UpLoadZ, "webPort" = :webPort,
            "webActiv" = :webActiv, "webPosPort" = :webPosPort, "webPosActiv" = :webPosActiv,
            "CatWeb" = :CatWeb, "CatMobile" = :CatMobile
        WHERE "nn" = :nn)"),
        QStringLiteral(R"(INSERT INTO "ini" (
            "nn", "Naim_Prof", "CatIN", "CatOutArh", "Interval", "CatOut", "SyncDateTime",
            "Num_dog_cloud", "password_cloud", "interval_cloud", "active_cloud", "themes", "CatZ",
            "UpLoadZ", "webPort", "webActiv", "webPosPort", "webPosActiv", "CatWeb", "CatMobile")
        VALUES (:nn, :Naim_Prof, :CatIN, :CatOutArh, :Interval, :CatOut, :SyncDateTime,
            :Num_dog_cloud, :password_cloud, :interval_cloud, :active_cloud, :themes, :CatZ,
            :UpLoadZ, :webPort, :webActiv, :webPosPort, :webPosActiv, :CatWeb, :CatMobile))"),
        QStringLiteral(":nn"), settings.nn,
        [&](QSqlQuery& query) { bindFields(query, settings, *passwordStored); }, &error);
}
