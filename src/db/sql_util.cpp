/*
 * Implements the sqlutil helpers. The exec and prepare wrappers turn a Qt failure into false and,
 * when asked, into an error text. updateOrInsert runs the UPDATE and turns to the INSERT only when
 * the UPDATE matched no row. The readers map NULL to 0, false, empty text or an invalid date or
 * time, and dateValue and timeValue map an invalid value back to NULL.
 */
#include "db/sql_util.h"

#include "common/number_format.h"

#include <QSqlError>

namespace sqlutil {
namespace {

// The driver's message followed by the statement in square brackets; message M for statement S
// gives "M [S]".
QString describe(const QSqlQuery& query) {
    return query.lastError().text() + QStringLiteral(" [") + query.lastQuery() + u']';
}

} // namespace

bool exec(QSqlQuery& query, QString* error) {
    if (query.exec()) {
        return true;
    }
    if (error) {
        *error = describe(query);
    }
    return false;
}

bool exec(const QSqlDatabase& db, const QString& statement, QString* error) {
    QSqlQuery query(db);
    if (query.exec(statement)) {
        return true;
    }
    if (error) {
        *error = describe(query);
    }
    return false;
}

bool prepare(QSqlQuery& query, const QString& statement, QString* error) {
    if (query.prepare(statement)) {
        return true;
    }
    if (error) {
        *error = describe(query);
    }
    return false;
}

// bindFields runs once for each statement, because bound values belong to one query. The key is
// bound after it, so the caller's binds cannot replace it. An UPDATE that affects 0 rows means the
// key matched nothing. A key of 0 or less is then bound as a NULL Int, which leaves the key to the
// table.
bool updateOrInsert(const QSqlDatabase& db, const QString& update, const QString& insert,
                    const QString& keyPlaceholder, int key,
                    const std::function<void(QSqlQuery&)>& bindFields, QString* error) {
    QSqlQuery updateQuery(db);
    if (!prepare(updateQuery, update, error)) {
        return false;
    }
    bindFields(updateQuery);
    updateQuery.bindValue(keyPlaceholder, key);
    if (!exec(updateQuery, error)) {
        return false;
    }
    if (updateQuery.numRowsAffected() > 0) {
        return true;
    }

    QSqlQuery insertQuery(db);
    if (!prepare(insertQuery, insert, error)) {
        return false;
    }
    bindFields(insertQuery);
    insertQuery.bindValue(keyPlaceholder,
                          key > 0 ? QVariant(key) : QVariant(QMetaType(QMetaType::Int)));
    return exec(insertQuery, error);
}

WithoutSync::WithoutSync(const QSqlDatabase& db)
    : m_db(db) {
    exec(m_db, QStringLiteral("PRAGMA synchronous = NORMAL"), nullptr);
}

WithoutSync::~WithoutSync() {
    exec(m_db, QStringLiteral("PRAGMA synchronous = FULL"), nullptr);
}

int toInt(const QVariant& value) {
    return value.isNull() ? 0 : value.toInt();
}
qint64 toInt64(const QVariant& value) {
    return value.isNull() ? 0 : value.toLongLong();
}
// Any nonzero integer is true. Text such as "yes" converts through toLongLong to 0 and reads
// false.
bool toBool(const QVariant& value) {
    return !value.isNull() && value.toLongLong() != 0;
}
QString toText(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

// Dates and times are kept as text in fmt's storage form; NULL gives an invalid value.
QDate toDate(const QVariant& value) {
    return value.isNull() ? QDate() : fmt::parseStorageDate(value.toString());
}

QTime toTime(const QVariant& value) {
    return value.isNull() ? QTime() : fmt::parseStorageTime(value.toString());
}

// An invalid value binds as a null string variant and is stored as NULL, so toDate reads it back
// as invalid.
QVariant dateValue(const QDate& date) {
    return date.isValid() ? QVariant(fmt::storageDate(date))
                          : QVariant(QMetaType(QMetaType::QString));
}

QVariant timeValue(const QTime& time) {
    return time.isValid() ? QVariant(fmt::storageTime(time))
                          : QVariant(QMetaType(QMetaType::QString));
}

} // namespace sqlutil
