#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// The journal of input files that reached a registrar, kept so that a receipt is printed
// exactly once: an entry is opened ("printing") right before the registrar closes the
// receipt and marked "printed" in the same transaction that stores the receipt. A file whose
// entry says "printed" is answered again and archived, never printed again; an entry left
// "printing" by a crash is resolved against the registrar's own counters.
namespace journal {

inline const QString kPrinting = "printing";
inline const QString kPrinted = "printed";

struct Entry {
    qint64 id = 0;
    QString state;
    int numPos = 0;
    int numSession = 0;
    int numCheck = 0;
    QString dateCheck; // yyyy-MM-dd
    QString timeCheck; // HH:mm:ss
    qint64 nnHead = 0;
};

QString contentHash(const QByteArray& content);

std::optional<Entry> find(const QSqlDatabase& db, const QString& kind, const QString& fileName,
                          const QString& hash);

// Opens an entry for a receipt about to be closed on registrar numPos as receipt numCheck of
// shift numSession. Replaces an earlier entry of the same file and content.
std::optional<qint64> beginPrinting(const QSqlDatabase& db, const QString& kind,
                                    const QString& fileName, const QString& hash,
                                    const Entry& expected);

// Part of the caller's transaction that stores the receipt.
bool markPrinted(const QSqlDatabase& db, qint64 id, qint64 nnHead);

// The registrar refused the receipt: the file may be printed again.
bool remove(const QSqlDatabase& db, qint64 id);

} // namespace journal
