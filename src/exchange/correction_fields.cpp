/*
 * Turns the first line of a correction file into CorrectionFields. fillCorrectionTable spreads the
 * lines over corrGrid, and readCorrectionFields reads row 0 field by field, converting whole
 * numbers and amounts. A field that fails is left at 0, and only the first failure is kept as the
 * error text.
 */
#include "exchange/correction_fields.h"

#include "common/number_format.h"
#include "exchange/receipt_file.h"

namespace {

// The driver's Summ index (0-based) of each amount field 4 to 15.
constexpr int kSummOfField[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12};
// The table above skips Summ index 10 (Summ11), so field 14 goes to index 11: n = 14 reads
// kSummOfField[10] = 11 and is reported as "сумма 12".
constexpr int kSumm11 = 10;
constexpr int kCorrectionFields = 17;

} // namespace

void fillCorrectionTable(const QStringList& lines, WorkGrid& corrGrid) {
    fillFieldTable(lines, kCorrectionFields, corrGrid);
}

CorrectionFields readCorrectionFields(const WorkGrid& corrGrid, const FormatLog& log) {
    CorrectionFields f;
    // The line has no tag: field N is column N - 1.
    const auto field = [&corrGrid](int n) { return corrGrid.cell(n - 1, 0); };
    f.num = readRegistrarNumber(corrGrid, log, 0);
    const auto fail = [&](int n, const QString& name, const QString& what) {
        // Only the first failing field is named; later failures leave the message as it is.
        if (f.error.isEmpty()) {
            f.error = QStringLiteral("Ошибка формата чека коррекции. Поле %1 (%2) - %3: \"%4\"")
                          .arg(QString::number(n), name, what, field(n));
        }
    };
    const auto whole = [&](int n, const QString& name) {
        const std::optional<int> value = fmt::parseInt(field(n));
        if (!value) {
            fail(n, name, QStringLiteral("не целое число"));
        }
        return value.value_or(0);
    };
    f.CorrectionType = whole(2, QStringLiteral("тип коррекции"));
    f.CalculationSign = whole(3, QStringLiteral("признак расчёта"));
    for (int n = 4; n <= 15; ++n) {
        const int summ = kSummOfField[n - 4];
        if (const auto amount = fmt::parseMoney(field(n))) {
            f.Summ[static_cast<size_t>(summ)] = *amount;
        } else {
            fail(n, "сумма " + QString::number(summ + 1), QStringLiteral("не число"));
        }
    }
    f.Summ[kSumm11] = Money();
    f.TaxType = whole(16, QStringLiteral("СНО"));
    return f;
}
