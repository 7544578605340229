/*
 * Reads and writes the registrar rows of "POS" through PosRecord. kSelect and readRow share one
 * column order. bindFields binds every named parameter of savePos' two statements except :num,
 * which updateOrInsert takes as the key, so adding a column means changing all four. nextPosNum,
 * countPos and findPos only read; setPosFiscalStorage and deletePos each change rows by num alone.
 */
#include "db/pos_record.h"

#include "db/sql_util.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

using namespace sqlutil;

// One column list serves both loadAllPos and findPos, which append ORDER BY or WHERE to it.
const QString kSelect = QStringLiteral(
    R"(SELECT "num", "NaimLogical", "Naim_Org", "width_check", "NumProizv", "INN", "FormatCheck",
              "taxType", "noCheck", "FN", "FNDATE", "type_pos", "type_connect", "COM_port",
              "COM_BAUDRATE", "IPADDRESS", "IPPORT", "ver_driver", "password", "TimeOut",
              "emulated", "devicePath", "trace"
       FROM "POS")");

// Indexes follow kSelect's positions: 10 is FNDATE and 22 is trace.
PosRecord readRow(const QSqlQuery& query) {
    PosRecord p;
    p.num = toInt(query.value(0));
    p.NaimLogical = toText(query.value(1));
    p.Naim_Org = toText(query.value(2));
    p.width_check = toInt(query.value(3));
    p.NumProizv = toInt64(query.value(4));
    p.INN = toInt64(query.value(5));
    p.FormatCheck = toInt(query.value(6));
    p.taxType = toInt(query.value(7));
    p.noCheck = toBool(query.value(8));
    p.FN = toInt64(query.value(9));
    p.FNDATE = toDate(query.value(10));
    p.type_pos = toInt(query.value(11));
    p.type_connect = toInt(query.value(12));
    p.COM_port = toInt(query.value(13));
    p.COM_BAUDRATE = toInt(query.value(14));
    p.IPADDRESS = toText(query.value(15));
    p.IPPORT = toInt(query.value(16));
    p.ver_driver = toText(query.value(17));
    p.password = toInt(query.value(18));
    p.TimeOut = toInt(query.value(19));
    p.emulated = toBool(query.value(20));
    p.devicePath = toText(query.value(21));
    p.trace = toBool(query.value(22));
    return p;
}

// :num is not bound here; updateOrInsert binds it from the key name and value it is given.
void bindFields(QSqlQuery& query, const PosRecord& p) {
    query.bindValue(QStringLiteral(":NaimLogical"), p.NaimLogical);
    query.bindValue(QStringLiteral(":Naim_Org"), p.Naim_Org);
    query.bindValue(QStringLiteral(":width_check"), p.width_check);
    query.bindValue(QStringLiteral(":NumProizv"), p.NumProizv);
    query.bindValue(QStringLiteral(":INN"), p.INN);
    query.bindValue(QStringLiteral(":FormatCheck"), p.FormatCheck);
    query.bindValue(QStringLiteral(":taxType"), p.taxType);
    query.bindValue(QStringLiteral(":noCheck"), boolValue(p.noCheck));
    query.bindValue(QStringLiteral(":FN"), p.FN);
    query.bindValue(QStringLiteral(":FNDATE"), dateValue(p.FNDATE));
    query.bindValue(QStringLiteral(":type_pos"), p.type_pos);
    query.bindValue(QStringLiteral(":type_connect"), p.type_connect);
    query.bindValue(QStringLiteral(":COM_port"), p.COM_port);
    query.bindValue(QStringLiteral(":COM_BAUDRATE"), p.COM_BAUDRATE);
    query.bindValue(QStringLiteral(":IPADDRESS"), p.IPADDRESS);
    query.bindValue(QStringLiteral(":IPPORT"), p.IPPORT);
    query.bindValue(QStringLiteral(":ver_driver"), p.ver_driver);
    query.bindValue(QStringLiteral(":password"), p.password);
    query.bindValue(QStringLiteral(":TimeOut"), p.TimeOut);
    query.bindValue(QStringLiteral(":emulated"), boolValue(p.emulated));
    query.bindValue(QStringLiteral(":devicePath"), p.devicePath);
    query.bindValue(QStringLiteral(":trace"), boolValue(p.trace));
}

} // namespace

std::vector<PosRecord> loadAllPos(const QSqlDatabase& db) {
    return loadRows(db, kSelect + QStringLiteral(R"( ORDER BY "num")"), readRow);
}

// Starting at 1 makes an empty table give 1. Nums 1, 2 and 5 give 6, so gaps are never reused.
int nextPosNum(const QSqlDatabase& db) {
    int next = 1;
    for (const PosRecord& pos : loadAllPos(db)) {
        next = std::max(next, pos.num + 1);
    }
    return next;
}

int countPos(const QSqlDatabase& db) {
    QSqlQuery query(db);
    // A failed query yields 0, the same as an empty table.
    if (!query.exec(QStringLiteral(R"(SELECT COUNT(*) FROM "POS")")) || !query.next()) {
        return 0;
    }
    return query.value(0).toInt();
}

std::optional<PosRecord> findPos(const QSqlDatabase& db, int num) {
    // findRow binds num to the :value placeholder that is appended here.
    return findRow(db, kSelect + QStringLiteral(R"( WHERE "num" = :value)"), num, readRow);
}

// The error text is not passed out; callers get only the bool.
bool savePos(const QSqlDatabase& db, const PosRecord& pos) {
    QString error;
    // num 0 asks for the next free number.
    return updateOrInsert(
        db, QStringLiteral(R"(UPDATE "POS" SET
            "NaimLogical" = :NaimLogical, "Naim_Org" = :Naim_Org, "width_check" = :width_check,
            "NumProizv" = :NumProizv, "INN" = :INN, "FormatCheck" = :FormatCheck,
            "taxType" = :taxType, "noCheck" = :noCheck, "FN" = :FN, "FNDATE" = :FNDATE,
            "type_pos" = :type_pos, "type_connect" = :type_connect, "COM_port" = :COM_port,
            "COM_BAUDRATE" = :COM_BAUDRATE, "IPADDRESS" = :IPADDRESS, "IPPORT" = :IPPORT,
            "ver_driver" = :ver_driver, "password" = :password, "TimeOut" = :TimeOut,
            "emulated" = :emulated, "devicePath" = :devicePath, "trace" = :trace
        WHERE "num" = :num)"),
        QStringLiteral(R"(INSERT INTO "POS" (
            "num", "NaimLogical", "Naim_Org", "width_check", "NumProizv", "INN", "FormatCheck",
            "taxType", "noCheck", "FN", "FNDATE", "type_pos", "type_connect", "COM_port",
            "COM_BAUDRATE", "IPADDRESS", "IPPORT", "ver_driver", "password", "TimeOut",
            "emulated", "devicePath", "trace")
        VALUES (:num, :NaimLogical, :Naim_Org, :width_check, :NumProizv, :INN, :FormatCheck,
            :taxType, :noCheck, :FN, :FNDATE, :type_pos, :type_connect, :COM_port,
            :COM_BAUDRATE, :IPADDRESS, :IPPORT, :ver_driver, :password, :TimeOut,
            :emulated, :devicePath, :trace))"),
        QStringLiteral(":num"), pos.num, [&pos](QSqlQuery& query) { bindFields(query, pos); },
        &error);
}

// Only FN changes. A num with no row changes nothing and still returns true, since affected rows
// are not checked; deletePos behaves the same way.
bool setPosFiscalStorage(const QSqlDatabase& db, int num, qint64 fn) {
    QSqlQuery query(db);
    QString error;
    if (!prepare(query, QStringLiteral(R"(UPDATE "POS" SET "FN" = :fn WHERE "num" = :num)"),
                 &error)) {
        return false;
    }
    query.bindValue(QStringLiteral(":fn"), fn);
    query.bindValue(QStringLiteral(":num"), num);
    return exec(query, &error);
}

bool deletePos(const QSqlDatabase& db, int num) {
    QSqlQuery query(db);
    QString error;
    if (!prepare(query, QStringLiteral(R"(DELETE FROM "POS" WHERE "num" = :num)"), &error)) {
        return false;
    }
    query.bindValue(QStringLiteral(":num"), num);
    return exec(query, &error);
}
