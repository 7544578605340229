#pragma once

#include "common/money.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

// The archive of an emulated fiscal storage, the same for both makes: every document the
// storage signed, numbered by one counter that no shift or report resets.
namespace fiscal_emu {

struct FiscalRecord {
    int number = 0;        // the storage's own numbering: one counter, never reset
    int kind = 0;          // fiscal document kind (journal::document)
    QDateTime dateTime;    // device time of signing, to the second
    int operationType = 0; // tag 1054 of a receipt or correction receipt: 1 income, 2 income
                           // return, 3 expense, 4 expense return; 0 for other kinds
    Money total;           // receipts and correction receipts
    qint64 fiscalSign = 0; // up to 10 digits

    QJsonObject toJson() const;
    static FiscalRecord fromJson(const QJsonObject& json);
    bool operator==(const FiscalRecord&) const = default;
};

// Signs document `number` of the storage with serial `storageSerial` at device time `now`.
FiscalRecord signDocument(const QString& storageSerial, int number, int kind, const QDateTime& now,
                          int operationType = 0, Money total = Money());

// The document of that number, or nullptr.
const FiscalRecord* findRecord(const QList<FiscalRecord>& archive, int number);

} // namespace fiscal_emu
