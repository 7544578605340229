#include "exchange/input_journal.h"

#include "common/clock.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QVariant>

namespace journal {

QString contentHash(const QByteArray& content) {
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

std::optional<Entry> find(const QSqlDatabase& db, const QString& kind, const QString& fileName,
                          const QString& hash) {
    QSqlQuery q(db);
    q.prepare(R"(SELECT "nn", "state", "NumPos", "NumSession", "NumCheck", "DateCheck",
                        "TimeCheck", "nn_head"
                 FROM "inputJournal" WHERE "kind" = :kind AND "fileName" = :name AND "hash" = :hash)");
    q.bindValue(":kind", kind);
    q.bindValue(":name", fileName);
    q.bindValue(":hash", hash);
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    Entry e;
    e.id = q.value(0).toLongLong();
    e.state = q.value(1).toString();
    e.numPos = q.value(2).toInt();
    e.numSession = q.value(3).toInt();
    e.numCheck = q.value(4).toInt();
    e.dateCheck = q.value(5).toString();
    e.timeCheck = q.value(6).toString();
    e.nnHead = q.value(7).toLongLong();
    return e;
}

std::optional<qint64> beginPrinting(const QSqlDatabase& db, const QString& kind,
                                    const QString& fileName, const QString& hash,
                                    const Entry& expected) {
    QSqlQuery q(db);
    q.prepare(R"(INSERT OR REPLACE INTO "inputJournal"
                 ("kind", "fileName", "hash", "state", "NumPos", "NumSession", "NumCheck",
                  "DateCheck", "TimeCheck", "nn_head", "updated")
                 VALUES (:kind, :name, :hash, :state, :pos, :session, :check, :date, :time,
                         NULL, :updated))");
    q.bindValue(":kind", kind);
    q.bindValue(":name", fileName);
    q.bindValue(":hash", hash);
    q.bindValue(":state", kPrinting);
    q.bindValue(":pos", expected.numPos);
    q.bindValue(":session", expected.numSession);
    q.bindValue(":check", expected.numCheck);
    q.bindValue(":date", expected.dateCheck);
    q.bindValue(":time", expected.timeCheck);
    q.bindValue(":updated", nowLocal().toString(Qt::ISODate));
    if (!q.exec()) {
        return std::nullopt;
    }
    return q.lastInsertId().toLongLong();
}

bool markPrinted(const QSqlDatabase& db, qint64 id, qint64 nnHead) {
    QSqlQuery q(db);
    q.prepare(R"(UPDATE "inputJournal" SET "state" = :state, "nn_head" = :head,
                 "updated" = :updated WHERE "nn" = :id)");
    q.bindValue(":state", kPrinted);
    q.bindValue(":head", nnHead);
    q.bindValue(":updated", nowLocal().toString(Qt::ISODate));
    q.bindValue(":id", id);
    return q.exec() && q.numRowsAffected() == 1;
}

bool remove(const QSqlDatabase& db, qint64 id) {
    QSqlQuery q(db);
    q.prepare(R"(DELETE FROM "inputJournal" WHERE "nn" = :id)");
    q.bindValue(":id", id);
    return q.exec();
}

} // namespace journal
