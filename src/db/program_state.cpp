/*
 * Reads and writes single named text values in the "programState" table, one row per name; a write
 * either upserts the row or, given no value, deletes it.
 */
#include "db/program_state.h"

#include "db/sql_util.h"

#include <QSqlQuery>
#include <QVariant>

namespace program_state {

std::optional<QString> read(const QSqlDatabase& db, const QString& name) {
    QSqlQuery q(db);
    if (!sqlutil::prepare(q, QStringLiteral(R"(SELECT "value" FROM "programState"
                                                WHERE "name" = :name)"),
                          nullptr)) {
        return std::nullopt;
    }
    q.bindValue(QStringLiteral(":name"), name);
    // A missing row and a failed query both end here as nullopt, so a caller cannot tell an unset
    // name from a database error.
    if (!sqlutil::exec(q, nullptr) || !q.next()) {
        return std::nullopt;
    }
    return q.value(0).toString();
}

bool write(const QSqlDatabase& db, const QString& name, const std::optional<QString>& value) {
    QSqlQuery q(db);
    // The upsert keeps one row per name: writing the same name again replaces its value instead of
    // failing on the conflict.
    const QString sql = value
                            ? QStringLiteral(R"(INSERT INTO "programState" ("name", "value")
                                                  VALUES (:name, :value)
                                                  ON CONFLICT ("name") DO UPDATE
                                                  SET "value" = excluded."value")")
                            : QStringLiteral(R"(DELETE FROM "programState" WHERE "name" = :name)");
    if (!sqlutil::prepare(q, sql, nullptr)) {
        return false;
    }
    q.bindValue(QStringLiteral(":name"), name);
    // ":value" appears only in the upsert, so it is bound only when there is a value.
    if (value) {
        q.bindValue(QStringLiteral(":value"), *value);
    }
    return sqlutil::exec(q, nullptr);
}

} // namespace program_state
