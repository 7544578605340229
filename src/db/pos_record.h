#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

// One registrar: a row of "POS", named everywhere by its logical number num.
// Missing (NULL) numbers read as 0, texts as empty, the date as invalid.
struct PosRecord {
    int num = 0;
    QString NaimLogical;
    QString Naim_Org;
    int width_check = 0;
    qint64 NumProizv = 0;
    qint64 INN = 0;
    int FormatCheck = 0;
    int taxType = 0;
    bool noCheck = false;
    qint64 FN = 0;
    QDate FNDATE;
    int type_pos = 0;
    int type_connect = 0;
    int COM_port = 0;
    int COM_BAUDRATE = 0;
    QString IPADDRESS;
    int IPPORT = 0;
    QString ver_driver;
    int password = 0;
    int TimeOut = 0;
    // Ours, beside the system's columns: the registrar is the emulator in the server's process
    // (its receipts are not fiscal), not a device on a line; the device file of a serial or USB
    // registrar when it is not /dev/ttyS<COM_port - 1>; its protocol trace on.
    bool emulated = false;
    QString devicePath;
    bool trace = false;
};

// Every row, ordered by num.
std::vector<PosRecord> loadAllPos(const QSqlDatabase& db);
// The number a new record takes: one past the highest in use, 1 for none.
int nextPosNum(const QSqlDatabase& db);
int countPos(const QSqlDatabase& db);
std::optional<PosRecord> findPos(const QSqlDatabase& db, int num);
// Updates the row with that num, or inserts it. False on a database error.
bool savePos(const QSqlDatabase& db, const PosRecord& pos);
// Sets the fiscal storage number (FN) of the row with that num alone.
bool setPosFiscalStorage(const QSqlDatabase& db, int num, qint64 fn);
// Removes the row with that num. False on a database error (a missing row is no error).
bool deletePos(const QSqlDatabase& db, int num);
