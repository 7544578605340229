// A report file "rep_*.txt" read the way the report batch reads it: encoding, lines, fields,
// then each line's kind, registrar and, for the tax-system report, shift and date.
#include "common/number_format.h"
#include "exchange/report_lines.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    WorkGrid grid;
    const int lines = fillReportTable(content, grid);
    FUZZ_CHECK(
        lines == grid.rowCount() && (lines == 0 || grid.colCount() == kReportColumns),
        QStringLiteral("%1 lines, %2 x %3").arg(lines).arg(grid.colCount()).arg(grid.rowCount()));
    for (int row = 0; row < lines; ++row) {
        const QString kind = grid.cell(kReportKindColumn, row);
        const std::optional<int> num = fmt::parseInt(grid.cell(kReportRegistrarColumn, row));
        if (num && kind == u"TAX") {
            (void)fmt::parseInt(grid.cell(kReportShiftColumn, row));
            (void)fmt::parseDate(grid.cell(kReportDateColumn, row).trimmed());
        }
        for (int col = 0; col < kReportColumns; ++col) {
            FUZZ_CHECK(!grid.cell(col, row).contains(u'\n') && !grid.cell(col, row).contains(u'\r'),
                       grid.cell(col, row));
        }
    }
    return 0;
}
