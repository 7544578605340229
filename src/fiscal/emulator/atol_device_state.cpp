/*
 * Holds the emulated registrar's state and converts it to and from JSON. AtolReceipt sums its
 * items and payments on demand. AtolDeviceState works out shift expiry from the opening time,
 * numbers and signs fiscal documents into an archive, and serializes its fields: stateJson covers
 * the working fields and toJson adds the archive. fromJson reads the same keys back with defaults
 * for absent ones, and the name helpers turn type numbers into the keys used for shift totals.
 * Money is stored as text through fmt::formatMoney and fmt::parseMoney, and times as ISO text with
 * no zone.
 */
#include "fiscal/emulator/atol_device_state.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "fiscal/emulator/atol_constants.h"

#include <QJsonArray>

namespace {

using namespace atol_const;

// A shift expires once 24 hours have passed since it opened; exactly 86400 seconds already counts
// as expired.
constexpr qint64 kShiftLimitSeconds = 24 * 60 * 60;
// The receipt types read back from saved totals; kReceiptClosed is absent because no receipt of
// that type is ever counted.
constexpr int kReceiptTypes[] = {
    kReceiptSell,          kReceiptSellReturn,         kReceiptBuy,
    kReceiptBuyReturn,     kReceiptSellCorrection,     kReceiptSellReturnCorrection,
    kReceiptBuyCorrection, kReceiptBuyReturnCorrection};

QString moneyText(Money value) {
    return fmt::formatMoney(value);
}
// A missing or unreadable amount reads as zero rather than stopping the load.
Money moneyFrom(const QJsonValue& value) {
    return fmt::parseMoney(value.toString()).value_or(Money());
}

// The derived sum is written next to quantity and price for reading only; itemFromJson ignores it.
// The two optional fields are written only when set.
QJsonObject itemToJson(const AtolItem& item) {
    QJsonObject o{{u"name"_qs, item.name},
                  {u"quantity"_qs, moneyText(item.quantity)},
                  {u"price"_qs, moneyText(item.price)},
                  {u"sum"_qs, moneyText(item.sum())},
                  {u"taxType"_qs, item.taxType},
                  {u"department"_qs, item.department},
                  {u"goodsCode"_qs, item.goodsCode},
                  {u"discountInfo"_qs, item.discountInfo}};
    if (item.paymentObject) {
        o.insert(u"paymentObject"_qs, *item.paymentObject);
    }
    if (item.paymentMethod) {
        o.insert(u"paymentMethod"_qs, *item.paymentMethod);
    }
    return o;
}

AtolItem itemFromJson(const QJsonObject& o) {
    AtolItem item;
    item.name = o.value(u"name"_qs).toString();
    item.quantity = moneyFrom(o.value(u"quantity"_qs));
    item.price = moneyFrom(o.value(u"price"_qs));
    item.taxType = o.value(u"taxType"_qs).toInt();
    // A missing department reads as 1, the same default registration uses.
    item.department = o.value(u"department"_qs).toInt(1);
    item.goodsCode = o.value(u"goodsCode"_qs).toString();
    item.discountInfo = o.value(u"discountInfo"_qs).toBool();
    // The key's presence, not its value, decides whether the optional is set, mirroring
    // itemToJson.
    if (o.contains(u"paymentObject"_qs)) {
        item.paymentObject = o.value(u"paymentObject"_qs).toInt();
    }
    if (o.contains(u"paymentMethod"_qs)) {
        item.paymentMethod = o.value(u"paymentMethod"_qs).toInt();
    }
    return item;
}

// total, paid and typeName are derived values written for reading; receiptFromJson skips them, and
// total() and paid() recompute from the items and payments.
QJsonObject receiptToJson(const AtolReceipt& r) {
    QJsonArray items;
    for (const AtolItem& item : r.items) {
        items.append(itemToJson(item));
    }
    QJsonArray payments;
    for (const AtolPayment& p : r.payments) {
        payments.append(QJsonObject{{u"type"_qs, p.type}, {u"sum"_qs, moneyText(p.sum)}});
    }
    return QJsonObject{{u"type"_qs, r.type},
                       {u"typeName"_qs, atolReceiptTypeName(r.type)},
                       {u"number"_qs, r.number},
                       {u"electronic"_qs, r.electronic},
                       {u"buyerContact"_qs, r.buyerContact},
                       {u"buyerName"_qs, r.buyerName},
                       {u"buyerInn"_qs, r.buyerInn},
                       {u"taxSystem"_qs, r.taxSystem},
                       {u"cashierName"_qs, r.cashierName},
                       {u"cashierInn"_qs, r.cashierInn},
                       {u"openedAt"_qs, atolTimeText(r.openedAt)},
                       {u"items"_qs, items},
                       {u"payments"_qs, payments},
                       {u"total"_qs, moneyText(r.total())},
                       {u"paid"_qs, moneyText(r.paid())}};
}

AtolReceipt receiptFromJson(const QJsonObject& o) {
    AtolReceipt r;
    r.type = o.value(u"type"_qs).toInt();
    r.number = o.value(u"number"_qs).toInt();
    r.electronic = o.value(u"electronic"_qs).toBool();
    r.buyerContact = o.value(u"buyerContact"_qs).toString();
    r.buyerName = o.value(u"buyerName"_qs).toString();
    r.buyerInn = o.value(u"buyerInn"_qs).toString();
    r.taxSystem = o.value(u"taxSystem"_qs).toInt();
    r.cashierName = o.value(u"cashierName"_qs).toString();
    r.cashierInn = o.value(u"cashierInn"_qs).toString();
    r.openedAt = atolParseTime(o.value(u"openedAt"_qs).toString());
    for (const QJsonValue& v : o.value(u"items"_qs).toArray()) {
        r.items.push_back(itemFromJson(v.toObject()));
    }
    for (const QJsonValue& v : o.value(u"payments"_qs).toArray()) {
        const QJsonObject p = v.toObject();
        r.payments.push_back({p.value(u"type"_qs).toInt(), moneyFrom(p.value(u"sum"_qs))});
    }
    return r;
}

// Each receipt type is keyed by its name, and only non-zero payment amounts are written, keyed by
// payment-type name.
QJsonObject totalsToJson(const std::map<int, AtolTypeTotals>& totals) {
    QJsonObject result;
    for (const auto& [type, t] : totals) {
        QJsonObject payments;
        for (int pt = 0; pt < kPaymentTypeCount; ++pt) {
            if (!t.payments[pt].isZero()) {
                payments.insert(atolPaymentTypeName(pt), moneyText(t.payments[pt]));
            }
        }
        result.insert(atolReceiptTypeName(type),
                      QJsonObject{{u"receipts"_qs, t.receipts}, {u"payments"_qs, payments}});
    }
    return result;
}

// Only the eight listed receipt types are read back, so an entry written for any other type, whose
// key is its number, is dropped. Missing payment names read as zero.
std::map<int, AtolTypeTotals> totalsFromJson(const QJsonObject& o) {
    std::map<int, AtolTypeTotals> totals;
    for (int type : kReceiptTypes) {
        const QJsonValue v = o.value(atolReceiptTypeName(type));
        if (!v.isObject()) {
            continue;
        }
        AtolTypeTotals t;
        t.receipts = v.toObject().value(u"receipts"_qs).toInt();
        const QJsonObject payments = v.toObject().value(u"payments"_qs).toObject();
        for (int pt = 0; pt < kPaymentTypeCount; ++pt) {
            t.payments[pt] = moneyFrom(payments.value(atolPaymentTypeName(pt)));
        }
        totals[type] = t;
    }
    return totals;
}

QJsonArray archiveToJson(const QList<fiscal_emu::FiscalRecord>& archive) {
    QJsonArray result;
    for (const fiscal_emu::FiscalRecord& record : archive) {
        result.append(record.toJson());
    }
    return result;
}

QJsonArray faultsToJson(const QList<AtolDeviceState::Fault>& faults) {
    QJsonArray result;
    for (const AtolDeviceState::Fault& f : faults) {
        result.append(
            QJsonObject{{u"method"_qs, f.method}, {u"when"_qs, f.when}, {u"effect"_qs, f.effect}});
    }
    return result;
}

QJsonArray toArray(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}
QStringList toStringList(const QJsonValue& value) {
    QStringList list;
    for (const QJsonValue& v : value.toArray()) {
        list.append(v.toString());
    }
    return list;
}

} // namespace

// Computed on each call rather than stored, so it reflects items added since the last call.
Money AtolReceipt::total() const {
    Money sum;
    for (const AtolItem& item : items) {
        sum += item.sum();
    }
    return sum;
}

Money AtolReceipt::paid() const {
    Money sum;
    for (const AtolPayment& p : payments) {
        sum += p.sum;
    }
    return sum;
}

// Local host time shifted by clockOffsetSeconds.
QDateTime AtolDeviceState::deviceNow() const {
    return nowLocal().addSecs(clockOffsetSeconds);
}

// For example, a shift opened at 09:00 still counts as open at 08:59 the next day and as expired
// from 09:00.
int AtolDeviceState::shiftState(const QDateTime& now) const {
    if (!shiftOpen) {
        return kShiftClosed;
    }
    return shiftOpenedAt.secsTo(now) >= kShiftLimitSeconds ? kShiftExpired : kShiftOpened;
}

// One counter numbers every signed document, whether a shift opening, a receipt or a shift
// closing. The new number is returned and becomes the last document for fnQueryData.
int AtolDeviceState::signFiscalDocument(int kind, const QDateTime& now, int operationType,
                                        Money total) {
    ++documentNumber;
    fiscalDocuments.append(
        fiscal_emu::signDocument(fnSerial, documentNumber, kind, now, operationType, total));
    return documentNumber;
}

const fiscal_emu::FiscalRecord* AtolDeviceState::fiscalDocument(int number) const {
    return fiscal_emu::findRecord(fiscalDocuments, number);
}

// Types missing from the map get a static all-zero entry, so callers read zeros and the map gains
// no entry. A found entry's reference stays valid only until totals changes, as it does when
// report clears it.
const AtolTypeTotals& AtolDeviceState::totalsFor(int receiptType) const {
    static const AtolTypeTotals kNone;
    const auto it = totals.find(receiptType);
    return it == totals.end() ? kNone : it->second;
}

QJsonObject AtolDeviceState::toJson() const {
    QJsonObject json = stateJson();
    // Only the full JSON carries the fiscal document archive; stateJson alone leaves it out.
    json.insert(u"fiscalDocuments"_qs, archiveToJson(fiscalDocuments));
    return json;
}

// shiftOpenedAt is written as an empty string while no shift is open. Paper is stored as "in" or
// "out", and the injected fault counters are grouped under faults.
QJsonObject AtolDeviceState::stateJson() const {
    return QJsonObject{
        {u"ip"_qs, ip},
        {u"port"_qs, port},
        {u"modelName"_qs, modelName},
        {u"serialNumber"_qs, serialNumber},
        {u"shiftNumber"_qs, shiftNumber},
        {u"shiftOpen"_qs, shiftOpen},
        {u"shiftOpenedAt"_qs, shiftOpen ? atolTimeText(shiftOpenedAt) : QString()},
        {u"receiptNumber"_qs, receiptNumber},
        {u"documentNumber"_qs, documentNumber},
        {u"fnSerial"_qs, fnSerial},
        {u"userPassword"_qs, userPassword},
        {u"openReceipt"_qs, receipt ? QJsonValue(receiptToJson(*receipt)) : QJsonValue()},
        {u"lastDocumentClosed"_qs, lastDocumentClosed},
        {u"lastChange"_qs, moneyText(lastChange)},
        {u"shiftTotals"_qs, totalsToJson(totals)},
        {u"paper"_qs, paperPresent ? u"in"_qs : u"out"_qs},
        {u"pendingPrint"_qs, toArray(pendingPrint)},
        {u"clockOffset"_qs, clockOffsetSeconds},
        {u"deviceTimeMs"_qs, printTime.deviceTimeMs},
        {u"busyUntil"_qs, printTime.busyUntil},
        {u"faults"_qs, QJsonObject{{u"closeFails"_qs, closeFails},
                                   {u"checkClosedFailures"_qs, checkClosedFailures},
                                   {u"calls"_qs, faultsToJson(faults)}}},
    };
}

// Absent keys take defaults: userPassword keeps the default-constructed value, lastDocumentClosed
// reads as true, paper counts as present unless "out" is stored, and most other fields read as
// zero or empty.
AtolDeviceState AtolDeviceState::fromJson(const QJsonObject& o) {
    AtolDeviceState s;
    s.ip = o.value(u"ip"_qs).toString();
    s.port = o.value(u"port"_qs).toInt();
    s.modelName = o.value(u"modelName"_qs).toString();
    s.serialNumber = o.value(u"serialNumber"_qs).toString();
    s.shiftNumber = o.value(u"shiftNumber"_qs).toInt();
    s.shiftOpen = o.value(u"shiftOpen"_qs).toBool();
    // Empty text parses to an invalid QDateTime, which is what a closed shift holds.
    s.shiftOpenedAt = atolParseTime(o.value(u"shiftOpenedAt"_qs).toString());
    s.receiptNumber = o.value(u"receiptNumber"_qs).toInt();
    s.documentNumber = o.value(u"documentNumber"_qs).toInt();
    s.fnSerial = o.value(u"fnSerial"_qs).toString();
    for (const QJsonValue& v : o.value(u"fiscalDocuments"_qs).toArray()) {
        s.fiscalDocuments.append(fiscal_emu::FiscalRecord::fromJson(v.toObject()));
    }
    s.userPassword = o.value(u"userPassword"_qs).toString(s.userPassword);
    if (o.value(u"openReceipt"_qs).isObject()) {
        s.receipt = receiptFromJson(o.value(u"openReceipt"_qs).toObject());
    }
    s.lastDocumentClosed = o.value(u"lastDocumentClosed"_qs).toBool(true);
    s.lastChange = moneyFrom(o.value(u"lastChange"_qs));
    s.totals = totalsFromJson(o.value(u"shiftTotals"_qs).toObject());
    s.paperPresent = o.value(u"paper"_qs).toString() != u"out";
    s.pendingPrint = toStringList(o.value(u"pendingPrint"_qs));
    // Read as 64-bit integers, matching the width of the stored offset and busy time.
    s.clockOffsetSeconds = o.value(u"clockOffset"_qs).toInteger();
    s.printTime.deviceTimeMs = o.value(u"deviceTimeMs"_qs).toInt();
    s.printTime.busyUntil = o.value(u"busyUntil"_qs).toInteger();
    const QJsonObject faults = o.value(u"faults"_qs).toObject();
    s.closeFails = faults.value(u"closeFails"_qs).toInt();
    s.checkClosedFailures = faults.value(u"checkClosedFailures"_qs).toInt();
    for (const QJsonValue& v : faults.value(u"calls"_qs).toArray()) {
        const QJsonObject f = v.toObject();
        s.faults.append({f.value(u"method"_qs).toString(), f.value(u"when"_qs).toString(),
                         f.value(u"effect"_qs).toString()});
    }
    return s;
}

QString atolReceiptTypeName(int type) {
    switch (type) {
    case kReceiptClosed:
        return u"closed"_qs;
    case kReceiptSell:
        return u"sell"_qs;
    case kReceiptSellReturn:
        return u"sellReturn"_qs;
    case kReceiptBuy:
        return u"buy"_qs;
    case kReceiptBuyReturn:
        return u"buyReturn"_qs;
    case kReceiptSellCorrection:
        return u"sellCorrection"_qs;
    case kReceiptSellReturnCorrection:
        return u"sellReturnCorrection"_qs;
    case kReceiptBuyCorrection:
        return u"buyCorrection"_qs;
    case kReceiptBuyReturnCorrection:
        return u"buyReturnCorrection"_qs;
    default:
        // Unknown types fall back to their number as text.
        return QString::number(type);
    }
}

QString atolPaymentTypeName(int type) {
    // Index 5 is named pt6, following the header's mapping of payment types "6" to "10" onto 5 to
    // 9.
    static const char* const kNames[] = {
        "cash", "electronically", "prepaid", "credit", "other", "pt6", "pt7", "pt8", "pt9", "pt10"};
    return type >= 0 && type < kPaymentTypeCount ? QString::fromLatin1(kNames[type])
                                                 : QString::number(type);
}

QString atolTimeText(const QDateTime& time) {
    // An invalid time becomes an empty string, which atolParseTime turns back into an invalid
    // QDateTime.
    return time.isValid() ? time.toString(u"yyyy-MM-ddTHH:mm:ss") : QString();
}

QDateTime atolParseTime(const QString& text) {
    // Text carrying a zone or offset is converted to local time; text without one is read by Qt as
    // local time already.
    QDateTime t = QDateTime::fromString(text.trimmed(), Qt::ISODate);
    if (t.isValid()) {
        t = t.toLocalTime();
    }
    return t;
}
