#pragma once

#include <QSqlDatabase>
#include <QString>

// The settings record: the first row of "ini" (by "nn").
struct SettingsRecord {
    int nn = 0;
    QString Naim_Prof;
    QString CatIN;
    QString CatOutArh;
    int Interval = 5;
    QString CatOut;
    bool SyncDateTime = false;
    QString Num_dog_cloud;
    QString password_cloud;
    int interval_cloud = 0;
    bool active_cloud = false;
    int themes = 0;
    QString CatZ;
    bool UpLoadZ = false;
    int webPort = 8087;
    bool webActiv = false;
    int webPosPort = 8088;
    bool webPosActiv = false;
    QString CatWeb;
    QString CatMobile;
};

// Reads the first row; a table without rows gives the defaults above.
SettingsRecord loadSettings(const QSqlDatabase& db);
// Updates the row with nn (inserts it when there is none). False on a database error.
// Every field is written: only the settings window, which edits them all, saves this way.
bool saveSettings(const QSqlDatabase& db, const SettingsRecord& settings);

// Each writes one field of the first row and nothing else, so the engine switching the cloud
// exchange off and the desktop storing a theme never undo each other's change. False on a
// database error or when there is no row.
bool saveActiveCloud(const QSqlDatabase& db, bool active);
// How many times this process has written the settings row (any connection), so that a copy
// kept in memory knows when to read it again; other processes' writes show in the
// database's data version.
quint64 settingsWriteCount();
bool saveTheme(const QSqlDatabase& db, int theme);
