/*
 * Reads and writes the "goods" table through GoodsRecord. Money columns are stored as integer
 * units via Money::units() and Money::fromUnits(). importGoods puts the optional wipe and all
 * inserts into one Transaction. clearGoods and updateGoods each run a single statement outside any
 * transaction of their own.
 */
#include "db/goods_catalogue.h"

#include "db/sql_util.h"
#include "db/transaction.h"

#include <QSqlQuery>

namespace {

using namespace sqlutil;

// Column indexes follow loadGoods' SELECT list: 0 is nn and 6 is BarCode. The two must change
// together.
GoodsRecord readRow(const QSqlQuery& query) {
    GoodsRecord g;
    g.nn = toInt64(query.value(0));
    g.code = toInt64(query.value(1));
    g.Naim = toText(query.value(2));
    g.EdIzm = toText(query.value(3));
    g.Price = Money::fromUnits(toInt64(query.value(4)));
    g.Ost = Money::fromUnits(toInt64(query.value(5)));
    g.BarCode = toText(query.value(6));
    return g;
}

bool deleteAll(const QSqlDatabase& db, QString* error) {
    return exec(db, QStringLiteral(R"(DELETE FROM "goods")"), error);
}

} // namespace

std::vector<GoodsRecord> loadGoods(const QSqlDatabase& db) {
    return loadRows(
        db, QStringLiteral(R"(SELECT "nn", "code", "Naim", "EdIzm", "Price", "Ost", "BarCode"
                                      FROM "goods" ORDER BY "nn")"),
        readRow);
}

bool importGoods(const QSqlDatabase& db, const std::vector<GoodsRecord>& rows, bool replace,
                 QString* error) {
    // Each early return below skips commit(); that is how the all-or-none rule is kept.
    Transaction transaction(db);
    if (!transaction.isActive()) {
        *error = transaction.error();
        return false;
    }
    // The wipe runs inside the transaction, so a failed insert later cannot leave the catalogue
    // empty.
    if (replace && !deleteAll(db, error)) {
        return false;
    }
    QSqlQuery insert(db);
    // nn is left out of the insert so that the store assigns it; the input rows' nn values are
    // ignored.
    if (!prepare(insert, QStringLiteral(R"(INSERT INTO "goods"
            ("code", "Naim", "EdIzm", "Price", "Ost", "BarCode")
            VALUES (:code, :Naim, :EdIzm, :Price, :Ost, :BarCode))"),
                 error)) {
        return false;
    }
    // The statement is prepared once and rebound for each row. With no rows and replace set, the
    // import only empties the table.
    for (const GoodsRecord& g : rows) {
        insert.bindValue(QStringLiteral(":code"), g.code);
        insert.bindValue(QStringLiteral(":Naim"), g.Naim);
        insert.bindValue(QStringLiteral(":EdIzm"), g.EdIzm);
        insert.bindValue(QStringLiteral(":Price"), QVariant::fromValue<qlonglong>(g.Price.units()));
        insert.bindValue(QStringLiteral(":Ost"), QVariant::fromValue<qlonglong>(g.Ost.units()));
        insert.bindValue(QStringLiteral(":BarCode"), g.BarCode);
        if (!exec(insert, error)) {
            return false;
        }
    }
    if (!transaction.commit()) {
        *error = transaction.error();
        return false;
    }
    return true;
}

bool clearGoods(const QSqlDatabase& db, QString* error) {
    return deleteAll(db, error);
}

bool updateGoods(const QSqlDatabase& db, const GoodsRecord& g, QString* error) {
    QSqlQuery update(db);
    if (!prepare(update, QStringLiteral(R"(UPDATE "goods" SET "code" = :code, "Naim" = :Naim,
            "EdIzm" = :EdIzm, "Price" = :Price, "Ost" = :Ost, "BarCode" = :BarCode
            WHERE "nn" = :nn)"),
                 error)) {
        return false;
    }
    update.bindValue(QStringLiteral(":code"), g.code);
    update.bindValue(QStringLiteral(":Naim"), g.Naim);
    update.bindValue(QStringLiteral(":EdIzm"), g.EdIzm);
    update.bindValue(QStringLiteral(":Price"), QVariant::fromValue<qlonglong>(g.Price.units()));
    update.bindValue(QStringLiteral(":Ost"), QVariant::fromValue<qlonglong>(g.Ost.units()));
    update.bindValue(QStringLiteral(":BarCode"), g.BarCode);
    update.bindValue(QStringLiteral(":nn"), g.nn);
    if (!exec(update, error)) {
        return false;
    }
    // An UPDATE that matches no row still succeeds in SQL, so zero affected rows is what shows
    // that the row with this nn is gone.
    if (update.numRowsAffected() != 1) {
        if (error) {
            *error = QStringLiteral("товар удалён");
        }
        return false;
    }
    return true;
}
