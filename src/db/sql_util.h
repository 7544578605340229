#pragma once

#include "db/cached_query.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTime>
#include <QVariant>
#include <functional>
#include <optional>
#include <vector>

// Small helpers shared by the typed access files: running a statement with its error text, and
// reading columns whose NULL means "not set" (numbers read 0, texts empty, dates invalid).
namespace sqlutil {

// Executes a prepared query (or prepares and runs text without values); on failure *error
// gets the driver's text together with the statement.
bool exec(QSqlQuery& query, QString* error);
bool exec(const QSqlDatabase& db, const QString& statement, QString* error);
// Prepares text for binding; on failure *error says why.
bool prepare(QSqlQuery& query, const QString& statement, QString* error);

// Saves a record with an integer key: updates the row with `key`, or when there is none inserts
// one, with `key` when it is above 0 and with the table's next key otherwise. Both statements
// take the key as `keyPlaceholder` and the other fields from `bindFields`.
bool updateOrInsert(const QSqlDatabase& db, const QString& update, const QString& insert,
                    const QString& keyPlaceholder, int key,
                    const std::function<void(QSqlQuery&)>& bindFields, QString* error);

// Every row `statement` returns, each read by `readRow`; none when the statement fails.
template <typename Record>
std::vector<Record> loadRows(const QSqlDatabase& db, const QString& statement,
                             Record (*readRow)(const QSqlQuery&)) {
    std::vector<Record> rows;
    CachedQuery query(db, statement);
    if (!query.ok()) {
        return rows;
    }
    query->setForwardOnly(true);
    if (!query->exec()) {
        return rows;
    }
    while (query->next()) {
        rows.push_back(readRow(*query));
    }
    return rows;
}

// The first row `statement` returns with `value` bound to :value, read by `readRow`; none when
// there is no such row or the statement fails.
template <typename Record>
std::optional<Record> findRow(const QSqlDatabase& db, const QString& statement,
                              const QVariant& value, Record (*readRow)(const QSqlQuery&)) {
    CachedQuery query(db, statement);
    if (!query.ok()) {
        return std::nullopt;
    }
    query->bindValue(QStringLiteral(":value"), value);
    if (!exec(*query, nullptr) || !query->next()) {
        return std::nullopt;
    }
    return readRow(*query);
}

// While it lives, commits of the connection do not wait for the disk (SQLite's synchronous
// NORMAL in WAL mode): a power cut may lose them, never the file's consistency, and the next
// synced commit makes them durable too. For writes that the system can do again after a power
// cut; everything else stays synced (FULL).
class WithoutSync {
public:
    explicit WithoutSync(const QSqlDatabase& db);
    ~WithoutSync();
    WithoutSync(const WithoutSync&) = delete;
    WithoutSync& operator=(const WithoutSync&) = delete;

private:
    QSqlDatabase m_db;
};

int toInt(const QVariant& value);
qint64 toInt64(const QVariant& value);
bool toBool(const QVariant& value);
QString toText(const QVariant& value);
QDate toDate(const QVariant& value);
QTime toTime(const QVariant& value);

// NULL for an invalid date or time, else the storage form.
QVariant dateValue(const QDate& date);
QVariant timeValue(const QTime& time);
inline QVariant boolValue(bool value) {
    return value ? 1 : 0;
}

} // namespace sqlutil
