#pragma once

#include "db/pos_record.h"
#include "fiscal/shtrih_driver.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class WireShtrihDriver;

// The Shtrih-M driver object of the server. The system's code drives one object with one
// current device and one property set; behind it each registrar record chooses its backend:
// the emulator in the server's process, or the wire driver that speaks the registrar's
// protocol on a serial line or TCP (a record that is a device, shtrih_link_settings.h).
//
// The registrar records are the logical devices: SetActiveLD reaches record LDNumber, and so
// does Connect (which is given the record's number in LDNumber as well as its port). A record
// that is a device goes to the wire backend; any other number (an emulated record, or no
// record) goes to the emulator exactly as before, its devices under registrars/. Every other
// call goes to the backend of the current registrar. Switching backend disconnects the other,
// so a call never reaches a registrar that is not current. Both backends write into this
// object's property set, so a caller reads one property set whichever backend ran.
//
// Why one object that forwards, rather than swapping the object: every road holds the shared
// driver object for its whole job and reads the properties an earlier call wrote; forwarding
// keeps that contract without touching any road.
//
// Work thread only.
class ShtrihDriverRouter final : public ShtrihDriver {
public:
    struct Records {
        std::function<std::optional<PosRecord>(int num)> find;
        std::function<std::vector<PosRecord>()> all;
    };

    // emulated: the in-process backend, made on this object's property set
    // (makeEmulatedShtrihBackend). logsDir: where protocol traces go.
    ShtrihDriverRouter(const QString& registrarsDir, QString logsDir, Records records,
                       QString* error);
    ~ShtrihDriverRouter() override;
    bool valid() const { return m_emulated != nullptr; }

    // The wire backend, for what only it can do (the probe's model name). Null while the
    // current registrar is not a device.
    WireShtrihDriver* currentWire();
    // Closes the device line a Disconnect left open (wire backend); the server calls it when
    // a tick's work, or a job run between ticks, is done: the port is free between ticks.
    void releaseIdleLine();
    // Makes the next status query of the wire backend ask the device (its answers are
    // otherwise given again for a while); for a wait that polls the device until it is done.
    void forgetStatusAnswers();

    int Connect() override;
    int Disconnect() override;
    int Beep() override { return current().Beep(); }
    int ShowProperties() override { return current().ShowProperties(); }

    int GetCountLD() override;
    int SetActiveLD() override;
    int GetActiveLD() override { return current().GetActiveLD(); }
    int GetParamLD() override;

    int GetECRStatus() override { return current().GetECRStatus(); }
    int GetShortECRStatus() override { return current().GetShortECRStatus(); }
    int FNGetExpirationTime() override { return current().FNGetExpirationTime(); }
    int FNGetCurrentSessionParams() override { return current().FNGetCurrentSessionParams(); }
    int FNGetStatus() override { return current().FNGetStatus(); }
    int FNFindDocument() override { return current().FNFindDocument(); }

    int SetDate() override { return current().SetDate(); }
    int ConfirmDate() override { return current().ConfirmDate(); }
    int SetTime() override { return current().SetTime(); }

    int OpenSession() override { return current().OpenSession(); }
    int PrintReportWithCleaning() override { return current().PrintReportWithCleaning(); }
    int PrintReportWithoutCleaning() override { return current().PrintReportWithoutCleaning(); }
    int PrintDepartmentReport() override { return current().PrintDepartmentReport(); }
    int PrintCashierReport() override { return current().PrintCashierReport(); }
    int PrintWareReport() override { return current().PrintWareReport(); }
    int GetCashReg() override { return current().GetCashReg(); }
    int GetOperationReg() override { return current().GetOperationReg(); }

    int FNOperation() override { return current().FNOperation(); }
    int FNSendItemBarcode() override { return current().FNSendItemBarcode(); }
    int FNSendTag() override { return current().FNSendTag(); }
    int FNSendCustomerEmail() override { return current().FNSendCustomerEmail(); }
    int FNCloseCheckEx() override { return current().FNCloseCheckEx(); }
    int Sale() override { return current().Sale(); }
    int ReturnSale() override { return current().ReturnSale(); }
    int CloseCheckEx() override { return current().CloseCheckEx(); }
    int CancelCheck() override { return current().CancelCheck(); }
    int SysAdminCancelCheck() override { return current().SysAdminCancelCheck(); }
    int ContinuePrint() override { return current().ContinuePrint(); }
    int RepeatDocument() override { return current().RepeatDocument(); }
    int CashIncome() override { return current().CashIncome(); }
    int CashOutcome() override { return current().CashOutcome(); }

    int FNBeginCorrectionReceipt() override { return current().FNBeginCorrectionReceipt(); }
    int FNBuildCorrectionReceipt2() override { return current().FNBuildCorrectionReceipt2(); }

    int GetFieldStruct() override { return current().GetFieldStruct(); }
    int ReadTable() override { return current().ReadTable(); }
    int WriteTable() override { return current().WriteTable(); }

    int PrintString() override { return current().PrintString(); }
    int PrintStringWithFont() override { return current().PrintStringWithFont(); }
    int GetFontMetrics() override { return current().GetFontMetrics(); }
    int FeedDocument() override { return current().FeedDocument(); }
    int CutCheck() override { return current().CutCheck(); }

    int ReadErrorDescription() override { return current().ReadErrorDescription(); }

private:
    ShtrihDriver& current() { return m_wireCurrent ? *asDriver(m_wire.get()) : *m_emulated; }
    static ShtrihDriver* asDriver(WireShtrihDriver* wire);
    // The backend for record `num`, made current; the other one is disconnected.
    ShtrihDriver& choose(int num);

    std::unique_ptr<ShtrihDriver> m_emulated;
    std::unique_ptr<WireShtrihDriver> m_wire;
    Records m_records;
    bool m_wireCurrent = false;
};
