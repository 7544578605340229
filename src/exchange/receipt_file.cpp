/*
 * Turns the bytes of "|"-separated input files into lines, then fields, then work-grid rows.
 * readInputFile gets the bytes through safefile and turns each refusal into an InputFileError with
 * a Russian message. receiptFileLines decodes those bytes and cuts them into lines.
 * fillReceiptTables or fillFieldTable then puts each line's fields into grids. The functions share
 * no state; each takes its input and writes only to the grid it is given.
 */
#include "exchange/receipt_file.h"

#include <algorithm>

#include "common/cp1251.h"
#include "common/safe_file.h"

#include <QFile>

QStringList receiptFileLines(const QByteArray& content, bool* fromCp1251) {
    // Decoding comes first, so line breaks are found in characters, not in Windows-1251 or UTF-8
    // bytes.
    return textLines(cp1251::decodeUtf8OrCp1251(content, fromCp1251));
}

QStringList textLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    qsizetype i = 0;
    // Scans for CR or LF. For "a\r\nb\n\nc" it gives "a", "b", "" and "c": an empty line between
    // two breaks is kept.
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            ++i;
            continue;
        }
        lines.append(text.mid(start, i - start));
        // CR directly followed by LF is consumed as one break; a lone CR or lone LF counts as one
        // break each.
        i += (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') ? 2 : 1;
        start = i;
    }
    // After a final break, start equals the size, so no empty line is added; empty text gives an
    // empty list.
    if (start < text.size()) {
        lines.append(text.mid(start));
    }
    return lines;
}

QStringList splitFields(const QString& line, QChar separator) {
    QStringList fields;
    const qsizetype n = line.size();
    qsizetype pos = 0;
    // Each pass reads one field starting at pos and leaves pos at the start of the next one.
    while (true) {
        if (pos < n && line.at(pos) == u'"') {
            QString value;
            qsizetype i = pos + 1;
            bool closed = false;
            while (i < n) {
                if (line.at(i) == u'"') {
                    // A doubled quote inside a quoted field adds one quote, so "\"a\"\"b\"|c"
                    // gives a"b and c.
                    if (i + 1 < n && line.at(i + 1) == u'"') {
                        value += u'"';
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                value += line.at(i);
                ++i;
            }
            fields.append(value);
            // An unclosed quote, or a closing quote at the very end, makes this the last field.
            if (!closed || i >= n) {
                return fields;
            }
            if (line.at(i) == separator) {
                pos = i + 1;
            } else {
                // For "\"a\"b|c" the next pass starts at b and yields the fields a, b and c.
                pos = i; // text after the closing quote: a field of its own
            }
            continue;
        }
        const qsizetype bar = line.indexOf(separator, pos);
        if (bar < 0) {
            // No separator remains, so the rest is the last field. After a trailing "|" pos equals
            // the size and this appends an empty field.
            fields.append(line.mid(pos));
            return fields;
        }
        fields.append(line.mid(pos, bar - pos));
        pos = bar + 1;
    }
}

ReceiptLineKind receiptLineKind(const QString& line) {
    if (line.startsWith(u"head")) {
        return ReceiptLineKind::Head;
    }
    if (line.startsWith(u"goods")) {
        return ReceiptLineKind::Goods;
    }
    if (line.startsWith(u"end")) {
        return ReceiptLineKind::End;
    }
    return ReceiptLineKind::Other;
}

int fillReceiptTables(const QStringList& lines, WorkTables& tables) {
    // Every file line gets a goods row, so goods row i stays file line i whatever kind the other
    // lines are.
    tables.goodsGrid.setRowCount(static_cast<int>(lines.size()));
    int goodsCount = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        switch (receiptLineKind(line)) {
        case ReceiptLineKind::Head:
            tables.headGrid.putLine(i, splitFields(line));
            break;
        case ReceiptLineKind::Goods:
            tables.goodsGrid.putLine(i, splitFields(line));
            ++goodsCount;
            break;
        case ReceiptLineKind::End:
            // Each closing line overwrites row 0, so the last one in the file wins.
            tables.endGrid.putLine(0, splitFields(line));
            break;
        case ReceiptLineKind::Other:
            break;
        }
    }
    return goodsCount;
}

QByteArray readInputFile(const QString& path, qint64 maxBytes) {
    // The path is split into folder and name because safefile opens the name inside that folder.
    const safefile::Read read = safefile::readFile(safefile::Folder(safefile::folderOf(path)),
                                                   safefile::nameOf(path), maxBytes);
    const QString shown = QStringLiteral("Не удалось прочитать файл - ") + path;
    switch (read.outcome) {
    case safefile::Read::Outcome::Done:
        return read.content;
    case safefile::Read::Outcome::NotRegular:
        throw InputFileError(shown + QStringLiteral(": это не обычный файл (ссылка или "
                                                    "устройство)"));
    case safefile::Read::Outcome::TooLarge:
        throw InputFileError(shown +
                             QStringLiteral(": размер %1 байт больше допустимого").arg(read.size));
    case safefile::Read::Outcome::Missing:
    // Missing and Failed both fall through to the message that carries safefile's own error text.
    case safefile::Read::Outcome::Failed:
        break;
    }
    throw InputFileError(shown + QStringLiteral(": ") + read.error);
}

void fillFieldTable(const QStringList& lines, int columns, WorkGrid& grid) {
    grid.setColCount(columns);
    // There is one row per line. Extra fields are cut off by the min below, so no cell beyond the
    // set column count is written.
    grid.setRowCount(static_cast<int>(lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        const QStringList fields = splitFields(lines[row]);
        for (int col = 0; col < std::min<int>(static_cast<int>(fields.size()), columns); ++col) {
            grid.setCell(col, row, fields[col]);
        }
    }
}
