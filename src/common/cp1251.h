#pragma once

#include <QByteArray>
#include <QString>

// Windows-1251, the code page of the peers' result files and of the saved monitor log.
namespace cp1251 {

// Characters outside the code page become '?'.
QByteArray encode(const QString& text);
QString decode(const QByteArray& bytes);

// Lines joined with CR LF after each line, then encoded.
QByteArray encodeLines(const QStringList& lines);

} // namespace cp1251
