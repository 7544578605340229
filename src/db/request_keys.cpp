/*
 * Reads, adds and prunes rows of webRequests keyed by request id. find returns the stored body
 * hash and nn_head so they can be compared with a retried request. insert stamps created with
 * local time as ISO text. pruneOlderThan deletes by comparing that text with the moment in ISO
 * form, which follows time order when both sides use the same form.
 */
#include "db/request_keys.h"

#include "common/clock.h"
#include "db/sql_util.h"

#include <QSqlQuery>
#include <QVariant>

namespace requestkeys {

std::optional<Entry> find(const QSqlDatabase& db, const QString& requestId) {
    QSqlQuery q(db);
    q.prepare(R"(SELECT "hash", "nn_head" FROM "webRequests" WHERE "requestId" = :id)");
    q.bindValue(":id", requestId);
    // nullopt covers both an unknown id and a failed query.
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    return Entry{q.value(0).toString(), q.value(1).toLongLong()};
}

bool insert(const QSqlDatabase& db, const QString& requestId, const QString& hash, qint64 nnHead,
            QString* error) {
    QSqlQuery q(db);
    if (!sqlutil::prepare(q,
                          R"(INSERT INTO "webRequests" ("requestId", "hash", "nn_head", "created")
                             VALUES (:id, :hash, :nn, :created))",
                          error)) {
        return false;
    }
    q.bindValue(":id", requestId);
    q.bindValue(":hash", hash);
    q.bindValue(":nn", nnHead);
    q.bindValue(":created", nowLocal().toString(Qt::ISODate));
    return sqlutil::exec(q, error);
}

bool pruneOlderThan(const QSqlDatabase& db, const QDateTime& moment) {
    QSqlQuery q(db);
    q.prepare(R"(DELETE FROM "webRequests" WHERE "created" < :moment)");
    q.bindValue(":moment", moment.toString(Qt::ISODate));
    return q.exec();
}

} // namespace requestkeys
