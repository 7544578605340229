#pragma once

#include <QString>

// Result codes, modes and sub-modes of the emulated Shtrih-M registrar, with their texts.
namespace shtrih_emu {

namespace code {
constexpr int kOk = 0;
constexpr int kNoConnection = -1;
constexpr int kFnWrongState = 2;
constexpr int kFnNoData = 8;
constexpr int kBadParameters = 51;
constexpr int kNotSupported = 55;
constexpr int kPaymentsBelowTotal = 69;
constexpr int kNotEnoughCash = 70;
constexpr int kReceiptOpen = 74;
constexpr int kShiftOver24h = 78;
constexpr int kWrongPassword = 79;
constexpr int kStillPrinting = 80;
constexpr int kReceiptClosed = 85;
constexpr int kOtherCashier = 89;
constexpr int kWaitingContinuePrint = 88;
constexpr int kNoPaper = 107;
constexpr int kWrongSubMode = 114;
constexpr int kWrongMode = 115;
constexpr int kZeroTotal = 142;
constexpr int kConfirmDate = 192;
} // namespace code

namespace mode {
constexpr int kWorking = 0;
constexpr int kShiftOpen = 2;
constexpr int kShiftExpired = 3;
constexpr int kShiftClosed = 4;
constexpr int kDateWait = 6;
constexpr int kDocument = 8;
} // namespace mode

namespace submode {
constexpr int kPaperIn = 0;
constexpr int kPaperOutPassive = 1;
constexpr int kPaperOutActive = 2;
constexpr int kWaitContinue = 3;
constexpr int kPrintingReport = 4;
constexpr int kPrinting = 5;
} // namespace submode

// The driver's description of a result code; an empty text for codes it does not know.
QString resultText(int resultCode);

// ECRModeDescription for a mode; for mode 8 the kind of open document (CheckType 0-3) is
// part of the text.
QString modeDescription(int mode, int documentType = -1);

// The receipt kind as printed on the tape: "ПРИХОД", "РАСХОД", "ВОЗВРАТ ПРИХОДА",
// "ВОЗВРАТ РАСХОДА".
QString checkTypeTitle(int checkType);

} // namespace shtrih_emu
