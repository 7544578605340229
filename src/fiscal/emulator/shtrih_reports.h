#pragma once

#include "common/money.h"

#include <QStringList>

// Shift, reports, cash in and out, and the per-shift totals behind the reports of an emulated
// Shtrih-M registrar. Each operation returns 0 or the result code that refuses it, prints to
// `tape` and changes the device only on success. Passwords and paper are checked by the
// caller.
namespace shtrih_emu {

struct ShtrihDevice;
struct ShtrihDocument;

// Opens a shift unconditionally: the shift number goes up, the receipt counter restarts,
// mode 2, the opening report printed.
void openShift(ShtrihDevice& device, int operatorNumber, QStringList& tape);

int openSession(ShtrihDevice& device, int operatorNumber, QStringList& tape);
// The Z report: modes 2 and 3; clears the shift registers and leaves mode 4.
int reportWithCleaning(ShtrihDevice& device, int operatorNumber, QStringList& tape);
// The X report: modes 2, 3 and 4; changes nothing.
int reportWithoutCleaning(ShtrihDevice& device, int operatorNumber, QStringList& tape);
int departmentReport(ShtrihDevice& device, int operatorNumber, QStringList& tape);
int cashierReport(ShtrihDevice& device, int operatorNumber, QStringList& tape);
int wareReport(ShtrihDevice& device, int operatorNumber, QStringList& tape);

// Cash in and out (modes 2, 3, 4, 7, 9): registers 241-243, 153/154; out needs the cash.
int cashIncome(ShtrihDevice& device, Money amount, int operatorNumber, QStringList& tape);
int cashOutcome(ShtrihDevice& device, Money amount, int operatorNumber, QStringList& tape);

// Prints the last receipt again, marked as a copy.
int repeatDocument(ShtrihDevice& device, QStringList& tape);

// Adds a closed receipt to the department, cashier and ware totals of the shift.
void recordShiftTotals(ShtrihDevice& device, const ShtrihDocument& document);

} // namespace shtrih_emu
