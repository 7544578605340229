// A correction file "crr_*.txt" read the whole way before the registrar is touched: encoding,
// lines, fields and their conversion.
#include "exchange/correction_fields.h"
#include "exchange/receipt_file.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    WorkGrid corrGrid;
    // The grid must come out with 17 columns whatever the bytes are, even empty or not text.
    fillCorrectionTable(receiptFileLines(content), corrGrid);
    FUZZ_CHECK(corrGrid.colCount() == 17, QString::number(corrGrid.colCount()));
    QStringList log;
    // Every message the reader logs must be the format error about a field it cannot determine.
    const CorrectionFields f =
        readCorrectionFields(corrGrid, [&log](const QString& line) { log << line; });
    for (const QString& line : log) {
        FUZZ_CHECK(line.startsWith(QStringLiteral("Ошибка формата чека. Не определяется ")), line);
    }
    FUZZ_CHECK(f.error.isEmpty() ||
                   f.error.startsWith(QStringLiteral("Ошибка формата чека коррекции. Поле ")),
               f.error);
    // No field of the file feeds the eleventh sum, so it stays zero on any input.
    FUZZ_CHECK(f.Summ[10].isZero(), QStringLiteral("Summ11 is fed by no field"));
    return 0;
}
