/*
 * A thread-local map, filled only for connection names registered through keepFor, holds one
 * prepared statement per text. The constructor lends that statement out and marks it busy, and the
 * destructor finishes it and clears the flag. A nested CachedQuery of the same text, or any use on
 * an unregistered connection, prepares a private QSqlQuery instead.
 */
#include "db/cached_query.h"

#include <QSqlError>
#include <map>
#include <memory>

namespace sqlutil {

namespace {

struct Kept {
    QSqlQuery query;
    bool prepared = false;
    bool busy = false;
};

// Per thread, since a connection belongs to the thread that opened it: connection name ->
// statement text -> statement.
using Statements = std::map<QString, std::unique_ptr<Kept>>;
thread_local std::map<QString, Statements> t_kept;

} // namespace

CachedQuery::CachedQuery(const QSqlDatabase& db, const QString& statement) {
    const auto connection = t_kept.find(db.connectionName());
    if (connection != t_kept.end()) {
        std::unique_ptr<Kept>& kept = connection->second[statement];
        if (!kept) {
            kept = std::make_unique<Kept>(Kept{QSqlQuery(db), false, false});
            kept->prepared = kept->query.prepare(statement);
            // A failed prepare is not kept: the query is copied into m_own so error() can still
            // report it, m_ok stays false, and the next use retries.
            if (!kept->prepared) {
                m_own.emplace(kept->query); // keeps the error text
                connection->second.erase(statement);
                m_query = &*m_own;
                return;
            }
        }
        if (!kept->busy) {
            kept->busy = true;
            m_busy = &kept->busy;
            m_query = &kept->query;
            m_ok = true;
            return;
        }
    }
    m_own.emplace(db);
    m_query = &*m_own;
    m_ok = m_own->prepare(statement);
}

CachedQuery::~CachedQuery() {
    // Only a borrowed kept statement is finished here; a private one goes with m_own.
    if (m_busy) {
        m_query->finish();
        *m_busy = false;
    }
}

QString CachedQuery::error() const {
    return m_query->lastError().text() + QStringLiteral(" [") + m_query->lastQuery() + u']';
}

void CachedQuery::keepFor(const QString& connectionName) {
    t_kept[connectionName].clear(); // nothing of an earlier connection of that name
}

void CachedQuery::dropFor(const QString& connectionName) {
    t_kept.erase(connectionName);
}

} // namespace sqlutil
