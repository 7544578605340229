/*
 * Runs one write transaction: BEGIN IMMEDIATE in the constructor sets m_active, commit or rollback
 * clears it, and the destructor rolls back anything left uncommitted.
 */
#include "db/transaction.h"

#include "db/sql_util.h"

Transaction::Transaction(const QSqlDatabase& db)
    : m_db(db) {
    m_active = sqlutil::exec(m_db, QStringLiteral("BEGIN IMMEDIATE"), &m_error);
}

Transaction::~Transaction() {
    rollback();
}

bool Transaction::commit() {
    if (!m_active) {
        return false;
    }
    if (!sqlutil::exec(m_db, QStringLiteral("COMMIT"), &m_error)) {
        rollback();
        return false;
    }
    m_active = false;
    return true;
}

void Transaction::rollback() {
    if (m_active) {
        // Cleared first, so a failed ROLLBACK is not sent again by the destructor.
        m_active = false;
        QString ignored;
        sqlutil::exec(m_db, QStringLiteral("ROLLBACK"), &ignored);
    }
}
