/*
 * Reads and writes rows of "cashiers" through the sqlutil helpers; every reader shares one column
 * list, and readRow takes its values by position, so the two must stay in the same order.
 * editCashier looks up the stored row first and refuses by its stored password and nn before any
 * UPDATE runs, while insertCashier applies no rule.
 */
#include "db/cashier_guard.h"

#include "db/deployment_settings.h"
#include "db/sql_util.h"

#include <QSqlQuery>

namespace {

using namespace sqlutil;

// Rows with nn above this are refused for editing: nn 30 is still allowed, 31 is not.
constexpr int kOperatorTableRows = 30;

const QString kSelect =
    QStringLiteral(R"(SELECT "nn", "FIO", "password", "inn", "noSync" FROM "cashiers")");

CashierRecord readRow(const QSqlQuery& query) {
    CashierRecord c;
    c.nn = toInt(query.value(0));
    c.FIO = toText(query.value(1));
    c.password = toInt(query.value(2));
    c.inn = toInt64(query.value(3));
    c.noSync = toBool(query.value(4));
    return c;
}

// field is joined into the SQL text rather than bound, so only the fixed column names passed below
// belong there; value is bound.
std::optional<CashierRecord> findOne(const QSqlDatabase& db, const QString& field, int value) {
    return findRow(
        db, kSelect + QStringLiteral(R"( WHERE ")") + field + QStringLiteral(R"(" = :value)"),
        value, readRow);
}

} // namespace

std::vector<CashierRecord> loadCashiers(const QSqlDatabase& db) {
    return loadRows(db, kSelect + QStringLiteral(R"( ORDER BY "nn")"), readRow);
}

std::optional<CashierRecord> findCashier(const QSqlDatabase& db, int nn) {
    return findOne(db, QStringLiteral("nn"), nn);
}

std::optional<CashierRecord> findCashierByPassword(const QSqlDatabase& db, int password) {
    return findOne(db, QStringLiteral("password"), password);
}

CashierEditResult editCashier(const QSqlDatabase& db, int nn, const CashierRecord& values,
                              CashierEditKind kind) {
    CashierEditResult result;
    const std::optional<CashierRecord> stored = findCashier(db, nn);
    if (!stored) {
        result.error = QStringLiteral("Нет кассира с номером %1").arg(nn);
        return result;
    }

    // The rules look at the row as stored: an edit may not move a row out of their reach.
    const int admin = adminPassword(db);
    // With an administrator password of, say, 30, stored passwords 30 and 29 are both refused.
    if (stored->password == admin || stored->password == admin - 1) {
        result.messages << kCashierServiceRecordMessage;
    }
    if (stored->nn > kOperatorTableRows) {
        result.messages << kCashierLimitMessage;
    }
    // Both messages are collected before returning, so a row that breaks both rules gets both
    // texts, and accepted stays false.
    if (!result.messages.isEmpty()) {
        return result;
    }

    QSqlQuery update(db);
    if (!prepare(update, QStringLiteral(R"(UPDATE "cashiers" SET "nn" = :newNn, "FIO" = :FIO,
            "password" = :password, "inn" = :inn, "noSync" = :noSync WHERE "nn" = :nn)"),
                 &result.error)) {
        return result;
    }
    update.bindValue(QStringLiteral(":newNn"), values.nn);
    update.bindValue(QStringLiteral(":FIO"), values.FIO);
    update.bindValue(QStringLiteral(":password"), values.password);
    update.bindValue(QStringLiteral(":inn"), values.inn);
    // values.noSync is never read; kind alone decides the stored flag.
    update.bindValue(QStringLiteral(":noSync"), boolValue(kind == CashierEditKind::Change));
    update.bindValue(QStringLiteral(":nn"), nn);
    result.accepted = exec(update, &result.error);
    return result;
}

bool insertCashier(const QSqlDatabase& db, const CashierRecord& cashier) {
    QSqlQuery insert(db);
    QString error;
    if (!prepare(insert,
                 QStringLiteral(R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "inn", "noSync")
            VALUES (:nn, :FIO, :password, :inn, :noSync))"),
                 &error)) {
        return false;
    }
    insert.bindValue(QStringLiteral(":nn"), cashier.nn);
    insert.bindValue(QStringLiteral(":FIO"), cashier.FIO);
    insert.bindValue(QStringLiteral(":password"), cashier.password);
    insert.bindValue(QStringLiteral(":inn"), cashier.inn);
    insert.bindValue(QStringLiteral(":noSync"), boolValue(cashier.noSync));
    // The error text is dropped here; callers see only false.
    return exec(insert, &error);
}
