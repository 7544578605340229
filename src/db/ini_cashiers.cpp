/*
 * Maps rows of "iniCashiers" to IniCashierRecord and looks them up by code_cash rather than by nn.
 * ensureIniCashier finds the row or appends one, then reads it back, so the caller gets the nn the
 * store assigned and the column defaults. updateIniCashier writes by nn and leaves code_cash
 * unchanged.
 */
#include "db/ini_cashiers.h"

#include "db/sql_util.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

using namespace sqlutil;

IniCashierRecord readRow(const QSqlQuery& q) {
    IniCashierRecord r;
    r.nn = toInt(q.value(0));
    r.noClosePodbor = toBool(q.value(1));
    r.summPosition = toBool(q.value(2));
    r.code_cash = toInt(q.value(3));
    // A NULL num_pos stays nullopt instead of becoming 0, which keeps "no registrar" apart from
    // registrar 0.
    r.num_pos = q.value(4).isNull() ? std::nullopt : std::optional<int>(q.value(4).toInt());
    return r;
}

} // namespace

// Several rows may share a code_cash; ORDER BY nn LIMIT 1 picks the one with the lowest nn.
std::optional<IniCashierRecord> findIniCashier(const QSqlDatabase& db, int codeCash) {
    return findRow(db, QStringLiteral(R"(SELECT "nn", "noClosePodbor", "summPosition", "code_cash",
                                     "num_pos" FROM "iniCashiers" WHERE "code_cash" = :value
                                     ORDER BY "nn" LIMIT 1)"),
                   codeCash, readRow);
}

bool insertIniCashier(const QSqlDatabase& db, const IniCashierRecord& r) {
    QSqlQuery q(db);
    q.prepare(R"(INSERT INTO "iniCashiers" ("noClosePodbor", "summPosition", "code_cash",
                 "num_pos") VALUES (:a, :b, :c, :d))");
    q.bindValue(":a", boolValue(r.noClosePodbor));
    q.bindValue(":b", boolValue(r.summPosition));
    q.bindValue(":c", r.code_cash);
    // A null int QVariant binds SQL NULL, so an unset num_pos is stored as NULL.
    q.bindValue(":d", r.num_pos ? QVariant(*r.num_pos) : QVariant(QMetaType::fromType<int>()));
    return q.exec();
}

std::optional<IniCashierRecord> ensureIniCashier(const QSqlDatabase& db, int codeCash) {
    if (auto found = findIniCashier(db, codeCash)) {
        return found;
    }
    IniCashierRecord row;
    row.code_cash = codeCash;
    QSqlQuery q(db);
    // Only code_cash is given; the other columns take whatever defaults the schema sets.
    q.prepare(R"(INSERT INTO "iniCashiers" ("code_cash") VALUES (:c))");
    q.bindValue(":c", codeCash);
    if (!q.exec()) {
        return std::nullopt;
    }
    // The row is read back rather than built here, which is how the returned record gets its nn.
    return findIniCashier(db, codeCash);
}

bool updateIniCashier(const QSqlDatabase& db, const IniCashierRecord& r) {
    QSqlQuery q(db);
    q.prepare(R"(UPDATE "iniCashiers" SET "noClosePodbor" = :a, "summPosition" = :b,
                 "num_pos" = :d WHERE "nn" = :nn)");
    q.bindValue(":a", boolValue(r.noClosePodbor));
    q.bindValue(":b", boolValue(r.summPosition));
    q.bindValue(":d", r.num_pos ? QVariant(*r.num_pos) : QVariant(QMetaType::fromType<int>()));
    q.bindValue(":nn", r.nn);
    // Zero affected rows (nn gone) gives false, as a failed statement does.
    return q.exec() && q.numRowsAffected() == 1;
}
