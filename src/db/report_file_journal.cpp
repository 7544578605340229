/*
 * Keeps the reportFileJournal rows that track report files being run. open inserts a running row
 * with linesBegun 0, setLinesBegun records progress, markDone switches state to done, and remove
 * deletes the row. find looks a row up by file name and identity, and the identity is kept in the
 * hash column. setLinesBegun and markDone share update, which also stamps updated with local ISO
 * time. Every call passes nullptr for the error text, so failures show only as false or nullopt.
 */
#include "db/report_file_journal.h"

#include "common/clock.h"
#include "db/sql_util.h"

#include <QSqlQuery>

namespace report_files {

namespace {

using namespace sqlutil;

const QString kDone = QStringLiteral("done");
const QString kRunning = QStringLiteral("running");

QString now() {
    return nowLocal().toString(Qt::ISODate);
}

// The column order must match the SELECT in find. state reads as done only when it is exactly
// "done"; any other text counts as not done.
Entry readEntry(const QSqlQuery& q) {
    Entry e;
    e.id = toInt64(q.value(0));
    e.fileName = toText(q.value(1));
    e.identity = toText(q.value(2));
    e.linesBegun = toInt(q.value(3));
    e.done = toText(q.value(4)) == kDone;
    return e;
}

// set is a quoted column name pasted into the statement, not a bound value, and it comes only from
// the fixed names below. Success needs exactly one changed row, so an unknown id returns false.
bool update(const QSqlDatabase& db, qint64 id, const QString& set, const QVariant& value) {
    QSqlQuery q(db);
    if (!prepare(q,
                 QStringLiteral(R"(UPDATE "reportFileJournal" SET %1 = :value,
                                      "updated" = :updated WHERE "nn" = :id)")
                     .arg(set),
                 nullptr)) {
        return false;
    }
    q.bindValue(QStringLiteral(":value"), value);
    q.bindValue(QStringLiteral(":updated"), now());
    q.bindValue(QStringLiteral(":id"), id);
    return exec(q, nullptr) && q.numRowsAffected() == 1;
}

} // namespace

std::optional<Entry> find(const QSqlDatabase& db, const QString& fileName,
                          const QString& identity) {
    QSqlQuery q(db);
    if (!prepare(q, QStringLiteral(R"(SELECT "nn", "fileName", "hash", "linesBegun", "state"
                                      FROM "reportFileJournal"
                                      WHERE "fileName" = :name AND "hash" = :hash)"),
                 nullptr)) {
        return std::nullopt;
    }
    q.bindValue(QStringLiteral(":name"), fileName);
    q.bindValue(QStringLiteral(":hash"), identity);
    // A missing row and a failed query both give nullopt; only one row is read.
    if (!exec(q, nullptr) || !q.next()) {
        return std::nullopt;
    }
    return readEntry(q);
}

std::optional<Entry> open(const QSqlDatabase& db, const QString& fileName,
                          const QString& identity) {
    QSqlQuery q(db);
    if (!prepare(q, QStringLiteral(R"(INSERT INTO "reportFileJournal"
                                      ("fileName", "hash", "linesBegun", "state", "created",
                                       "updated")
                                      VALUES (:name, :hash, 0, :state, :now, :now))"),
                 nullptr)) {
        return std::nullopt;
    }
    q.bindValue(QStringLiteral(":name"), fileName);
    q.bindValue(QStringLiteral(":hash"), identity);
    q.bindValue(QStringLiteral(":state"), kRunning);
    q.bindValue(QStringLiteral(":now"), now());
    if (!exec(q, nullptr)) {
        return std::nullopt;
    }
    // The returned entry matches the inserted row: linesBegun 0 and done false come from Entry's
    // defaults, and the id comes from lastInsertId.
    Entry e;
    e.id = q.lastInsertId().toLongLong();
    e.fileName = fileName;
    e.identity = identity;
    return e;
}

bool setLinesBegun(const QSqlDatabase& db, qint64 id, int linesBegun) {
    return update(db, id, QStringLiteral(R"("linesBegun")"), linesBegun);
}

bool markDone(const QSqlDatabase& db, qint64 id) {
    return update(db, id, QStringLiteral(R"("state")"), kDone);
}

bool remove(const QSqlDatabase& db, qint64 id) {
    QSqlQuery q(db);
    if (!prepare(q, QStringLiteral(R"(DELETE FROM "reportFileJournal" WHERE "nn" = :id)"),
                 nullptr)) {
        return false;
    }
    q.bindValue(QStringLiteral(":id"), id);
    // Unlike update, success here does not depend on any row having been deleted.
    return exec(q, nullptr);
}

} // namespace report_files
