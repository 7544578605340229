#pragma once

#include "common/money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTime>
#include <QVariant>
#include <array>

// The property set of the Shtrih-M driver object. Callers set input properties, call a
// method, then read the output properties. Every method writes its outputs here, so a later
// call overwrites what an earlier one returned (SessionNumber means different things after
// GetECRStatus and after FNGetCurrentSessionParams).
struct ShtrihProperties {
    // Connection
    int password = 0;
    int comNumber = 1;
    int BaudRate = 2;
    int Timeout = 100;
    int ProtocolType = 0;
    int ConnectionType = 0;

    // Logical devices configured in the driver
    int LDCount = 0;
    int LDNumber = 0;
    QString LDName;

    // Status
    int ECRMode = 0;
    int ECRAdvancedMode = 0;
    QString ECRModeDescription;
    QTime ECRTime;
    QDate ECRDate;
    QString INN;
    QString SerialNumber;
    int SessionNumber = 0;
    int ReceiptNumber = 0;
    // Output of FNGetCurrentSessionParams: when the open shift began, the date and time of its
    // shift-opening document in the fiscal storage; invalid while the shift is closed. A backend
    // over the maker's driver reads it by looking that document up.
    QDateTime SessionOpenedAt;
    int DocumentNumber = 0;
    int OperatorNumber = 0;

    // Fiscal storage. FNGetStatus fills DocumentNumber with the number of the storage's last
    // fiscal document and SerialNumber with the storage's serial number; FNFindDocument takes
    // DocumentNumber and fills DocumentType (fiscal document kind: 2 shift opening, 3 receipt,
    // 5 shift closing, 31 correction receipt, …), Date, Time, FiscalSign and, for receipts,
    // OperationType (tag 1054) and DocumentSum. FNGetStatus also fills FNCurrentDocument with
    // the document the storage has open, in the device's own codes (fn_document below): 0 none,
    // 0x04 a receipt, 0x14 a correction receipt, …
    int FNCurrentDocument = 0;
    int DocumentType = 0;
    qint64 FiscalSign = 0;
    int OperationType = 0;
    Money DocumentSum;

    // Clock (input of SetDate/ConfirmDate/SetTime, output of FNGetExpirationTime)
    QDate Date;
    QTime Time;

    // Registers
    int RegisterNumber = 0;
    Money ContentsOfCashRegister;
    int ContentsOfOperationRegister = 0;

    // Receipt
    int CheckType = 0;
    QString StringforPrinting;
    qint64 WareCode = 0;
    Money Quantity;
    Money Price;
    int Department = 0;
    int Tax1 = 0;
    int PaymentTypeSign = 4;
    int PaymentItemSign = 1;
    int MarkingType = 0;
    QString BarCode;
    int TagNumber = 0;
    int TagType = 0;
    QString TagValueStr;
    QString CustomerEmail;
    std::array<Money, 16> Summ{}; // Summ1 … Summ16 are Summ[0] … Summ[15]
    int TaxType = 0;
    Money Change; // output of FNCloseCheckEx/CloseCheckEx

    // Correction receipt
    int CorrectionType = 0;
    int CalculationSign = 1;

    // Device tables
    int TableNumber = 0;
    int RowNumber = 0;
    int FieldNumber = 0;
    qint64 ValueOfFieldInteger = 0;
    QString ValueOfFieldString;
    int FieldType = 0; // output of GetFieldStruct: 0 integer, 1 text
    int FieldSize = 0;

    // Free text and fonts
    int FontType = 1;
    int CharWidth = 0;
    int PrintWidth = 0;
    int StringQuantity = 1;

    // Errors
    int ResultCode = 0;
    int ErrorCode = 0;
    QString ErrorDescription;
};

// The device's codes of the document its fiscal storage has open (FNCurrentDocument).
namespace fn_document {
constexpr int kNone = 0x00;
constexpr int kShiftOpening = 0x02;
constexpr int kReceipt = 0x04;
constexpr int kShiftClosing = 0x08;
constexpr int kCorrectionReceipt = 0x14;
} // namespace fn_document

// The Shtrih-M driver: one object, one current device. Every method returns a result code,
// 0 for success (the codes and texts are the registrar's), and leaves it in ResultCode.
// Not thread-safe: the work thread owns the object.
class ShtrihDriver {
public:
    virtual ~ShtrihDriver() = default;
    ShtrihDriver(const ShtrihDriver&) = delete;
    ShtrihDriver& operator=(const ShtrihDriver&) = delete;

    ShtrihProperties& props() { return m_props; }
    const ShtrihProperties& props() const { return m_props; }

    // Name-based access, names matched without regard to case (Summ1 … Summ16 included).
    // Unknown names: property() returns an invalid QVariant, setProperty() and call() false.
    QVariant property(QStringView name) const;
    bool setProperty(QStringView name, const QVariant& value);
    // Runs the method with that name; the result code goes to *result.
    bool call(QStringView method, int* result);

    // Connection
    virtual int Connect() = 0;
    virtual int Disconnect() = 0;
    virtual int Beep() = 0;
    virtual int ShowProperties() = 0;

    // Logical devices
    virtual int GetCountLD() = 0;
    virtual int SetActiveLD() = 0;
    virtual int GetActiveLD() = 0;
    virtual int GetParamLD() = 0;

    // Status
    virtual int GetECRStatus() = 0;
    // The short status: ECRMode, ECRAdvancedMode, ECRModeDescription and OperatorNumber only
    // (what a wait for the end of a print polls).
    virtual int GetShortECRStatus() = 0;
    virtual int FNGetExpirationTime() = 0;
    virtual int FNGetCurrentSessionParams() = 0;

    // Fiscal storage: its status and one document of its archive (see the properties).
    virtual int FNGetStatus() = 0;
    virtual int FNFindDocument() = 0;

    // Clock
    virtual int SetDate() = 0;
    virtual int ConfirmDate() = 0;
    virtual int SetTime() = 0;

    // Shift, reports, registers
    virtual int OpenSession() = 0;
    virtual int PrintReportWithCleaning() = 0;
    virtual int PrintReportWithoutCleaning() = 0;
    virtual int PrintDepartmentReport() = 0;
    virtual int PrintCashierReport() = 0;
    virtual int PrintWareReport() = 0;
    virtual int GetCashReg() = 0;
    virtual int GetOperationReg() = 0;

    // Receipt
    virtual int FNOperation() = 0;
    virtual int FNSendItemBarcode() = 0;
    virtual int FNSendTag() = 0;
    virtual int FNSendCustomerEmail() = 0;
    virtual int FNCloseCheckEx() = 0;
    virtual int Sale() = 0;
    virtual int ReturnSale() = 0;
    virtual int CloseCheckEx() = 0;
    virtual int CancelCheck() = 0;
    virtual int SysAdminCancelCheck() = 0;
    virtual int ContinuePrint() = 0;
    virtual int RepeatDocument() = 0;
    virtual int CashIncome() = 0;
    virtual int CashOutcome() = 0;

    // Correction receipt
    virtual int FNBeginCorrectionReceipt() = 0;
    virtual int FNBuildCorrectionReceipt2() = 0;

    // Device tables
    virtual int GetFieldStruct() = 0;
    virtual int ReadTable() = 0;
    virtual int WriteTable() = 0;

    // Free text
    virtual int PrintString() = 0;
    virtual int PrintStringWithFont() = 0;
    virtual int GetFontMetrics() = 0;
    virtual int FeedDocument() = 0;
    virtual int CutCheck() = 0;

    // Errors: fills ErrorCode and ErrorDescription for the last call's result.
    virtual int ReadErrorDescription() = 0;

protected:
    ShtrihDriver()
        : m_props(m_ownProps) {}
    // A backend behind another driver object works on that object's property set, so the
    // caller sees one property set whichever backend ran the call.
    explicit ShtrihDriver(ShtrihProperties* shared)
        : m_props(shared ? *shared : m_ownProps) {}

private:
    ShtrihProperties m_ownProps;

protected:
    ShtrihProperties& m_props;
};
