#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The version file "info.ver" of the update server: its first line, blanks around it removed,
// names the newest version of the program. The text is read as the system reads its input files
// (UTF-8 with or without a byte-order mark, else Windows-1251; CR LF, LF or CR).
inline const QString kVersionFileName = QStringLiteral("info.ver");

// The version the file offers, or nullopt with the reason in *error (an empty file, or a first
// line without a version).
std::optional<QString> offeredVersion(const QByteArray& content, QString* error);
