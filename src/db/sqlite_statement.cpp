/*
 * Wraps one sqlite3 statement taken from the handle beneath a Qt connection. The constructor finds
 * the handle and prepares the text once with the persistent hint. The binds turn Qt's 0-based
 * positions into SQLite's 1-based ones. exec steps once, then resets and clears the bindings, so
 * the same object can be bound and run again for the next row. Failures put sqlite3_errmsg
 * together with the statement into error().
 */
#include "db/sqlite_statement.h"

#include <QSqlDriver>
#include <QVariant>
#include <sqlite3.h>

namespace {

// The driver hands its handle over as a QVariant. Only a variant whose type name is exactly
// "sqlite3*" is unwrapped; any other driver gives nullptr.
sqlite3* handleOf(const QSqlDatabase& db) {
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        return nullptr;
    }
    return *static_cast<sqlite3* const*>(handle.constData());
}

} // namespace

SqliteStatement::SqliteStatement(const QSqlDatabase& db, const QString& sql)
    : m_db(handleOf(db))
    , m_sql(sql) {
    if (!m_db) {
        m_error = QStringLiteral("нет соединения SQLite [") + sql + u']';
        return;
    }
    const QByteArray text = sql.toUtf8();
    // On failure SQLite may still have set m_statement. Finalizing and zeroing it keeps ok()
    // false, and the destructor's finalize of null then does nothing.
    if (sqlite3_prepare_v3(m_db, text.constData(), int(text.size()), SQLITE_PREPARE_PERSISTENT,
                           &m_statement, nullptr) != SQLITE_OK) {
        fail(QStringLiteral("Unable to prepare statement"));
        sqlite3_finalize(m_statement);
        m_statement = nullptr;
    }
}

SqliteStatement::~SqliteStatement() {
    sqlite3_finalize(m_statement);
}

void SqliteStatement::fail(const QString& what) {
    m_error =
        QString::fromUtf8(sqlite3_errmsg(m_db)) + u' ' + what + QStringLiteral(" [") + m_sql + u']';
}

void SqliteStatement::bindNull(int position) {
    sqlite3_bind_null(m_statement, position + 1);
}

void SqliteStatement::bind(int position, qint64 value) {
    sqlite3_bind_int64(m_statement, position + 1, value);
}

// A null QString binds NULL, while an empty one binds empty text. The length is in bytes, two per
// UTF-16 unit, so 5 units pass 10.
void SqliteStatement::bind(int position, const QString& text) {
    if (text.isNull()) {
        bindNull(position);
        return;
    }
    // SQLite copies the text before the call returns.
    sqlite3_bind_text16(m_statement, position + 1, text.utf16(), int(text.size() * 2),
                        SQLITE_TRANSIENT);
}

void SqliteStatement::bind(int position, const std::optional<int>& value) {
    if (value) {
        bind(position, qint64(*value));
    } else {
        bindNull(position);
    }
}

// Steps only once. SQLITE_ROW counts as success, but the row is not kept. fail reads the message
// before reset runs. Reset and clear happen on failure too, so the next exec starts without old
// values.
bool SqliteStatement::exec() {
    const int step = sqlite3_step(m_statement);
    const bool done = step == SQLITE_DONE || step == SQLITE_ROW;
    if (!done) {
        fail(QStringLiteral("Unable to fetch row"));
    }
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    return done;
}

// Kept per connection, so any insert on the same handle, through Qt or here, changes it.
qint64 SqliteStatement::lastInsertId() const {
    return sqlite3_last_insert_rowid(m_db);
}

// sqlite3_get_autocommit returns 0 only while a transaction is open.
bool sqliteInTransaction(const QSqlDatabase& db) {
    sqlite3* handle = handleOf(db);
    return handle && sqlite3_get_autocommit(handle) == 0;
}
