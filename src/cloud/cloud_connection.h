#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>

// A cloud step that could not be done: no connection, or a statement the server refused.
// The message is the server's or the driver's own (never a password).
class CloudError : public std::runtime_error {
public:
    explicit CloudError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The connection to the cloud database (PostgreSQL) of the maker's service.
//
// Host, port, database, user and password are deployment settings of the local database,
// read at each opening; the password goes to the driver only. The link is TLS as
// CLOUD_SSLMODE says (libpq's sslmode, default verify-full: the server's certificate is
// checked against CLOUD_SSLROOTCERT, by default the system's authorities, and must name the
// host), so that the password goes to no server that merely answers as the cloud. Connecting is
// bounded by a few seconds, and a link that breaks while a statement waits is noticed within
// seconds too, so an unreachable cloud never holds a tick for long. Every statement runs with
// autocommit (what a step posts is in the cloud when the call returns) unless the caller holds a
// transaction; every value is bound, none is pasted into the statement.
//
// Owned by the cloud service; opened, used and closed on the work thread only (a QtSql
// connection belongs to the thread that opened it). A statement that fails because the link
// broke closes the connection, so the next use opens it afresh.
// The warning start-up logs when the cloud's TLS setting is weaker than verify-full (or not a
// mode at all); nullopt when it is verify-full or no cloud host is set.
std::optional<QString> cloudTlsWarning(const QSqlDatabase& local);

class CloudConnection {
public:
    CloudConnection();
    ~CloudConnection();
    CloudConnection(const CloudConnection&) = delete;
    CloudConnection& operator=(const CloudConnection&) = delete;

    // Opens the connection unless it is open. local: the local database holding the deployment
    // settings. Throws CloudError when the server cannot be reached or refuses the login.
    void open(const QSqlDatabase& local);
    bool isOpen() const;
    void close();

    // Runs sql with the values bound to its "?" placeholders in order and returns the query,
    // positioned before its first row. Numeric columns read as text (no rounding through
    // double). Throws CloudError.
    QSqlQuery exec(const QString& sql, std::initializer_list<QVariant> values = {});
    QSqlQuery exec(const QString& sql, const QVariantList& values);

    // Runs work in one transaction: every statement it runs is stored, or none (a CloudError
    // from work or from the commit rolls back and propagates).
    void transaction(const std::function<void()>& work);

    // The SQLSTATE of the last failed statement ("23505" for a duplicate key).
    QString lastErrorCode() const { return m_lastErrorCode; }

    // Bounds of the connection, in seconds.
    static constexpr int kConnectTimeoutS = 3;

private:
    [[noreturn]] void fail(const QString& message, const QString& code);
    QSqlDatabase database() const;

    QString m_name; // the QtSql connection name, unique per object
    QString m_lastErrorCode;
};
