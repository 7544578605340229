#pragma once

#include <QByteArray>
#include <QString>

// Writes content to path whole or not at all (through a temporary file renamed into place),
// replacing an earlier regular file: a reader never sees half an answer, and once this returns
// the answer survives a power cut. The name is never followed as a link, and a link, a folder
// or a device of that name is left as it is (safe_file.h): the folders written to are those a
// sender may write into. False, with the reason in *error when given, when it cannot.
bool writeFileWhole(const QString& path, const QByteArray& content, QString* error = nullptr);
