#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// Request ids of web receipts already stored, so that a sender who retries after a lost
// answer gets the first answer again instead of a second receipt. Table "webRequests": the
// id, a hash of the request body and the queued receipt it stored. Written in the same
// transaction as the receipt itself.
namespace requestkeys {

struct Entry {
    QString hash;
    qint64 nnHead = 0;
};

std::optional<Entry> find(const QSqlDatabase& db, const QString& requestId);
bool insert(const QSqlDatabase& db, const QString& requestId, const QString& hash, qint64 nnHead,
            QString* error);
// Forgets ids stored before the moment; a retry comes within minutes, not days.
bool pruneOlderThan(const QSqlDatabase& db, const QDateTime& moment);

} // namespace requestkeys
