/*
 * Keeps the local orderFileJournal table through prepared queries on the given connection. find
 * looks an entry up by file name and content hash. beginStoring writes the entry in the storing
 * state with the cloud's order key before the order is sent. markStored moves the entry to stored,
 * and remove deletes it by nn once its file is archived.
 */
#include "cloud/order_file_journal.h"

#include "common/clock.h"

#include <QSqlQuery>
#include <QVariant>

namespace order_journal {

std::optional<Entry> find(const QSqlDatabase& db, const QString& fileName, const QString& hash) {
    QSqlQuery q(db);
    q.prepare(R"(SELECT "nn", "id_order", "state" FROM "orderFileJournal"
                 WHERE "fileName" = :name AND "hash" = :hash)");
    q.bindValue(":name", fileName);
    q.bindValue(":hash", hash);
    // A failed query and a missing row both give nullopt, so a database error reads as an unknown
    // file.
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    return Entry{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toString()};
}

std::optional<qint64> beginStoring(const QSqlDatabase& db, const QString& fileName,
                                   const QString& hash, qint64 idOrder) {
    QSqlQuery q(db);
    q.prepare(R"(INSERT OR REPLACE INTO "orderFileJournal"
                 ("fileName", "hash", "id_order", "state", "updated")
                 VALUES (:name, :hash, :id, :state, :updated))");
    q.bindValue(":name", fileName);
    q.bindValue(":hash", hash);
    q.bindValue(":id", idOrder);
    q.bindValue(":state", kStoring);
    q.bindValue(":updated", nowLocal().toString(Qt::ISODate));
    if (!q.exec()) {
        return std::nullopt;
    }
    // The inserted row's lastInsertId is taken as the entry's nn, the value markStored and remove
    // address.
    return q.lastInsertId().toLongLong();
}

bool markStored(const QSqlDatabase& db, qint64 nn) {
    QSqlQuery q(db);
    q.prepare(R"(UPDATE "orderFileJournal" SET "state" = :state, "updated" = :updated
                 WHERE "nn" = :nn)");
    q.bindValue(":state", kStored);
    q.bindValue(":updated", nowLocal().toString(Qt::ISODate));
    q.bindValue(":nn", nn);
    // True only when exactly one row changed: an nn with no row gives false.
    return q.exec() && q.numRowsAffected() == 1;
}

bool remove(const QSqlDatabase& db, qint64 nn) {
    QSqlQuery q(db);
    q.prepare(R"(DELETE FROM "orderFileJournal" WHERE "nn" = :nn)");
    q.bindValue(":nn", nn);
    return q.exec();
}

} // namespace order_journal
