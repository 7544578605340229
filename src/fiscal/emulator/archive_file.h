#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>
#include <vector>

// The archive of an emulated fiscal storage on disk, the same for both makes: one document a
// line (compact JSON with its "number"), appended as the storage signs documents and synced
// before the device's state is, never rewritten. Read incrementally: the object remembers how
// far it has read, so a reader that keeps it takes in only what was appended since.
// Used under the device's lock, by one thread at a time.
class ArchiveFile {
public:
    explicit ArchiveFile(QString path);

    const QString& path() const { return m_path; }
    bool exists() const;

    // The documents appended since the last call (every document the first time, or when the
    // file was replaced or cut meanwhile: *restart then says to drop what was read before).
    // A document numbered above lastNumber was signed by a device whose state never recorded
    // it (a power cut between the two writes): it is cut off the file, as if never signed.
    // nullopt with a reason when the file cannot be read.
    std::optional<QList<QJsonObject>> readNew(int lastNumber, bool* restart, QString* error);

    // Appends documents, synced. On failure nothing of them stays.
    bool append(const QList<QJsonObject>& documents, QString* error);
    // Takes the last append off again (a later write of the device failed).
    void undoAppend();

private:
    void forget();

    QString m_path;
    qint64 m_offset = 0;      // read up to here
    quint64 m_inode = 0;      // of the file read
    qint64 m_lastAppend = -1; // size before the last append
};
