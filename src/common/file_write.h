#pragma once

#include <QByteArray>
#include <QString>

// Writes content to path whole or not at all (through a temporary file renamed into place),
// replacing an earlier file: a reader never sees half an answer. False when it cannot.
bool writeFileWhole(const QString& path, const QByteArray& content);
