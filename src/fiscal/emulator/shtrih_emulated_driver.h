#pragma once

#include "fiscal/emulator/shtrih_store.h"
#include "fiscal/shtrih_driver.h"

#include <QStringList>
#include <functional>

// The emulated Shtrih-M driver object behind makeEmulatedShtrihDriver: one current device,
// every call a locked load-modify-save of that device's state.
namespace shtrih_emu {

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
    explicit EmulatedShtrihDriver(const QString& dir, ShtrihProperties* shared = nullptr)
        : ShtrihDriver(shared)
        , m_store(dir) {}

    int Connect() override;
    int Disconnect() override;
    int Beep() override;
    int ShowProperties() override;

    int GetCountLD() override;
    int SetActiveLD() override;
    int GetActiveLD() override;
    int GetParamLD() override;

    int GetECRStatus() override;
    int GetShortECRStatus() override;
    int FNGetExpirationTime() override;
    int FNGetCurrentSessionParams() override;
    int FNGetStatus() override;
    int FNFindDocument() override;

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

    // For the emulator's side of the wire protocol (shtrih_wire_device.h), which answers
    // commands the driver interface has no method for: runs `body` on the connected device as
    // a command named `method`, with the same checks, faults, saving and printing as every
    // method (onDevice below).
    using Body = std::function<int(ShtrihDevice&, QStringList& tape, int operatorNumber)>;
    int runCommand(const char* method, Rule rule, const Body& body) {
        return onCurrent(method, rule, body);
    }
    // The connected logical device, 0 when none.
    int connectedDevice() const { return m_ld; }
    // How a command that needs the printer waits for a print in progress to end (by default
    // the calling thread sleeps): a device served on a line keeps answering ENQ meanwhile.
    using PrintWait = std::function<void(int ms)>;
    void setPrintWait(PrintWait wait) { m_printWait = std::move(wait); }

private:
    // Runs a command on device `ld`: re-reads its state, waits for a print in progress to end
    // when the command needs the printer (`rule.prints`), applies an injected raise, checks the
    // password, the date-confirmation mode and the paper as `rule` says, runs `body` with the
    // operator's table 2 row, saves the state when it changed and prints what was printed.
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
    PrintWait m_printWait;
};

} // namespace shtrih_emu
