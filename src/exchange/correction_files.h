#pragma once

#include "common/money.h"
#include "exchange/receipt_fields.h"
#include "fiscal/server_context.h"

#include <QStringList>
#include <array>

// Correction files ("crr_*.txt"): one correction receipt on a Shtrih-M registrar per file,
// printed under the print journal (kind journal::kind::kCorrectionFile: key the file name,
// hash its content), so a correction receipt is never printed twice. Work thread only.

// Takes the first file of the list only; the others are found again by the next scans. A file
// for an unknown registrar stays without an answer; a registrar of another make, a field that
// does not convert, or a correction the registrar refuses answer with their code and the file
// stays; a printed one answers 0 and goes to the archive.
void Run_correction_files(ServerContext& ctx, const QStringList& ListCrrFiles);

// Registers the kind with ctx.printJournal (server start-up does so before it settles the
// journal): an entry found signed answers its file 0 and archives it.
void registerCorrectionFileJournal(ServerContext& ctx);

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
