#pragma once

#include "common/money.h"
#include "exchange/work_grid.h"

#include <QString>
#include <array>
#include <functional>
#include <optional>

// Reading the header and closing fields of a receipt from the work tables, with the fallbacks
// of the receipt file format. A field that is missing or not a number is replaced by its
// fallback and reported through the log callback with a line beginning
// "Ошибка формата чека. Не определяется "; nothing here throws.
//
// The readers log in the order the printing reads the fields: the dispatcher reads the
// registrar number, the printing reads the header (fields 3, 6, 7) and then the closing line
// (fields 1 to 17), and the online-shop flag only when it stores the receipt. Each reader
// logs only its own fields, so calling them at those points keeps the log in that order.

using FormatLog = std::function<void(const QString&)>;

// Header field 1 (headGrid row 0): the registrar's logical number; 0 when not a whole number.
// A line without a tag (a correction file) has it in column 0.
int readRegistrarNumber(const WorkGrid& headGrid, const FormatLog& log, int column = 1);

// The header fields the printing reads before touching the registrar, and the texts.
struct ReceiptHeader {
    // Field 3 was empty: nothing may be printed and the print returns -1. The reader then
    // stops after the type's log line, and the fields below keep their defaults.
    bool typeMissing = false;

    QString NumDoc;            // field 2, trimmed
    int TypeCheck = 0;         // field 3: 0 sale, 1 purchase, 2 sale return, 3 purchase return
    QString EmailTelephone;    // field 4, trimmed; also the customer e-mail sent to the registrar
    int cashier = 0;           // field 6: the cashier's password, or the administrator's
    bool cashierGiven = false; // field 6 was a whole number (not empty, not a fallback)
    int typeTax = 0;           // field 7: tax system code, 0 for none
    QString INN;               // field 8, trimmed
    QString INNAsWritten;      // field 8 untouched: tested for emptiness and logged as is
    QString Customer;          // field 9, trimmed
    QString CustomerAsWritten; // field 9 untouched
};

// Header field 3, the receipt type: nullopt, with its line logged, when the field is empty
// (nothing may be printed); a field that is not a whole number logs the same line and gives 0.
std::optional<int> readReceiptType(const WorkGrid& headGrid, const FormatLog& log);

// Header field 6, the cashier's password: empty gives adminPassword without a line; not a whole
// number logs its line and gives adminPassword. *given tells whether the field was a whole
// number.
int readCashierPassword(const WorkGrid& headGrid, int adminPassword, const FormatLog& log,
                        bool* given = nullptr);

// Reads headGrid row 0. Logs, in this order, the lines of field 3, field 6 and field 7.
// Field 6 empty gives adminPassword without a line. The cashier's password itself is never
// logged.
ReceiptHeader readReceiptHeader(const WorkGrid& headGrid, int adminPassword, const FormatLog& log);

// Header field 5, the online-shop flag: 1 yes, any other number no; empty or not a number
// logs its line and gives yes.
bool readEShop(const WorkGrid& headGrid, const FormatLog& log);

// The closing line (endGrid row 0).
struct ReceiptClosing {
    static constexpr int kPaymentTypes = 16;

    Money discount; // field 1; checked only, 0 when not a number
    // Sum1 ... Sum16: sums[K - 1] is the amount of payment type K (field K + 1), 0 when the
    // field is missing or not a number.
    std::array<Money, kPaymentTypes> sums{};

    Money sum(int paymentType) const { return sums.at(static_cast<size_t>(paymentType - 1)); }
};

// Reads endGrid row 0, logging the line of field 1 and then one line per payment type whose
// amount is missing or not a number, in type order. Only the first paymentTypes types are read
// (fields 2 to paymentTypes + 1); the others stay 0.
ReceiptClosing readReceiptClosing(const WorkGrid& endGrid, const FormatLog& log,
                                  int paymentTypes = ReceiptClosing::kPaymentTypes);
