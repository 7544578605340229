#pragma once

#include <QSqlDatabase>
#include <QString>

// One write transaction on a connection, rolled back unless committed. It starts with
// BEGIN IMMEDIATE so that the write lock is taken at once: a deferred transaction that reads
// first could not wait for another connection's writer and would fail with "database is locked".
// Not nestable: a connection holds one transaction at a time.
class Transaction {
public:
    explicit Transaction(const QSqlDatabase& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    // False when BEGIN failed; error() says why.
    bool isActive() const { return m_active; }
    bool commit();
    void rollback();
    QString error() const { return m_error; }

private:
    QSqlDatabase m_db;
    bool m_active = false;
    QString m_error;
};
