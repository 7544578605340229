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
bool saveSettings(const QSqlDatabase& db, const SettingsRecord& settings);
