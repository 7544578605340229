/*
 * Signs emulated fiscal documents and keeps them as records. signDocument builds a record whose
 * fiscal sign is derived from the document number and the storage serial. toJson and fromJson move
 * a record to and from the archive's JSON, and findRecord returns the first record with a given
 * number.
 */
#include "fiscal/emulator/fiscal_archive.h"

namespace fiscal_emu {

namespace {

constexpr quint64 kFirstFiscalSign = 1000000000;
// Signs fall in [1000000000, 4294967295]: ten digits that fit an unsigned 32-bit value, since the
// span is 3294967296.
constexpr quint64 kFiscalSignSpan = 0xFFFFFFFFULL - kFirstFiscalSign + 1;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

} // namespace

QJsonObject FiscalRecord::toJson() const {
    return {{key("number"), number},
            {key("kind"), kind},
            {key("dateTime"), dateTime.isValid() ? dateTime.toString(Qt::ISODate) : QString()},
            {key("operationType"), operationType},
            {key("total"), double(total.units())},
            {key("fiscalSign"), double(fiscalSign)}};
}

FiscalRecord FiscalRecord::fromJson(const QJsonObject& json) {
    FiscalRecord r;
    r.number = json.value(key("number")).toInt();
    r.kind = json.value(key("kind")).toInt();
    r.dateTime = QDateTime::fromString(json.value(key("dateTime")).toString(), Qt::ISODate);
    r.operationType = json.value(key("operationType")).toInt();
    // Missing keys read as 0, and an empty dateTime reads back as an invalid QDateTime, which
    // matches what toJson writes for one.
    r.total = Money::fromUnits(qint64(json.value(key("total")).toDouble()));
    r.fiscalSign = qint64(json.value(key("fiscalSign")).toDouble());
    return r;
}

FiscalRecord signDocument(const QString& storageSerial, int number, int kind, const QDateTime& now,
                          int operationType, Money total) {
    FiscalRecord record;
    record.number = number;
    record.kind = kind;
    // Milliseconds are dropped because the ISO text written by toJson holds whole seconds, and a
    // record must compare equal after a round trip.
    record.dateTime =
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    record.operationType = operationType;
    record.total = total;
    // Any ten-digit number that differs from document to document and from storage to storage,
    // and fits the four bytes the protocol carries it in.
    const quint64 seed = quint64(storageSerial.toULongLong() % 1000003);
    // Example: a serial that is not a number reads as 0, so document 1 gets 2654435761 %
    // 3294967296 + 1000000000 = 3654435761.
    record.fiscalSign =
        qint64((quint64(number) * 2654435761ULL + seed * 40503ULL) % kFiscalSignSpan) +
        kFirstFiscalSign;
    return record;
}

const FiscalRecord* findRecord(const QList<FiscalRecord>& archive, int number) {
    for (const FiscalRecord& record : archive) {
        if (record.number == number) {
            return &record;
        }
    }
    return nullptr;
}

} // namespace fiscal_emu
