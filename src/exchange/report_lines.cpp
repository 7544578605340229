/*
 * Decodes a report file (byte-order mark, else Windows-1251) and lays its lines into a four-column
 * grid.
 */
#include "exchange/report_lines.h"

#include "common/cp1251.h"
#include "exchange/receipt_file.h"

int fillReportTable(const QByteArray& content, WorkGrid& reportGrid) {
    const QStringList lines = textLines(cp1251::decodeBomOrCp1251(content));
    fillFieldTable(lines, kReportColumns, reportGrid);
    return static_cast<int>(lines.size());
}
