#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <optional>

// Statements prepared once per connection and kept, for the queries a receipt runs every time.
// Only the connections of a Database keep statements (it registers them while it has them
// open); on any other connection, or while the kept statement is in use further up the stack,
// a CachedQuery prepares a statement of its own, as a plain QSqlQuery would.
//
// A CachedQuery resets its statement when it goes out of scope, so a kept SELECT holds no read
// snapshot between uses: the next read sees what other connections committed meanwhile.
// Values bound for an earlier use stay bound: bind every placeholder each time.
// The thread that owns the connection only (a QtSql rule).
namespace sqlutil {

class CachedQuery {
public:
    CachedQuery(const QSqlDatabase& db, const QString& statement);
    ~CachedQuery();
    CachedQuery(const CachedQuery&) = delete;
    CachedQuery& operator=(const CachedQuery&) = delete;

    // False when the statement could not be prepared; error() says why.
    bool ok() const { return m_ok; }
    QString error() const;
    QSqlQuery& operator*() { return *m_query; }
    QSqlQuery* operator->() { return m_query; }

    // For Database: a connection starts or stops keeping statements. Stop before closing it.
    static void keepFor(const QString& connectionName);
    static void dropFor(const QString& connectionName);

private:
    std::optional<QSqlQuery> m_own;
    QSqlQuery* m_query = nullptr;
    bool* m_busy = nullptr; // the kept statement's in-use flag, when it is kept
    bool m_ok = false;
};

} // namespace sqlutil
