#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// A statement prepared once on the SQLite handle beneath a Qt connection, bound by position
// and run row after row. For the few statements that store every incoming receipt: the Qt
// layer spends more on each bound value (a variant, a placeholder name made for it) than
// SQLite spends on the row. Binds as the Qt driver does: a null text is NULL.
// The thread that owns the connection only; it must go before the connection closes.
class SqliteStatement {
public:
    SqliteStatement(const QSqlDatabase& db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    bool ok() const { return m_statement != nullptr; }
    const QString& error() const { return m_error; }

    // Positions count from 0, as in the Qt API.
    void bindNull(int position);
    void bind(int position, qint64 value);
    void bind(int position, const QString& text);
    void bind(int position, const std::optional<int>& value);

    // Runs the statement and clears its bindings; false with error() on a failure.
    bool exec();
    // The row id of the last row inserted on this connection.
    qint64 lastInsertId() const;

private:
    void fail(const QString& what);

    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
    QString m_sql;
    QString m_error;
};

// Whether the SQLite connection is inside a transaction just now. Some faults (a full disk, an
// I/O error, no memory, a trigger's RAISE(ROLLBACK)) roll the whole transaction back, after which
// each statement runs as a transaction of its own. False for a connection that is not SQLite.
bool sqliteInTransaction(const QSqlDatabase& db);
