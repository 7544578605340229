#pragma once

#include "common/money.h"
#include "exchange/supervisor_outcome.h"
#include "fiscal/server_context.h"

#include <QList>
#include <QString>
#include <optional>

// The receipt an operator rings up by hand in the supervisor window, and its printing.
//
// The window builds the receipt and hands a copy of it to one engine job (Print_manual_receipt),
// so the registrar is driven on the work thread, never between two steps of another job, and
// the window learns the outcome when the job reports back.

// One line of the receipt table (the window's "MemTableEh1").
struct ManualReceiptLine {
    qint64 code = 0; // goods code; 0 is a line without a code
    QString Naim;
    QString EdIzm; // shown and kept in the table only
    Money KolVo;
    Money Price;
    int tax = 0; // VAT code of the pick list (0 to 6); empty reads as 0
    Money Summa;
    QString BarCode; // marking code, empty for unmarked goods
};

enum class ManualPayment { Cash, NonCash };

struct ManualReceipt {
    int num = 0;     // the registrar chosen
    int cashier = 0; // nn of the cashier chosen; 0 when there is none
    int section = 0; // index of "Секция №1" … "Секция №3"; stored with each line
    bool withVat = false;
    int checkType = 0; // 0 sale, 2 sale return, 1 buy, 3 buy return (CheckType, TypeCheck)
    ManualPayment payment = ManualPayment::Cash;
    QString contact;  // "Email/тел.:" as typed
    QString received; // "Получено:" as typed
    QList<ManualReceiptLine> lines;
    // An earlier attempt at this receipt whose fate the fiscal storage could not tell: it is
    // settled first, and when it turns out signed this receipt is not printed again. The link
    // holds only while this is the same receipt (isAttemptOf): the same lines and type on the
    // same registrar.
    std::optional<qint64> earlierEntry;
};

// The line amount: quantity × price, rounded to four decimals.
Money lineAmount(Money KolVo, Money Price);
// The receipt total: the sum of the lines' amounts (Summa) as they stand.
Money manualReceiptTotal(const QList<ManualReceiptLine>& lines);
// An amount the operator typed ("Получено:", the amount dialog): digits with the decimal comma;
// a comma with no digits on a side ("5,", ",5", ",") reads as if the zero were written there,
// so no state of the typing is an error. nullopt for anything else (empty included).
std::optional<Money> parseEnteredAmount(const QString& text);
// The change "Сдача:" shows: received minus total when received exceeds it, else 0; nullopt
// when received is not empty and not an amount (the labels then stay as they were).
std::optional<Money> changeFor(const QString& received, Money total);
// The payment sent to the registrar: the received amount when above 0, the total when it is 0
// or less, 0 when the text is not an amount.
Money paymentAmount(const QString& received, Money total);

namespace journal {
struct Entry;
}
// Whether print-journal entry `entry` is an attempt at `receipt`: a manual receipt of the same
// registrar with the same lines (code, name, quantity, price) and receipt type.
bool isAttemptOf(const journal::Entry& entry, const ManualReceipt& receipt);

// Rings the receipt up on Shtrih-M registrar receipt.num through registrar selection, under
// the print journal (kind journal::kind::kManualReceipt): the lines, the payment, the
// customer contact, the close, the registrar's numbers, then HeadCheck, goodsCheck and
// EndCheck in one transaction. Never throws; the log carries every step's lines. The link to an
// undecided attempt is kept in the database (program_state::kSupervisorPendingEntry) while the
// outcome is Unsettled and dropped after any other outcome but Failed.
// Work thread only.
DeskOutcome Print_manual_receipt(ServerContext& ctx, const ManualReceipt& receipt);
