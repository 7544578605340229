#pragma once

#include <QString>

// Result codes of the emulated ATOL registrar. 44, 66, 68, 71 and 73 are the device's own;
// the rest are this emulator's.
namespace atol_error {

constexpr int kOk = 0;
constexpr int kNotConnected = 1;  // a method called before open()
constexpr int kNoConnection = 2;  // no device at the configured address
constexpr int kBadSettings = 3;   // settings that cannot reach a network device
constexpr int kStateFile = 4;     // the device's state file could not be read or written
constexpr int kMissingParam = 10; // a required parameter was not set
constexpr int kInvalidParam = 11; // a parameter has a value the device does not accept
constexpr int kNoPaper = 44;
constexpr int kShiftIsOpen = 45;
constexpr int kReceiptIsOpen = 46;
constexpr int kReceiptIsClosed = 47;
constexpr int kNoCashier = 48;
constexpr int kStateUnknown = 49; // the document's state could not be read; ask again
constexpr int kFiscalStorage = 50;
constexpr int kBadCashier = 51;     // operatorLogin with a blank cashier name
constexpr int kNoSuchDocument = 52; // the fiscal storage has no document with that number
constexpr int kNotFullyPaid = 66;
constexpr int kShiftIsExpired = 68;
constexpr int kInvalidPassword = 71;
constexpr int kShiftIsClosed = 73;

// The device's description of a code; unknown codes give "Неизвестная ошибка".
QString text(int code);

} // namespace atol_error
