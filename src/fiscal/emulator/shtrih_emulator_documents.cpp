/*
 * Gives each document-building command of the emulated driver a Rule and a body and hands both to
 * onCurrent. The locking, password, mode 6 and paper checks and the fault injection therefore all
 * happen in onDevice. The bodies only call the receipt, report and tape helpers with the device,
 * the operator number, the tape and, where needed, m_props. Two adapters let a plain function
 * serve as a body: one reorders the arguments, the other feeds in the driver's properties and
 * drops the tape.
 */
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/emulator/shtrih_emulated_driver.h"
#include "fiscal/emulator/shtrih_receipt.h"
#include "fiscal/emulator/shtrih_reports.h"
#include "fiscal/emulator/shtrih_tape.h"

// The commands of the emulated driver that build documents: shift, reports, registers,
// receipts, corrections and free text.
namespace shtrih_emu {

namespace {

using Document = int (*)(ShtrihDevice& device, int operatorNumber, QStringList& tape);
using PropertiesCommand = int (*)(ShtrihDevice& device, const ShtrihProperties& props);

// The body of a command that is one document built from the device and the operator alone.
auto document(Document build) {
    // Only reorders the arguments: Body passes (device, tape, operator), the builders take
    // (device, operator, tape).
    return [build](ShtrihDevice& device, QStringList& tape, int op) {
        return build(device, op, tape);
    };
}

// The body of a command that reads its input from the driver's properties and prints nothing.
auto withProperties(PropertiesCommand command, const ShtrihProperties& props) {
    // Holds props by reference; the body runs inside the onCurrent call that made it, while the
    // driver and its m_props still exist.
    return [command, &props](ShtrihDevice& device, QStringList&, int) {
        return command(device, props);
    };
}

} // namespace

// Shift, reports, registers

int EmulatedShtrihDriver::OpenSession() {
    // kPrintRule: operator level, waits for a print in progress, refused without paper and in mode
    // 6.
    return onCurrent("OpenSession", kPrintRule, document(openSession));
}

int EmulatedShtrihDriver::PrintReportWithCleaning() {
    // Reports need the administrator's password rather than an operator's.
    return onCurrent("PrintReportWithCleaning", kReportRule, document(reportWithCleaning));
}

int EmulatedShtrihDriver::PrintReportWithoutCleaning() {
    return onCurrent("PrintReportWithoutCleaning", kReportRule, document(reportWithoutCleaning));
}

int EmulatedShtrihDriver::PrintDepartmentReport() {
    return onCurrent("PrintDepartmentReport", kReportRule, document(departmentReport));
}

int EmulatedShtrihDriver::PrintCashierReport() {
    return onCurrent("PrintCashierReport", kReportRule, document(cashierReport));
}

int EmulatedShtrihDriver::PrintWareReport() {
    return onCurrent("PrintWareReport", kReportRule, document(wareReport));
}

int EmulatedShtrihDriver::GetCashReg() {
    return onCurrent("GetCashReg", kStatusRule, [this](ShtrihDevice& device, QStringList&, int) {
        // Registers 0 to 255 only; outside that, ContentsOfCashRegister keeps its old value.
        if (m_props.RegisterNumber < 0 || m_props.RegisterNumber > kMaxRegister)
            return code::kBadParameters;
        m_props.ContentsOfCashRegister = device.cash(m_props.RegisterNumber);
        return code::kOk;
    });
}

int EmulatedShtrihDriver::GetOperationReg() {
    return onCurrent("GetOperationReg", kStatusRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         const int reg = m_props.RegisterNumber;
                         if (reg < 0 || reg > kMaxRegister)
                             return code::kBadParameters;
                         // The document-counter register is answered from documentNumber, every
                         // other from the counter table narrowed to int.
                         m_props.ContentsOfOperationRegister = reg == ShtrihDevice::kDocumentCounter
                                                                   ? device.documentNumber
                                                                   : int(device.counter(reg));
                         return code::kOk;
                     });
}

// Receipt

int EmulatedShtrihDriver::FNOperation() {
    return onCurrent("FNOperation", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int op) {
                         // The check type comes from the host's CheckType here, while Sale and
                         // ReturnSale pass fixed types 0 and 2 with false as the fourth argument.
                         return registerItem(device, m_props, m_props.CheckType, true, op, tape);
                     });
}

int EmulatedShtrihDriver::Sale() {
    return onCurrent("Sale", kPrintRule, [this](ShtrihDevice& device, QStringList& tape, int op) {
        return registerItem(device, m_props, 0, false, op, tape);
    });
}

int EmulatedShtrihDriver::ReturnSale() {
    return onCurrent("ReturnSale", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int op) {
                         return registerItem(device, m_props, 2, false, op, tape);
                     });
}

int EmulatedShtrihDriver::FNSendItemBarcode() {
    // kOperatorRule: an operator password and no mode 6 are needed, but no paper.
    return onCurrent("FNSendItemBarcode", kOperatorRule, withProperties(sendItemBarcode, m_props));
}

int EmulatedShtrihDriver::FNSendTag() {
    return onCurrent("FNSendTag", kOperatorRule, withProperties(sendTag, m_props));
}

int EmulatedShtrihDriver::FNSendCustomerEmail() {
    return onCurrent("FNSendCustomerEmail", kOperatorRule,
                     withProperties(sendCustomerEmail, m_props));
}

int EmulatedShtrihDriver::closeCheck(const char* method) {
    return onCurrent(method, kPrintRule, [this](ShtrihDevice& device, QStringList& tape, int op) {
        // An injected close result is returned once and cleared, after the password, mode and
        // paper checks have passed; closeReceipt is not called then.
        if (device.nextCloseResult != 0) {
            const int forced = device.nextCloseResult;
            device.nextCloseResult = 0;
            return forced;
        }
        return closeReceipt(device, m_props, op, tape);
    });
}

// Both names close a receipt the same way; only the method name, and so which faults match,
// differs.
int EmulatedShtrihDriver::FNCloseCheckEx() {
    return closeCheck("FNCloseCheckEx");
}

int EmulatedShtrihDriver::CloseCheckEx() {
    return closeCheck("CloseCheckEx");
}

int EmulatedShtrihDriver::CancelCheck() {
    // kOperatorRule skips the paper check, so a receipt can be cancelled with the paper out.
    return onCurrent("CancelCheck", kOperatorRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return cancelReceipt(device, op, false, tape);
                     });
}

int EmulatedShtrihDriver::SysAdminCancelCheck() {
    // Differs from CancelCheck only by the password level and the flag passed to cancelReceipt.
    return onCurrent("SysAdminCancelCheck", kSysAdminRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return cancelReceipt(device, op, true, tape);
                     });
}

int EmulatedShtrihDriver::ContinuePrint() {
    // A printing rule would wait for the print and refuse without paper, the very states this call
    // answers about.
    return onCurrent("ContinuePrint", kStatusRule,
                     [](ShtrihDevice& device, QStringList& tape, int) {
                         switch (device.subMode) {
                         // Only the wait-for-continue sub-mode resumes; paper still out gives
                         // kNoPaper, any other sub-mode kWrongSubMode.
                         case submode::kWaitContinue:
                             device.subMode = submode::kPaperIn;
                             tape << tape::centred(QStringLiteral("ПРОДОЛЖЕНИЕ ПЕЧАТИ"),
                                                   tape::lineWidth(device));
                             return code::kOk;
                         case submode::kPaperOutPassive:
                         case submode::kPaperOutActive:
                             return code::kNoPaper;
                         default:
                             return code::kWrongSubMode;
                         }
                     });
}

int EmulatedShtrihDriver::RepeatDocument() {
    return onCurrent(
        "RepeatDocument", kPrintRule,
        [](ShtrihDevice& device, QStringList& tape, int) { return repeatDocument(device, tape); });
}

int EmulatedShtrihDriver::CashIncome() {
    return onCurrent("CashIncome", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int op) {
                         // Only the first sum, Summ[0], is used.
                         return cashIncome(device, m_props.Summ[0], op, tape);
                     });
}

int EmulatedShtrihDriver::CashOutcome() {
    return onCurrent("CashOutcome", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int op) {
                         return cashOutcome(device, m_props.Summ[0], op, tape);
                     });
}

int EmulatedShtrihDriver::FNBeginCorrectionReceipt() {
    // Opening a correction needs no paper; FNBuildCorrectionReceipt2 prints and needs it.
    return onCurrent("FNBeginCorrectionReceipt", kOperatorRule, document(beginCorrection));
}

int EmulatedShtrihDriver::FNBuildCorrectionReceipt2() {
    return onCurrent("FNBuildCorrectionReceipt2", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int op) {
                         return buildCorrection(device, m_props, op, tape);
                     });
}

// Free text

int EmulatedShtrihDriver::PrintString() {
    return onCurrent("PrintString", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int) {
                         printLines(device, {m_props.StringforPrinting}, tape);
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::PrintStringWithFont() {
    return onCurrent("PrintStringWithFont", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int) {
                         // Fonts outside 1 to 7 are refused before anything is printed.
                         if (m_props.FontType < 1 || m_props.FontType > kMaxFontType)
                             return code::kBadParameters;
                         printLines(device, {m_props.StringforPrinting}, tape);
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::FeedDocument() {
    return onCurrent("FeedDocument", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int) {
                         // Between 1 and 255 lines: a quantity of 3 puts three empty lines on the
                         // tape.
                         if (m_props.StringQuantity < 1 || m_props.StringQuantity > 255)
                             return code::kBadParameters;
                         QStringList lines;
                         for (int i = 0; i < m_props.StringQuantity; ++i)
                             lines << QString();
                         printLines(device, lines, tape);
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::CutCheck() {
    return onCurrent("CutCheck", kPrintRule, [](ShtrihDevice& device, QStringList& tape, int) {
        // The cut is recorded as a marker line on the tape.
        printLines(device, {tape::kCutLine}, tape);
        return code::kOk;
    });
}

} // namespace shtrih_emu
