#pragma once

#include "exchange/work_grid.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <limits>
#include <stdexcept>

// The receipt file "ch_*.txt": a header line, the goods lines and a closing line, each cut
// into fields at "|". The same cutting serves every "|"-separated input line.

// The text of a file as lines: UTF-8 with an optional byte-order mark skipped, or Windows-1251
// when the bytes are not valid UTF-8 (*fromCp1251 then says so); lines end with CR LF, LF or
// CR; a break at the very end gives no extra empty line.
QStringList receiptFileLines(const QByteArray& content, bool* fromCp1251 = nullptr);

// Lines of a text: they end with CR LF, LF or CR; a break at the very end gives no extra
// empty line.
QStringList textLines(const QString& text);

// Cuts a line into fields at every "|". Nothing is trimmed; a "|" at the end gives an empty
// last field; an empty line gives one empty field.
// A field that begins with a double quote is quoted: it runs to the next lone double quote,
// a doubled quote inside stands for one, and the quotes are not part of the value. Characters
// after the closing quote, up to the next "|", form a field of their own. A quote never
// closed runs to the end of the line. Other separated files (a goods list) give their own
// separator.
QStringList splitFields(const QString& line, QChar separator = u'|');

// Puts lines into grid, one row per line, exactly `columns` wide: field N of a line (counted
// from 0) in column N, fields beyond the last column dropped; a short line leaves the other
// cells empty, so a shorter later line takes nothing of another away. For the untagged files
// (report and correction files).
void fillFieldTable(const QStringList& lines, int columns, WorkGrid& grid);

enum class ReceiptLineKind { Other, Head, Goods, End };
// By the first characters, exactly and case-sensitively; leading blanks are not skipped.
ReceiptLineKind receiptLineKind(const QString& line);

// Splits the lines into the receipt work tables: the header line of file line i into row i of
// headGrid, a goods line of file line i into row i of goodsGrid (which is made as long as the
// file has lines), a closing line into row 0 of endGrid, so only the last one counts. Each
// table is made as wide as the line written last into it. Lines of other kinds keep their
// place in the count. Returns the number of goods lines.
// The caller empties the tables first (WorkTables::ClearTable).
int fillReceiptTables(const QStringList& lines, WorkTables& tables);

// An input file that cannot be read.
class InputFileError : public std::runtime_error {
public:
    explicit InputFileError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The whole content of an input file, read only from a regular file (a link is never followed)
// and never more than maxBytes of it. Throws InputFileError when it cannot be opened or read,
// is not a regular file or is larger.
QByteArray readInputFile(const QString& path, qint64 maxBytes = std::numeric_limits<qint64>::max());
