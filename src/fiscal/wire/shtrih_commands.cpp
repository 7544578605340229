/*
 * Maps each command code to what the link needs of it (a name, a kind, and whether a password
 * follows the code) through a fixed table searched in order. It also turns a kind into the time
 * its answer may take, and formats a code in hex for messages. The link reads the kind twice: once
 * for the answer time, and once to decide that only a Query is ever sent again.
 */
#include "fiscal/wire/shtrih_commands.h"

#include "fiscal/wire/shtrih_messages.h"

#include <array>

namespace shtrih_wire {

namespace {

using K = CommandKind;

// commandInfo searches this table front to back, and the first entry with a matching code wins.
// Every entry but the device-type query keeps password at its default, true.
constexpr std::array kCommands = {
    CommandInfo{msg::kShortStatus, "GetShortECRStatus", K::Query},
    CommandInfo{msg::kFullStatus, "GetECRStatus", K::Query},
    CommandInfo{msg::kBeep, "Beep", K::Query},
    CommandInfo{msg::kCashRegister, "GetCashReg", K::Query},
    CommandInfo{msg::kOperationRegister, "GetOperationReg", K::Query},
    CommandInfo{msg::kWriteTable, "WriteTable", K::Change},
    CommandInfo{msg::kReadTable, "ReadTable", K::Query},
    CommandInfo{msg::kSetTime, "SetTime", K::Change},
    CommandInfo{msg::kSetDate, "SetDate", K::Change},
    CommandInfo{msg::kConfirmDate, "ConfirmDate", K::Change},
    CommandInfo{msg::kCut, "CutCheck", K::Change},
    CommandInfo{msg::kFontParameters, "GetFontMetrics", K::Query},
    CommandInfo{msg::kFeed, "FeedDocument", K::Change},
    CommandInfo{msg::kFieldStructure, "GetFieldStruct", K::Query},
    CommandInfo{msg::kPrintLine, "PrintString", K::Change},
    CommandInfo{msg::kPrintLineWithFont, "PrintStringWithFont", K::Change},
    CommandInfo{msg::kXReport, "PrintReportWithoutCleaning", K::Report},
    CommandInfo{msg::kZReport, "PrintReportWithCleaning", K::Report},
    CommandInfo{msg::kDepartmentReport, "PrintDepartmentReport", K::Report},
    CommandInfo{msg::kCashierReport, "PrintCashierReport", K::Report},
    CommandInfo{msg::kCashIn, "CashIncome", K::Document},
    CommandInfo{msg::kCashOut, "CashOutcome", K::Document},
    CommandInfo{msg::kSale, "Sale", K::Change},
    CommandInfo{msg::kReturnSale, "ReturnSale", K::Change},
    CommandInfo{msg::kCloseReceipt, "CloseCheckEx", K::Document},
    CommandInfo{msg::kCancelReceipt, "CancelCheck", K::Change},
    CommandInfo{msg::kRepeatDocument, "RepeatDocument", K::Change},
    CommandInfo{msg::kOpenReceipt, "OpenCheck", K::Change},
    CommandInfo{msg::kCloseReceiptExtended, "CloseCheckEx", K::Document},
    CommandInfo{msg::kContinuePrint, "ContinuePrint", K::Change},
    CommandInfo{msg::kOpenShift, "OpenSession", K::Document},
    CommandInfo{msg::kDeviceType, "GetDeviceMetrics", K::Query, false},
    CommandInfo{msg::kFnStatus, "FNGetStatus", K::Query},
    CommandInfo{msg::kFnExpiry, "FNGetExpirationTime", K::Query},
    CommandInfo{msg::kFnFindDocument, "FNFindDocument", K::Query},
    CommandInfo{msg::kFnSendTlv, "FNSendTag", K::Change},
    CommandInfo{msg::kFnBeginCorrection, "FNBeginCorrectionReceipt", K::Change},
    CommandInfo{msg::kFnShiftParameters, "FNGetCurrentSessionParams", K::Query},
    CommandInfo{msg::kFnCloseReceipt, "FNCloseCheckEx", K::Document},
    CommandInfo{msg::kFnOperation, "FNOperation", K::Change},
    CommandInfo{msg::kFnCorrection, "FNBuildCorrectionReceipt2", K::Document},
    CommandInfo{msg::kFnBindMarking, "FNSendItemBarcode", K::Change},
};

} // namespace

CommandInfo commandInfo(Code code) {
    for (const CommandInfo& info : kCommands) {
        if (info.code == code) {
            return info;
        }
    }
    // An unknown code gets the most cautious treatment. As a Change it is never resent by the link
    // and gets the 5 s answer time, and its password flag keeps its first four data bytes masked
    // in the trace.
    return CommandInfo{code, "?", K::Change, true};
}

int answerTimeoutMs(CommandKind kind) {
    switch (kind) {
    case K::Query:
        return 3000;
    case K::Change:
        return 5000;
    case K::Document:
        return 15000;
    case K::Report:
        return 60000;
    }
    // Only a value outside the four enumerators reaches this line, and it gets the Change time.
    return 5000;
}

QString codeText(Code code) {
    // The code becomes upper-case hex, padded with zeros to four digits when twoByteCode holds for
    // it and to two otherwise, then an h. So 0x10 gives "10h" and 0x0A gives "0Ah".
    return QString::number(code, 16).toUpper().rightJustified(twoByteCode(code) ? 4 : 2, u'0') +
           u'h';
}

} // namespace shtrih_wire
