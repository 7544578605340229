#pragma once

#include "common/money.h"
#include "db/queue_tables.h"
#include "fiscal/server_context.h"

#include <QByteArray>
#include <QString>

// What the registrar made of a queued receipt.
struct PrintedReceipt {
    int NumCheck = 0;   // receipt number in the shift
    int NumSession = 0; // shift number
    Money SummCheck;    // receipt total as printed
};

// "<NumCheck>_<NumSession>.chk", e.g. 15_3.chk.
QString resultChkName(const PrintedReceipt& printed);

// The answer to a printed queued receipt, in Windows-1251 with CR LF, fields cut by "|":
//   the header: nn|NumPos|NumDoc|TypeCheck|EmailTelephone|online shop 1/0|receipt number|
//     DateCheck|TimeCheck|receipt total|shift number|typeTax|cashier|TypeCheck|INN|Customer
//     (the line trimmed as a whole, each value trimmed; the arrival date and time);
//   one line per item: code|Naim|KolVo|Price|Otdel|Summa_disc|Summa|Nalog|barcode;
//   the payments: Sum1|…|Sum16|Summ_check|Summ_discount (empty sums stay empty).
// Numbers in the system's format, empty fields for empty values; control characters of the
// values escaped (text_escape.h).
QByteArray resultChkContent(const QueuedReceipt& queued, const PrintedReceipt& printed);

// Writes the answer into CatWeb for a web receipt and into CatMobile for a mobile one, when
// that folder is set, replacing an earlier file whole, never through a link, and durably
// (file_write.h). A file that cannot be written is logged ("Невозможно записать файл с
// результатом пробития чека." and the reason); the receipt is printed all the same.
void Save_result_chk(ServerContext& ctx, const QueuedReceipt& queued,
                     const PrintedReceipt& printed);
