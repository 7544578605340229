#pragma once

#include <QByteArray>
#include <QString>

// Windows-1251, the code page of the peers' result files and of the saved monitor log.
namespace cp1251 {

// Characters outside the code page become '?'.
QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);

// The text of an input file that should be UTF-8: a UTF-8 byte-order mark is skipped and the
// rest read as UTF-8; bytes that are not valid UTF-8 (and carry no mark) are read as
// Windows-1251 instead, the code page of the system's other files, and *fromCp1251 (when
// given) says so.
QString decodeUtf8OrCp1251(const QByteArray& bytes, bool* fromCp1251 = nullptr);

// The text of a file in the system's default encoding: a byte-order mark decides (UTF-8,
// UTF-16 little or big endian) and is skipped; without one the bytes are Windows-1251.
QString decodeBomOrCp1251(const QByteArray& bytes);

// Lines joined with CR LF after each line, then encoded.
QByteArray encodeLines(const QStringList& lines);

} // namespace cp1251
