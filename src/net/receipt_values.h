#pragma once

#include "db/queue_tables.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// A receipt as the HTTP servers receive it, before it is stored in the queue: the texts of
// the header, of each goods line and of the payments, by position (value 1 at index 0). A
// value beyond the end of its list was not given.
//
// Header: 1 registrar, 2 document number, 3 receipt type, 4 e-mail or telephone, 5 online-shop
// flag (exactly "1" is yes), 6 cashier password, 7 tax system, 8 buyer's INN, 9 buyer's name.
// Goods: 1 code, 2 name, 3 quantity, 4 price, 5 department, 6 tax, 7 line discount, 8 line
// total, 9 marking code, 10 payment method sign, 11 payment object sign.
// Payments: 1 … 16, the sums of payment kinds 1 to 16.
struct ReceiptValues {
    QStringList head;
    QList<QStringList> goods;
    QStringList payments;
};

enum class ReceiptOrigin { Web, Mobile };

// Converts every value as its queue field takes it, all before anything is stored, so that a
// receipt is stored whole or not at all. Numbers are in the system's format (decimal comma);
// texts are cut to their field's size. What must be there:
//   header 1 and 3 whole numbers; 6 and 7 whole numbers or empty (administrator, none);
//   goods 3 and 4 decimal numbers; 7 and 8 decimal numbers and 5, 6, 10 and 11 whole
//   numbers when given (a goods record with fewer values stores them empty);
//   payments: each value given a decimal number (a mobile receipt gives all sixteen);
//   the others are texts and may be missing (stored empty).
// Values beyond a record's last position are not looked at.
// The record gets the arrival moment, its origin flag, and the totals: Summ_check the sum of
// price × quantity over the goods (each product rounded to four decimals), Summ_discount the
// sum of the line discounts; a receipt whose totals leave the range of a currency field is
// refused. nullopt with the reason in *error when a value does not fit.
std::optional<QueuedReceipt> queuedReceiptFrom(const ReceiptValues& values, ReceiptOrigin origin,
                                               const QDateTime& arrival, QString* error);
