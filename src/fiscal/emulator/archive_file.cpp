/*
 * Reads and appends a JSON-lines archive file. It keeps the byte offset read so far and the file's
 * inode, so readNew parses only lines added since the last call. A replaced or shrunk file is
 * detected and read again from the start. append records the size before writing so that
 * undoAppend can truncate back to it.
 */
#include "fiscal/emulator/archive_file.h"

#include "fiscal/emulator/state_file.h"

#include <QFile>
#include <QJsonDocument>
#include <sys/stat.h>

namespace {

const QString kNumber = QStringLiteral("number");

} // namespace

ArchiveFile::ArchiveFile(QString path)
    : m_path(std::move(path)) {}

bool ArchiveFile::exists() const {
    return QFile::exists(m_path);
}

void ArchiveFile::forget() {
    m_offset = 0;
    m_inode = 0;
}

std::optional<QList<QJsonObject>> ArchiveFile::readNew(int lastNumber, bool* restart,
                                                       QString* error) {
    *restart = false;
    struct stat st {};
    // A missing file is not an error: it gives an empty list, and asks for a restart only if
    // something had been read before.
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        *restart = m_offset > 0;
        forget();
        return QList<QJsonObject>();
    }
    // A new inode or a file shorter than the offset means starting from 0. For example, offset 500
    // and size 300 cause a restart.
    if (quint64(st.st_ino) != m_inode || st.st_size < m_offset) {
        *restart = m_offset > 0;
        forget();
    }
    if (st.st_size == m_offset)
        return QList<QJsonObject>();
    QFile file(m_path);
    // Opened for writing as well, because the unaccepted tail may be cut off below.
    if (!file.open(QIODevice::ReadWrite) || !file.seek(m_offset)) {
        if (error)
            *error = QStringLiteral("cannot read %1: %2").arg(m_path, file.errorString());
        return std::nullopt;
    }
    QList<QJsonObject> documents;
    qint64 offset = m_offset;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        // A line without a trailing newline is not parsed, and reading stops at it.
        if (!line.endsWith('\n'))
            break; // an append cut short: not a document
        const QJsonObject document = QJsonDocument::fromJson(line).object();
        // Reading also stops at an empty or unparsable object, or at a number above lastNumber.
        // For example, with lastNumber 7, the line numbered 8 and everything after it are dropped.
        if (document.isEmpty() || document.value(kNumber).toInt() > lastNumber)
            break;
        documents.append(document);
        offset += line.size();
    }
    // Everything after the last accepted line is truncated, partial lines included.
    if (offset < file.size())
        file.resize(offset);
    // The offset advances only over accepted lines.
    m_offset = offset;
    m_inode = quint64(st.st_ino);
    return documents;
}

bool ArchiveFile::append(const QList<QJsonObject>& documents, QString* error) {
    QByteArray bytes;
    for (const QJsonObject& document : documents)
        bytes += QJsonDocument(document).toJson(QJsonDocument::Compact) + '\n';
    qint64 before = 0;
    // When this fails, *error comes from appendToFile and the offset and inode are left unchanged.
    if (!appendToFile(m_path, bytes, true, &before, error))
        return false;
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0)
        m_inode = quint64(st.st_ino);
    m_lastAppend = before;
    // The offset moves to the end, so the next readNew does not return this object's own appended
    // documents.
    m_offset = before + bytes.size();
    return true;
}

void ArchiveFile::undoAppend() {
    // -1 means there is nothing to undo, so a second call does nothing.
    if (m_lastAppend < 0)
        return;
    truncateTo(m_path, m_lastAppend);
    m_offset = m_lastAppend;
    m_lastAppend = -1;
}
