/*
 * Splits path into its folder and file name and hands both to safefile::writeFile. The reason
 * reaches the caller only when error is given.
 */
#include "common/file_write.h"

#include "common/safe_file.h"

bool writeFileWhole(const QString& path, const QByteArray& content, QString* error) {
    QString reason;
    const bool written =
        safefile::writeFile(safefile::folderOf(path), safefile::nameOf(path), content, &reason);
    if (!written && error) {
        *error = reason;
    }
    return written;
}
