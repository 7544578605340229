#pragma once

#include <QStringList>

struct ShtrihProperties;

// Building, closing and cancelling receipts and correction receipts on an emulated Shtrih-M
// registrar. Each operation returns 0 or the result code that refuses it; what it prints goes
// to `tape`. Passwords, the date-confirmation mode and paper are checked by the caller; the
// operator number is the table 2 row of the password given.
namespace shtrih_emu {

struct ShtrihDevice;

// Prints lines, as part of the open receipt when there is one (so RepeatDocument repeats them).
void printLines(ShtrihDevice& device, const QStringList& lines, QStringList& tape);

// Opens a receipt of type `checkType` (mode 8) with no item yet, and a closed shift first; the
// classic command that the wire protocol sends before the first item.
int openReceipt(ShtrihDevice& device, int checkType, int operatorNumber, QStringList& tape);

// Registers one item of receipt type `checkType` from Quantity, Price, Department, Tax1,
// StringforPrinting (the name), WareCode and, when `withSigns`, PaymentTypeSign and
// PaymentItemSign. Opens the receipt (mode 8) when none is open, and a closed shift first.
int registerItem(ShtrihDevice& device, const ShtrihProperties& props, int checkType, bool withSigns,
                 int operatorNumber, QStringList& tape);
// The marking code (BarCode, MarkingType) of the last item; printed with the totals.
int sendItemBarcode(ShtrihDevice& device, const ShtrihProperties& props);
int sendTag(ShtrihDevice& device, const ShtrihProperties& props);
int sendCustomerEmail(ShtrihDevice& device, const ShtrihProperties& props);

// Closes the open receipt with the payments Summ1 … Summ16 and TaxType: checks them against
// the total, moves the registers, counts the receipt. Fills Change and DocumentNumber.
int closeReceipt(ShtrihDevice& device, ShtrihProperties& props, int operatorNumber,
                 QStringList& tape);
// Cancels the open receipt (mode 8 only) and returns to the mode before it.
int cancelReceipt(ShtrihDevice& device, int operatorNumber, bool admin, QStringList& tape);

// Begins a correction receipt; FNBuildCorrectionReceipt2 then prints and counts it:
// CorrectionType 0/1, CalculationSign 1-4, Summ1 the total, Summ2-Summ6 the payments (cash,
// electronic, prepayment, credit, counter-provision), Summ7-Summ13 the VAT groups (table 6
// rows 1-7), TaxType. Fills ReceiptNumber and DocumentNumber.
int beginCorrection(ShtrihDevice& device, int operatorNumber, QStringList& tape);
int buildCorrection(ShtrihDevice& device, ShtrihProperties& props, int operatorNumber,
                    QStringList& tape);

} // namespace shtrih_emu
