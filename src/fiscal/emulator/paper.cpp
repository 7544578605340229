/*
 * Splits each line longer than width into pieces of width characters, in order; at width 4,
 * "abcdefghij" becomes "abcd", "efgh", "ij".
 */
#include "fiscal/emulator/paper.h"

QStringList fitToPaper(const QStringList& lines, int width) {
    QStringList result;
    for (const QString& line : lines) {
        if (width <= 0 || line.size() <= width) {
            result << line;
            continue;
        }
        for (qsizetype at = 0; at < line.size(); at += width) {
            result << line.mid(at, width);
        }
    }
    return result;
}
