#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The journal of order files (local table "orderFileJournal"): the key the cloud reserved for a
// file's order is recorded before the order is sent ("storing") and marked "stored" once the
// cloud committed it. A file found again — the archive step failed, or the process died after
// the cloud's commit — is answered from its entry and never stored twice. The entry ends when
// the file has left the input folder: a later file of the same name and bytes is a new order.
// Work thread only.
namespace order_journal {

inline const QString kStoring = QStringLiteral("storing");
inline const QString kStored = QStringLiteral("stored");

struct Entry {
    qint64 nn = 0;
    qint64 idOrder = 0;
    QString state;
};

std::optional<Entry> find(const QSqlDatabase& db, const QString& fileName, const QString& hash);
// The new entry's nn; nullopt on a database error (the order must then not be sent).
std::optional<qint64> beginStoring(const QSqlDatabase& db, const QString& fileName,
                                   const QString& hash, qint64 idOrder);
bool markStored(const QSqlDatabase& db, qint64 nn);
bool remove(const QSqlDatabase& db, qint64 nn);

} // namespace order_journal
