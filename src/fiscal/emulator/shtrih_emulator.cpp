#include "fiscal/emulator/shtrih_emulator.h"

#include "fiscal/driver_error.h"
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/emulator/shtrih_receipt.h"
#include "fiscal/emulator/shtrih_reports.h"
#include "fiscal/emulator/shtrih_store.h"
#include "fiscal/emulator/shtrih_tape.h"

#include <functional>

using namespace shtrih_emu;

namespace {

// Who may run a command: nobody in particular, any operator of table 2, the administrator or
// the system administrator.
enum class Access { None, Operator, Admin, SysAdmin };

struct Rule {
    Access access = Access::Operator;
    bool prints = false;        // refused without paper or while printing is held up
    bool refusedInMode6 = true; // refused with 192 while the date waits for confirmation
};

constexpr Rule kStatusRule{Access::Operator, false, false};
constexpr Rule kQuietRule{Access::None, false, false};
constexpr Rule kPrintRule{Access::Operator, true, true};
constexpr Rule kReportRule{Access::Admin, true, true};
constexpr Rule kOperatorRule{Access::Operator, false, true};
constexpr Rule kSysAdminRule{Access::SysAdmin, false, false};

constexpr int kMaxFontType = 7;
constexpr int kMaxRegister = 255;

class EmulatedShtrihDriver final : public ShtrihDriver {
public:
    explicit EmulatedShtrihDriver(const QString& dir)
        : m_store(dir) {}

    int Connect() override;
    int Disconnect() override;
    int Beep() override;
    int ShowProperties() override;

    int GetCountLD() override;
    int SetActiveLD() override;
    int GetActiveLD() override;
    int GetParamLD() override;

    int GetECRStatus() override;
    int FNGetExpirationTime() override;
    int FNGetCurrentSessionParams() override;

    int SetDate() override;
    int ConfirmDate() override;
    int SetTime() override;

    int OpenSession() override;
    int PrintReportWithCleaning() override;
    int PrintReportWithoutCleaning() override;
    int PrintDepartmentReport() override;
    int PrintCashierReport() override;
    int PrintWareReport() override;
    int GetCashReg() override;
    int GetOperationReg() override;

    int FNOperation() override;
    int FNSendItemBarcode() override;
    int FNSendTag() override;
    int FNSendCustomerEmail() override;
    int FNCloseCheckEx() override;
    int Sale() override;
    int ReturnSale() override;
    int CloseCheckEx() override;
    int CancelCheck() override;
    int SysAdminCancelCheck() override;
    int ContinuePrint() override;
    int RepeatDocument() override;
    int CashIncome() override;
    int CashOutcome() override;

    int FNBeginCorrectionReceipt() override;
    int FNBuildCorrectionReceipt2() override;

    int GetFieldStruct() override;
    int ReadTable() override;
    int WriteTable() override;

    int PrintString() override;
    int PrintStringWithFont() override;
    int GetFontMetrics() override;
    int FeedDocument() override;
    int CutCheck() override;

    int ReadErrorDescription() override;

private:
    // Runs a command on device `ld`: re-reads its state, applies an injected raise, checks the
    // password, the date-confirmation mode and the paper as `rule` says, runs `body` with the
    // operator's table 2 row, saves the state when it changed and prints what was printed.
    using Body = std::function<int(ShtrihDevice&, QStringList& tape, int operatorNumber)>;
    int onDevice(int ld, const char* method, Rule rule, const Body& body);
    int onCurrent(const char* method, Rule rule, const Body& body) {
        return onDevice(m_ld, method, rule, body);
    }
    // Makes `ld` the connected device and runs `method` on it; a raise leaves it disconnected.
    int connectTo(int ld, const char* method, const Body& body);
    int finish(int result) {
        m_props.ResultCode = result;
        return result;
    }
    void fillStatus(const ShtrihDevice& device, int operatorNumber);
    int closeCheck(const char* method);

    ShtrihStore m_store;
    int m_ld = 0; // the connected logical device, 0 when none
};

int accessCheck(const ShtrihDevice& device, Access access, int password, int* operatorNumber) {
    *operatorNumber = device.tables.operatorFor(password);
    switch (access) {
    case Access::None:
        return code::kOk;
    case Access::Operator:
        return checkOperator(device, password);
    case Access::Admin:
        return checkAdmin(device, password);
    case Access::SysAdmin:
        return checkSysAdmin(device, password);
    }
    return code::kOk;
}

int EmulatedShtrihDriver::onDevice(int ld, const char* method, Rule rule, const Body& body) {
    if (ld <= 0)
        return finish(code::kNoConnection);
    const QString name = QString::fromLatin1(method).toLower();
    int result = code::kOk;
    bool raise = false;
    const ShtrihStore::Outcome outcome =
        m_store.modify(ld, [&](ShtrihDevice& device, QStringList& tape) {
            const QJsonObject before = device.toJson();
            if (device.raiseOn.removeAll(name) > 0) {
                raise = true;
                return true;
            }
            int operatorNumber = 0;
            result = accessCheck(device, rule.access, m_props.password, &operatorNumber);
            if (result == code::kOk && rule.refusedInMode6 && device.mode == mode::kDateWait)
                result = code::kConfirmDate;
            if (result == code::kOk && rule.prints)
                result = checkPrinter(device);
            if (result == code::kOk)
                result = body(device, tape, operatorNumber);
            return device.toJson() != before;
        });
    if (outcome == ShtrihStore::Outcome::NoDevice && ld == m_ld)
        m_ld = 0;
    if (outcome != ShtrihStore::Outcome::Done)
        return finish(code::kNoConnection);
    if (raise)
        throw DriverError(
            QStringLiteral("Штрих-М: сбой при вызове %1").arg(QString::fromLatin1(method)));
    return finish(result);
}

int EmulatedShtrihDriver::connectTo(int ld, const char* method, const Body& body) {
    m_ld = ld;
    try {
        const int result = onCurrent(method, kQuietRule, body);
        if (result == code::kNoConnection)
            m_ld = 0;
        return result;
    } catch (const DriverError&) {
        m_ld = 0;
        throw;
    }
}

void EmulatedShtrihDriver::fillStatus(const ShtrihDevice& device, int operatorNumber) {
    const QDateTime now = device.deviceNow();
    m_props.ECRMode = device.mode;
    m_props.ECRAdvancedMode = device.subMode;
    m_props.ECRModeDescription =
        modeDescription(device.mode, device.document ? device.document->checkType : -1);
    m_props.ECRDate = now.date();
    m_props.ECRTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
    m_props.INN = device.tables.inn();
    m_props.SerialNumber = device.tables.serialNumber();
    m_props.SessionNumber = device.lastClosedShift;
    m_props.DocumentNumber = device.documentNumber;
    m_props.OperatorNumber = operatorNumber;
}

// Connection and logical devices

int EmulatedShtrihDriver::Connect() {
    const std::optional<ShtrihDeviceInfo> info = m_store.deviceOnPort(m_props.comNumber);
    if (!info) {
        m_ld = 0;
        return finish(code::kNoConnection);
    }
    return connectTo(info->ld, "Connect", [this](ShtrihDevice& device, QStringList&, int op) {
        device.refreshShiftExpiry();
        fillStatus(device, op);
        return code::kOk;
    });
}

int EmulatedShtrihDriver::Disconnect() {
    m_ld = 0;
    return finish(code::kOk);
}

int EmulatedShtrihDriver::Beep() {
    return onCurrent("Beep", kQuietRule, [](ShtrihDevice&, QStringList&, int) { return 0; });
}

int EmulatedShtrihDriver::ShowProperties() {
    return finish(code::kOk);
}

int EmulatedShtrihDriver::GetCountLD() {
    m_props.LDCount = int(m_store.devices().size());
    return finish(code::kOk);
}

int EmulatedShtrihDriver::SetActiveLD() {
    if (!m_store.device(m_props.LDNumber)) {
        // Never leave the previous device current: the next receipt would print there.
        m_ld = 0;
        return finish(code::kNoConnection);
    }
    return connectTo(m_props.LDNumber, "SetActiveLD",
                     [this](ShtrihDevice& device, QStringList&, int) {
                         m_props.LDName = device.name;
                         m_props.comNumber = device.comPort;
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::GetActiveLD() {
    m_props.LDNumber = m_ld;
    return finish(code::kOk);
}

int EmulatedShtrihDriver::GetParamLD() {
    return onDevice(m_props.LDNumber, "GetParamLD", kQuietRule,
                    [this](ShtrihDevice& device, QStringList&, int) {
                        m_props.LDName = device.name;
                        m_props.comNumber = device.comPort;
                        return code::kOk;
                    });
}

// Status

int EmulatedShtrihDriver::GetECRStatus() {
    return onCurrent("GetECRStatus", kStatusRule,
                     [this](ShtrihDevice& device, QStringList&, int op) {
                         device.refreshShiftExpiry();
                         fillStatus(device, op);
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::FNGetExpirationTime() {
    return onCurrent("FNGetExpirationTime", kSysAdminRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         m_props.Date = device.fnExpiry;
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::FNGetCurrentSessionParams() {
    return onCurrent("FNGetCurrentSessionParams", kSysAdminRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         device.refreshShiftExpiry();
                         m_props.SessionNumber = device.shiftNumber;
                         m_props.ReceiptNumber = device.receiptNumber;
                         return code::kOk;
                     });
}

// Clock

int EmulatedShtrihDriver::SetDate() {
    return onCurrent("SetDate", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        if (device.mode != mode::kShiftClosed)
            return code::kWrongMode;
        if (!m_props.Date.isValid())
            return code::kBadParameters;
        device.pendingDate = m_props.Date;
        device.mode = mode::kDateWait;
        return code::kOk;
    });
}

int EmulatedShtrihDriver::ConfirmDate() {
    return onCurrent("ConfirmDate", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        if (device.mode != mode::kDateWait)
            return code::kWrongMode;
        if (m_props.Date != device.pendingDate)
            return code::kBadParameters;
        const QDateTime now = device.deviceNow();
        const QDateTime wanted(device.pendingDate, now.time());
        device.clockOffsetSecs += now.secsTo(wanted);
        device.pendingDate = QDate();
        device.mode = mode::kShiftClosed;
        return code::kOk;
    });
}

int EmulatedShtrihDriver::SetTime() {
    return onCurrent("SetTime", Rule{Access::SysAdmin, false, true},
                     [this](ShtrihDevice& device, QStringList&, int) {
                         if (device.mode != mode::kShiftClosed)
                             return code::kWrongMode;
                         if (!m_props.Time.isValid())
                             return code::kBadParameters;
                         const QDateTime now = device.deviceNow();
                         device.clockOffsetSecs += now.secsTo(QDateTime(now.date(), m_props.Time));
                         return code::kOk;
                     });
}

// Shift, reports, registers

int EmulatedShtrihDriver::OpenSession() {
    return onCurrent("OpenSession", kPrintRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return openSession(device, op, tape);
                     });
}

int EmulatedShtrihDriver::PrintReportWithCleaning() {
    return onCurrent("PrintReportWithCleaning", kReportRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return reportWithCleaning(device, op, tape);
                     });
}

int EmulatedShtrihDriver::PrintReportWithoutCleaning() {
    return onCurrent("PrintReportWithoutCleaning", kReportRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return reportWithoutCleaning(device, op, tape);
                     });
}

int EmulatedShtrihDriver::PrintDepartmentReport() {
    return onCurrent("PrintDepartmentReport", kReportRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return departmentReport(device, op, tape);
                     });
}

int EmulatedShtrihDriver::PrintCashierReport() {
    return onCurrent("PrintCashierReport", kReportRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return cashierReport(device, op, tape);
                     });
}

int EmulatedShtrihDriver::PrintWareReport() {
    return onCurrent("PrintWareReport", kReportRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return wareReport(device, op, tape);
                     });
}

int EmulatedShtrihDriver::GetCashReg() {
    return onCurrent("GetCashReg", kStatusRule, [this](ShtrihDevice& device, QStringList&, int) {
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
    return onCurrent("FNSendItemBarcode", kOperatorRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         return sendItemBarcode(device, m_props);
                     });
}

int EmulatedShtrihDriver::FNSendTag() {
    return onCurrent("FNSendTag", kOperatorRule, [this](ShtrihDevice& device, QStringList&, int) {
        return sendTag(device, m_props);
    });
}

int EmulatedShtrihDriver::FNSendCustomerEmail() {
    return onCurrent("FNSendCustomerEmail", kOperatorRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         return sendCustomerEmail(device, m_props);
                     });
}

int EmulatedShtrihDriver::closeCheck(const char* method) {
    return onCurrent(method, kPrintRule, [this](ShtrihDevice& device, QStringList& tape, int op) {
        if (device.nextCloseResult != 0) {
            const int forced = device.nextCloseResult;
            device.nextCloseResult = 0;
            return forced;
        }
        return closeReceipt(device, m_props, op, tape);
    });
}

int EmulatedShtrihDriver::FNCloseCheckEx() {
    return closeCheck("FNCloseCheckEx");
}

int EmulatedShtrihDriver::CloseCheckEx() {
    return closeCheck("CloseCheckEx");
}

int EmulatedShtrihDriver::CancelCheck() {
    return onCurrent("CancelCheck", kOperatorRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return cancelReceipt(device, op, false, tape);
                     });
}

int EmulatedShtrihDriver::SysAdminCancelCheck() {
    return onCurrent("SysAdminCancelCheck", kSysAdminRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return cancelReceipt(device, op, true, tape);
                     });
}

int EmulatedShtrihDriver::ContinuePrint() {
    return onCurrent("ContinuePrint", kStatusRule,
                     [](ShtrihDevice& device, QStringList& tape, int) {
                         switch (device.subMode) {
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
    return onCurrent("FNBeginCorrectionReceipt", kOperatorRule,
                     [](ShtrihDevice& device, QStringList& tape, int op) {
                         return beginCorrection(device, op, tape);
                     });
}

int EmulatedShtrihDriver::FNBuildCorrectionReceipt2() {
    return onCurrent("FNBuildCorrectionReceipt2", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int op) {
                         return buildCorrection(device, m_props, op, tape);
                     });
}

// Device tables

int EmulatedShtrihDriver::GetFieldStruct() {
    return onCurrent("GetFieldStruct", kQuietRule, [this](ShtrihDevice&, QStringList&, int) {
        const ShtrihFieldDef* def =
            ShtrihTables::fieldDef(m_props.TableNumber, m_props.FieldNumber);
        if (!def)
            return code::kBadParameters;
        m_props.FieldType = def->text ? 1 : 0;
        m_props.FieldSize = def->size;
        return code::kOk;
    });
}

int EmulatedShtrihDriver::ReadTable() {
    return onCurrent("ReadTable", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        QVariant value;
        const int result =
            device.tables.read(m_props.TableNumber, m_props.RowNumber, m_props.FieldNumber, &value);
        if (result != code::kOk)
            return result;
        if (value.typeId() == QMetaType::QString)
            m_props.ValueOfFieldString = value.toString();
        else
            m_props.ValueOfFieldInteger = value.toLongLong();
        return code::kOk;
    });
}

int EmulatedShtrihDriver::WriteTable() {
    return onCurrent("WriteTable", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        const ShtrihFieldDef* def =
            ShtrihTables::fieldDef(m_props.TableNumber, m_props.FieldNumber);
        if (!def)
            return code::kBadParameters;
        const QVariant value = def->text ? QVariant(m_props.ValueOfFieldString)
                                         : QVariant(m_props.ValueOfFieldInteger);
        return device.tables.write(m_props.TableNumber, m_props.RowNumber, m_props.FieldNumber,
                                   value);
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
                         if (m_props.FontType < 1 || m_props.FontType > kMaxFontType)
                             return code::kBadParameters;
                         printLines(device, {m_props.StringforPrinting}, tape);
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::GetFontMetrics() {
    return onCurrent("GetFontMetrics", kStatusRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         if (m_props.FontType < 1 || m_props.FontType > kMaxFontType)
                             return code::kBadParameters;
                         // Font 2 is the double-width heading font.
                         const int factor = m_props.FontType == 2 ? 2 : 1;
                         m_props.PrintWidth = device.printWidth;
                         m_props.CharWidth = device.charWidth * factor;
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::FeedDocument() {
    return onCurrent("FeedDocument", kPrintRule,
                     [this](ShtrihDevice& device, QStringList& tape, int) {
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
        printLines(device, {tape::kCutLine}, tape);
        return code::kOk;
    });
}

int EmulatedShtrihDriver::ReadErrorDescription() {
    // Describes the last result and leaves it in ResultCode, so a second call describes the
    // same result again.
    m_props.ErrorCode = m_props.ResultCode;
    m_props.ErrorDescription = resultText(m_props.ResultCode);
    return code::kOk;
}

} // namespace

std::unique_ptr<ShtrihDriver> makeEmulatedShtrihDriver(const QString& registrarsDir,
                                                       QString* error) {
    if (!ShtrihStore::prepare(registrarsDir, error))
        return nullptr;
    ShtrihStore(registrarsDir).ensureDefault();
    return std::make_unique<EmulatedShtrihDriver>(registrarsDir);
}
