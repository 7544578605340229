#pragma once

#include "common/money.h"
#include "exchange/receipt_fields.h"
#include "exchange/work_grid.h"

#include <QString>
#include <QStringList>
#include <array>

// The correction file "crr_*.txt": its first line carries a correction receipt, fields cut at
// "|" as in receipt files, without a tag (field N in column N - 1 of corrGrid).

// Puts the lines into corrGrid, one row per line, seventeen columns whatever the lines hold:
// a shorter later line takes nothing away. Fields beyond the seventeenth are dropped.
void fillCorrectionTable(const QStringList& lines, WorkGrid& corrGrid);

// The fields of the first line of a correction file, converted.
struct CorrectionFields {
    int num = 0; // field 1, the registrar; 0 when not a whole number
    int CorrectionType = 0;
    int CalculationSign = 0;
    // Summ1 … Summ13 as the driver takes them: fields 4 to 13 are Summ1 … Summ10, fields 14
    // and 15 Summ12 and Summ13; Summ11 is fed by no field and stays 0.
    std::array<Money, 13> Summ{};
    int TaxType = 0;
    QString error; // the first field (2 to 16) that did not convert, else empty
};

// Reads row 0 of corrGrid (the file's first line). Field 1 that is not a whole number gives 0
// and the line "Ошибка формата чека. Не определяется номер кассы" through log; fields 2, 3 and
// 16 must be whole numbers and 4 to 15 amounts, else `error` names the first that is not, e.g.
//   Ошибка формата чека коррекции. Поле 4 (сумма 1) - не число: "abc"
CorrectionFields readCorrectionFields(const WorkGrid& corrGrid, const FormatLog& log);
