#pragma once

#include "common/money.h"
#include "fiscal/emulator/fiscal_archive.h"
#include "fiscal/emulator/print_time.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <map>
#include <optional>
#include <vector>

// The operator a device registers when operatorLogin names none.
inline const QString kAtolDefaultOperator = QStringLiteral("СИС. АДМИНИСТРАТОР");

// One goods line of the receipt being built.
struct AtolItem {
    QString name;
    Money quantity;
    Money price;
    int taxType = 0;
    int department = 1;
    QString goodsCode;                // tag 1162
    std::optional<int> paymentObject; // tag 1212
    std::optional<int> paymentMethod; // the payment-type parameter of a goods line
    bool discountInfo = false;        // the line carries a discount that is shown, not deducted

    Money sum() const { return Money::multiply(quantity, price); }
    bool operator==(const AtolItem&) const = default;
};

struct AtolPayment {
    int type = 0;
    Money sum;
    bool operator==(const AtolPayment&) const = default;
};

// The receipt the device holds between openReceipt and closeReceipt or cancelReceipt.
struct AtolReceipt {
    int type = 0;
    int number = 0; // the number it gets in the shift when it closes
    bool electronic = false;
    QString buyerContact; // tag 1008
    QString buyerName;    // tag 1227
    QString buyerInn;     // tag 1228
    int taxSystem = 0;    // tag 1055, 0 when not sent
    QString cashierName;
    QString cashierInn;
    QDateTime openedAt;
    std::vector<AtolItem> items;
    std::vector<AtolPayment> payments;

    Money total() const;
    Money paid() const;
    bool operator==(const AtolReceipt&) const = default;
};

// What the shift collected for one receipt type; the Z report clears it.
struct AtolTypeTotals {
    int receipts = 0;
    std::array<Money, 10> payments{}; // by payment type 0 … 9, cash net of change
    bool operator==(const AtolTypeTotals&) const = default;
};

// Everything an emulated ATOL registrar keeps, as stored in its state file.
struct AtolDeviceState {
    QString ip;
    int port = 0;
    QString modelName;
    QString serialNumber;

    int shiftNumber = 0; // the open shift, or the last one when closed
    bool shiftOpen = false;
    QDateTime shiftOpenedAt; // device time
    int receiptNumber = 0;   // last closed receipt of the shift
    int documentNumber = 0;  // last fiscal document: the fiscal storage's counter
    QString fnSerial;        // the fiscal storage's serial number
    // The fiscal storage's archive: every document it signed, in number order.
    QList<fiscal_emu::FiscalRecord> fiscalDocuments;
    // The password the driver works with (its user-password setting, the system
    // administrator's 30 when not set); operatorLogin refuses any other.
    QString userPassword = QStringLiteral("30");
    std::optional<AtolReceipt> receipt;
    bool lastDocumentClosed = true; // the last close or report went through
    Money lastChange;
    std::map<int, AtolTypeTotals> totals; // by receipt type

    bool paperPresent = true;
    QStringList pendingPrint; // fiscalised documents that did not reach the paper
    // The device time of its closes and the print they started.
    fiscal_emu::PrintTime printTime;

    qint64 clockOffsetSeconds = 0;

    // Injected faults
    int closeFails = 0;          // the next N closeReceipt calls do not fiscalise
    int checkClosedFailures = 0; // the next N checkDocumentClosed calls cannot read the state
    // Faults at one call of a method: its name, when ("before" the device acts or "after" it
    // acted) and what happens ("raise": the call throws DriverError; "fail": it returns -1,
    // no connection; "die": the process is killed). Each is used up by the call it hits.
    struct Fault {
        QString method;
        QString when;
        QString effect;
        bool operator==(const Fault&) const = default;
    };
    QList<Fault> faults;

    // The device clock: the host's "now" plus the offset.
    QDateTime deviceNow() const;
    // Closed, opened or expired (24 hours after opening) at device time `now`.
    int shiftState(const QDateTime& now) const;
    const AtolTypeTotals& totalsFor(int receiptType) const;

    // Signs a fiscal document at device time `now`: the next number, a fiscal sign, and an
    // entry in the archive. Returns its number (documentNumber afterwards).
    int signFiscalDocument(int kind, const QDateTime& now, int operationType = 0,
                           Money total = Money());
    const fiscal_emu::FiscalRecord* fiscalDocument(int number) const;

    // The whole device, its fiscal storage's archive included (the tool's status).
    QJsonObject toJson() const;
    // All but the archive: what the state file holds (the archive has a file of its own).
    QJsonObject stateJson() const;
    // From a state file, or from toJson(); the archive is read when the object has one.
    static AtolDeviceState fromJson(const QJsonObject& object);
    bool operator==(const AtolDeviceState&) const = default;
};

// JSON names of receipt and payment types in state files and status output.
QString atolReceiptTypeName(int type);
QString atolPaymentTypeName(int type);

// Device times in state files: local time without offset, to the second.
QString atolTimeText(const QDateTime& time);
QDateTime atolParseTime(const QString& text);
