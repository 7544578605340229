#pragma once

#include "common/money.h"
#include "fiscal/emulator/fiscal_archive.h"
#include "fiscal/emulator/json_text.h"
#include "fiscal/emulator/print_time.h"
#include "fiscal/emulator/shtrih_tables.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

// The state of one emulated Shtrih-M registrar as it lives in its state file, and the checks
// that many commands share.
namespace shtrih_emu {

struct ShtrihItem {
    QString name;
    qint64 wareCode = 0;
    Money quantity;
    Money price;
    int department = 0;
    int tax = 0;
    int paymentTypeSign = 4;
    int paymentItemSign = 1;
    QString markingCode;
    int markingType = 0;

    Money sum() const { return Money::multiply(quantity, price); }
    QJsonObject toJson() const;
    static ShtrihItem fromJson(const QJsonObject& json);
    bool operator==(const ShtrihItem&) const = default;
};

// The receipt being built (mode 8).
struct ShtrihDocument {
    int checkType = 0;
    int operatorNumber = 0;
    int modeBefore = 2;
    QList<ShtrihItem> items;
    QString customerEmail;
    QList<std::pair<int, QString>> tags;
    QStringList printed; // tape lines of the receipt so far

    Money total() const;
    // Its JSON text in the state file.
    QByteArray stateText(emu_store::JsonParts& parts) const;
    static ShtrihDocument fromJson(const QJsonObject& json);
    bool operator==(const ShtrihDocument&) const = default;
};

using ShtrihFiscalRecord = fiscal_emu::FiscalRecord;

struct ShtrihDevice {
    int ld = 0;
    QString name;
    int comPort = 0;

    int mode = 4;
    int subMode = 0;
    int shiftNumber = 0;     // the open shift, or the last one when closed
    int lastClosedShift = 0; // 0 before the first Z report
    QDateTime shiftOpenedAt; // device time; invalid while the shift is closed
    int receiptNumber = 0;   // last receipt of the shift; restarts when a shift opens
    int documentNumber = 0;  // the fiscal storage's last document number
    qint64 clockOffsetSecs = 0;
    QDate pendingDate; // date given by SetDate, waiting for ConfirmDate
    QDate fnExpiry;

    int charWidth = 12;
    int printWidth = 576;
    // The device time of its closes and the print they started.
    fiscal_emu::PrintTime printTime;

    std::map<int, Money> cashRegisters;
    std::map<int, qint64> operationRegisters;
    ShtrihTables tables;
    std::optional<ShtrihDocument> document;
    bool correctionOpen = false;
    // Per-shift totals behind the department, cashier and ware reports.
    QJsonObject shiftTotals;
    QStringList lastDocument; // tape lines of the last receipt, for RepeatDocument
    // The fiscal storage's archive: every document it signed, in number order.
    QList<ShtrihFiscalRecord> fiscalDocuments;

    // Faults injected by the tool.
    int nextCloseResult = 0;
    // The next receipt closed is signed in the fiscal storage with this total instead of its own
    // (a registrar whose record disagrees with what it was given); used up by that close.
    std::optional<Money> nextSignedTotal;
    QStringList raiseOn; // lower-case method names
    // Faults at one call of a method: its lower-case name, when ("before" the device acts or
    // "after" it acted) and what happens ("raise": the call throws; "fail": it returns -1, no
    // connection; "die": the process is killed).
    struct Fault {
        QString method;
        QString when;
        QString effect;
        bool operator==(const Fault&) const = default;
    };
    QList<Fault> faults;

    static ShtrihDevice fresh(int ld, const QString& name, int comPort);
    // The whole device, its fiscal storage's archive included (the tool's status).
    QJsonObject toJson() const;
    // All but the archive: what the state file holds (the archive has a file of its own).
    QJsonObject stateJson() const;
    // The state file's text, made with the parts of the device's last save.
    QByteArray stateText(emu_store::JsonParts& parts) const;
    // From a state file, or from toJson(); the archive is read when the object has one.
    static std::optional<ShtrihDevice> fromJson(const QJsonObject& json, QString* error);
    bool operator==(const ShtrihDevice&) const = default;

    QDateTime deviceNow() const;
    bool shiftOpen() const { return shiftOpenedAt.isValid(); }
    // ECRAdvancedMode as the device reports it now: printing an operation while the print a
    // close started goes on (subMode itself stays as the paper leaves it).
    int reportedSubMode() const;
    // Moves an open shift past 24 hours from mode 2 to mode 3; true when it has run out.
    bool refreshShiftExpiry();

    // The counters a shift starts with; the caller sets the mode and prints what it prints.
    void beginShift();
    // A closed shift keeps only the cash in the drawer; the caller sets the mode.
    void endShift();

    // Signs a fiscal document: the next number, the device's time, a fiscal sign. Returns the
    // document's number (documentNumber afterwards).
    int signFiscalDocument(int kind, int operationType = 0, Money total = Money());
    const ShtrihFiscalRecord* fiscalDocument(int number) const;
    QString fiscalStorageSerial() const;

    Money cash(int reg) const;
    void addCash(int reg, Money amount) { cashRegisters[reg] += amount; }
    qint64 counter(int reg) const;
    void addCounter(int reg, qint64 amount = 1) { operationRegisters[reg] += amount; }
    Money cashInDrawer() const { return cash(kCashInDrawer); }

    static constexpr int kCashInDrawer = 241;
    static constexpr int kCashIns = 242;
    static constexpr int kCashOuts = 243;
    static constexpr int kFirstPaymentRegister = 193; // 193 + 4 * (payment type - 1) + type
    static constexpr int kFirstReceiptCount = 144;    // 144 + receipt type
    static constexpr int kFirstReceiptNumber = 148;   // 148 + receipt type
    static constexpr int kDocumentCounter = 152;
    static constexpr int kCashInCount = 153;
    static constexpr int kCashOutCount = 154;
    static constexpr int kCancelledCount = 157;
};

// Checks shared by the commands; each returns 0 or the result code that refuses the command.
// An operator is any row of table 2; *operatorNumber receives the row.
int checkOperator(const ShtrihDevice& device, int password, int* operatorNumber = nullptr);
int checkAdmin(const ShtrihDevice& device, int password);
int checkSysAdmin(const ShtrihDevice& device, int password);
// Paper and print state for commands that print (107, 88, 80).
int checkPrinter(const ShtrihDevice& device);

} // namespace shtrih_emu
