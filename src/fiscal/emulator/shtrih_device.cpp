/*
 * Holds the state of one emulated registrar and moves it to and from JSON. stateText writes the
 * state file's text through emu_store::JsonObjectText and hands registers, tables, shift totals
 * and the receipt's lists to JsonParts. stateJson and toJson parse that text back into an object,
 * and toJson alone adds the fiscal archive. fromJson reads either form and fills a default for
 * each missing key. Around this sit the shift cycle (beginShift, refreshShiftExpiry, endShift),
 * signing that advances documentNumber, register accessors that read absent registers as zero, and
 * the password and printer checks that commands run before acting.
 */
#include "fiscal/emulator/shtrih_device.h"

#include "common/clock.h"
#include "fiscal/emulator/shtrih_codes.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace shtrih_emu {

namespace {

// The comparison in refreshShiftExpiry is <=, so exactly 86400 seconds of device time since
// opening is still inside the limit. 86401 seconds is past it.
constexpr qint64 kShiftLimitSecs = 24 * 3600;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Money is written as its unit count in a double, and moneyFrom truncates the double back to
// qint64. Unit counts stay exact up to 2^53.
QJsonValue money(Money value) {
    return double(value.units());
}
Money moneyFrom(const QJsonValue& value) {
    return Money::fromUnits(qint64(value.toDouble()));
}

// An invalid time, as shiftOpenedAt is while the shift is closed, is written as an empty string.
// QDateTime::fromString turns that empty string back into an invalid time.
QString dateTimeText(const QDateTime& dt) {
    return dt.isValid() ? dt.toString(Qt::ISODate) : QString();
}

// The two overloads let registersJson pick the conversion from the map's value type: Money goes
// through money(), counters go straight to double.
QJsonValue registerValue(Money value) {
    return money(value);
}
QJsonValue registerValue(qint64 value) {
    return double(value);
}

// A register map as the state file keeps it: registers at zero are left out.
template <typename Value> QJsonObject registersJson(const std::map<int, Value>& registers) {
    QJsonObject json;
    for (const auto& [reg, value] : registers) {
        // Registers equal to a default-constructed Value (zero) are dropped. On reading, cash()
        // and counter() give zero for a missing register, so the values read back are the same.
        if (value != Value())
            json.insert(QString::number(reg), registerValue(value));
    }
    return json;
}

} // namespace

QJsonObject ShtrihItem::toJson() const {
    return {{key("name"), name},
            {key("wareCode"), double(wareCode)},
            {key("quantity"), money(quantity)},
            {key("price"), money(price)},
            {key("department"), department},
            {key("tax"), tax},
            {key("paymentTypeSign"), paymentTypeSign},
            {key("paymentItemSign"), paymentItemSign},
            {key("markingCode"), markingCode},
            {key("markingType"), markingType}};
}

// Missing keys fall back to the struct's own initialisers. paymentTypeSign becomes 4 and
// paymentItemSign becomes 1, so an item written without them reads back equal.
ShtrihItem ShtrihItem::fromJson(const QJsonObject& json) {
    ShtrihItem item;
    item.name = json.value(key("name")).toString();
    item.wareCode = qint64(json.value(key("wareCode")).toDouble());
    item.quantity = moneyFrom(json.value(key("quantity")));
    item.price = moneyFrom(json.value(key("price")));
    item.department = json.value(key("department")).toInt();
    item.tax = json.value(key("tax")).toInt();
    item.paymentTypeSign = json.value(key("paymentTypeSign")).toInt(4);
    item.paymentItemSign = json.value(key("paymentItemSign")).toInt(1);
    item.markingCode = json.value(key("markingCode")).toString();
    item.markingType = json.value(key("markingType")).toInt();
    return item;
}

// Sums each item's quantity times price through Money::multiply. An empty receipt gives a default
// Money.
Money ShtrihDocument::total() const {
    Money sum;
    for (const ShtrihItem& item : items)
        sum += item.sum();
    return sum;
}

// Items and printed lines go through parts.array under the keys document.items and
// document.printed. Tags are written inline as tag/value objects. total is derived at write time;
// fromJson never reads it and recomputes it from the items.
QByteArray ShtrihDocument::stateText(emu_store::JsonParts& parts) const {
    QJsonArray tagsJson;
    for (const auto& [number, value] : tags)
        tagsJson.append(QJsonObject{{key("tag"), number}, {key("value"), value}});
    emu_store::JsonObjectText text;
    text.add("checkType", checkType);
    text.add("operator", operatorNumber);
    text.add("modeBefore", modeBefore);
    text.add("customerEmail", customerEmail);
    text.add("tags", tagsJson);
    text.add("total", money(total()));
    text.add("items", parts.array(key("document.items"), items,
                                  [](const ShtrihItem& item) { return item.toJson(); }));
    text.add("printed", parts.array(key("document.printed"), printed,
                                    [](const QString& line) { return line; }));
    return text.text();
}

ShtrihDocument ShtrihDocument::fromJson(const QJsonObject& json) {
    ShtrihDocument doc;
    doc.checkType = json.value(key("checkType")).toInt();
    doc.operatorNumber = json.value(key("operator")).toInt();
    // A missing modeBefore reads as 2, the open-shift mode.
    doc.modeBefore = json.value(key("modeBefore")).toInt(2);
    for (const QJsonValue& item : json.value(key("items")).toArray())
        doc.items.append(ShtrihItem::fromJson(item.toObject()));
    doc.customerEmail = json.value(key("customerEmail")).toString();
    for (const QJsonValue& tag : json.value(key("tags")).toArray()) {
        const QJsonObject t = tag.toObject();
        doc.tags.append({t.value(key("tag")).toInt(), t.value(key("value")).toString()});
    }
    for (const QJsonValue& line : json.value(key("printed")).toArray())
        doc.printed << line.toString();
    return doc;
}

// A new device keeps the struct defaults, so it is in mode 4 with the shift closed. It gets the
// default tables for its ld and a fiscal storage that expires 365 days after the current local
// date.
ShtrihDevice ShtrihDevice::fresh(int ld, const QString& name, int comPort) {
    ShtrihDevice device;
    device.ld = ld;
    device.name = name;
    device.comPort = comPort;
    device.tables = ShtrihTables::defaults(ld);
    device.fnExpiry = nowLocal().date().addDays(365);
    return device;
}

// The archive is added only here, on top of stateJson, so the state file itself never carries it.
QJsonObject ShtrihDevice::toJson() const {
    QJsonArray fiscalJson;
    for (const ShtrihFiscalRecord& record : fiscalDocuments)
        fiscalJson.append(record.toJson());
    QJsonObject json = stateJson();
    json.insert(key("fiscalDocuments"), fiscalJson);
    return json;
}

// Gives stateText a JsonParts of its own, then parses the resulting text back, so the object has
// the state file's shape.
QJsonObject ShtrihDevice::stateJson() const {
    emu_store::JsonParts parts;
    return QJsonDocument::fromJson(stateText(parts)).object();
}

// qint64 fields such as clockOffset and busyUntil are written through double. nextSignedTotal is
// written as JSON null when unset. The faults list is written inline.
QByteArray ShtrihDevice::stateText(emu_store::JsonParts& parts) const {
    QJsonArray faultsJson;
    for (const Fault& fault : faults)
        faultsJson.append(QJsonObject{{key("method"), fault.method},
                                      {key("when"), fault.when},
                                      {key("effect"), fault.effect}});
    emu_store::JsonObjectText text;
    text.add("ld", ld);
    text.add("name", name);
    text.add("comPort", comPort);
    text.add("mode", mode);
    text.add("subMode", subMode);
    text.add("shiftNumber", shiftNumber);
    text.add("lastClosedShift", lastClosedShift);
    text.add("shiftOpenedAt", dateTimeText(shiftOpenedAt));
    text.add("receiptNumber", receiptNumber);
    text.add("documentNumber", documentNumber);
    text.add("clockOffset", QJsonValue(double(clockOffsetSecs)));
    text.add("pendingDate", pendingDate.toString(Qt::ISODate));
    text.add("fnExpiry", fnExpiry.toString(Qt::ISODate));
    text.add("charWidth", charWidth);
    text.add("printWidth", printWidth);
    text.add("deviceTimeMs", printTime.deviceTimeMs);
    text.add("busyUntil", QJsonValue(double(printTime.busyUntil)));
    text.add("correctionOpen", correctionOpen);
    text.add("nextCloseResult", nextCloseResult);
    text.add("nextSignedTotal",
             nextSignedTotal ? QJsonValue(qint64(nextSignedTotal->units())) : QJsonValue());
    text.add("raiseOn", QJsonArray::fromStringList(raiseOn));
    text.add("faults", faultsJson);
    text.add("cashRegisters",
             parts.value(key("cashRegisters"), cashRegisters, registersJson<Money>));
    text.add("operationRegisters",
             parts.value(key("operationRegisters"), operationRegisters, registersJson<qint64>));
    text.add("tables",
             parts.value(key("tables"), tables, [](const ShtrihTables& t) { return t.toJson(); }));
    // With no receipt open, the literal text null is written. fromJson reads a document only when
    // the value is an object, so this reads back as no document.
    text.add("document", document ? document->stateText(parts) : QByteArray("null"));
    text.add("shiftTotals", parts.value(key("shiftTotals"), shiftTotals,
                                        [](const QJsonObject& totals) { return totals; }));
    text.add("lastDocument", parts.array(key("lastDocument"), lastDocument,
                                         [](const QString& line) { return line; }));
    return text.text();
}

// A state without a positive ld is refused, with the reason stored in *error when error is
// non-null. Any other state is accepted, and each missing key takes a default: mode 4, charWidth
// 12, printWidth 576, zero for numbers, empty for texts.
std::optional<ShtrihDevice> ShtrihDevice::fromJson(const QJsonObject& json, QString* error) {
    const int ld = json.value(key("ld")).toInt();
    if (ld <= 0) {
        if (error)
            *error = QStringLiteral("the state has no logical device number");
        return std::nullopt;
    }
    ShtrihDevice d;
    d.ld = ld;
    d.name = json.value(key("name")).toString();
    d.comPort = json.value(key("comPort")).toInt();
    d.mode = json.value(key("mode")).toInt(mode::kShiftClosed);
    d.subMode = json.value(key("subMode")).toInt();
    d.shiftNumber = json.value(key("shiftNumber")).toInt();
    d.lastClosedShift = json.value(key("lastClosedShift")).toInt();
    // An empty or malformed text gives an invalid QDateTime, which makes shiftOpen() false.
    d.shiftOpenedAt =
        QDateTime::fromString(json.value(key("shiftOpenedAt")).toString(), Qt::ISODate);
    d.receiptNumber = json.value(key("receiptNumber")).toInt();
    d.documentNumber = json.value(key("documentNumber")).toInt();
    d.clockOffsetSecs = qint64(json.value(key("clockOffset")).toDouble());
    d.pendingDate = QDate::fromString(json.value(key("pendingDate")).toString(), Qt::ISODate);
    d.fnExpiry = QDate::fromString(json.value(key("fnExpiry")).toString(), Qt::ISODate);
    d.charWidth = json.value(key("charWidth")).toInt(12);
    d.printWidth = json.value(key("printWidth")).toInt(576);
    d.printTime.deviceTimeMs = json.value(key("deviceTimeMs")).toInt();
    d.printTime.busyUntil = qint64(json.value(key("busyUntil")).toDouble());
    const QJsonObject cashJson = json.value(key("cashRegisters")).toObject();
    // Register keys are decimal strings. A key that toInt cannot parse lands in register 0.
    for (auto it = cashJson.begin(); it != cashJson.end(); ++it)
        d.cashRegisters[it.key().toInt()] = moneyFrom(it.value());
    const QJsonObject counterJson = json.value(key("operationRegisters")).toObject();
    for (auto it = counterJson.begin(); it != counterJson.end(); ++it)
        d.operationRegisters[it.key().toInt()] = qint64(it.value().toDouble());
    d.tables = ShtrihTables::fromJson(json.value(key("tables")).toObject(), ld);
    if (json.value(key("document")).isObject())
        d.document = ShtrihDocument::fromJson(json.value(key("document")).toObject());
    d.correctionOpen = json.value(key("correctionOpen")).toBool();
    d.shiftTotals = json.value(key("shiftTotals")).toObject();
    for (const QJsonValue& line : json.value(key("lastDocument")).toArray())
        d.lastDocument << line.toString();
    d.nextCloseResult = json.value(key("nextCloseResult")).toInt();
    // Only a numeric value arms the one-shot signed total. The null written for an unset total
    // leaves it empty.
    if (const QJsonValue signedTotal = json.value(key("nextSignedTotal")); signedTotal.isDouble())
        d.nextSignedTotal = Money::fromUnits(qint64(signedTotal.toDouble()));
    for (const QJsonValue& method : json.value(key("raiseOn")).toArray())
        d.raiseOn << method.toString();
    // The fiscalDocuments key is present only in toJson output, so a state file alone leaves the
    // archive empty.
    for (const QJsonValue& record : json.value(key("fiscalDocuments")).toArray())
        d.fiscalDocuments.append(ShtrihFiscalRecord::fromJson(record.toObject()));
    for (const QJsonValue& value : json.value(key("faults")).toArray()) {
        const QJsonObject f = value.toObject();
        d.faults.append({f.value(key("method")).toString(), f.value(key("when")).toString(),
                         f.value(key("effect")).toString()});
    }
    return d;
}

// While a print started by a close is still running and the paper is in (subMode 0), reports 5,
// printing. Any other subMode, for example 1 or 2 for paper out, is reported as it stands.
int ShtrihDevice::reportedSubMode() const {
    return subMode == submode::kPaperIn && printTime.printing() ? submode::kPrinting : subMode;
}

// Local time shifted by the stored offset. An offset of -3600 makes the device clock run an hour
// behind.
QDateTime ShtrihDevice::deviceNow() const {
    return nowLocal().addSecs(clockOffsetSecs);
}

// Returns false when no shift is open or at most 24 hours have passed by device time. Past that it
// returns true on every call, but moves the mode only from 2 to 3. An open receipt in mode 8 keeps
// its mode while the caller still learns the shift has run out. For a shift opened at 10:00, at
// 10:01 the next day 86460 > 86400, so the result is true.
bool ShtrihDevice::refreshShiftExpiry() {
    if (!shiftOpen() || shiftOpenedAt.secsTo(deviceNow()) <= kShiftLimitSecs)
        return false;
    if (mode == mode::kShiftOpen)
        mode = mode::kShiftExpired;
    return true;
}

// Setting shiftOpenedAt to the device time is what makes shiftOpen() true. Receipt numbering
// restarts with the new shift number.
void ShtrihDevice::beginShift() {
    shiftNumber += 1;
    receiptNumber = 0;
    shiftOpenedAt = deviceNow();
}

// The drawer amount is read before the clear and put back into register 241. Cash therefore
// carries over, while every other cash register and all counters start from zero. Clearing
// shiftOpenedAt makes shiftOpen() false.
void ShtrihDevice::endShift() {
    const Money drawer = cashInDrawer();
    cashRegisters.clear();
    cashRegisters[kCashInDrawer] = drawer;
    operationRegisters.clear();
    shiftTotals = QJsonObject();
    lastClosedShift = shiftNumber;
    shiftOpenedAt = QDateTime();
}

// documentNumber is incremented before signing, so the record carries the new number. Appending at
// the end keeps the archive in number order.
int ShtrihDevice::signFiscalDocument(int kind, int operationType, Money total) {
    documentNumber += 1;
    fiscalDocuments.append(fiscal_emu::signDocument(fiscalStorageSerial(), documentNumber, kind,
                                                    deviceNow(), operationType, total));
    return documentNumber;
}

const ShtrihFiscalRecord* ShtrihDevice::fiscalDocument(int number) const {
    return fiscal_emu::findRecord(fiscalDocuments, number);
}

// The serial is read from the tables. Editing that cell changes the serial that later signed
// documents carry.
QString ShtrihDevice::fiscalStorageSerial() const {
    return tables.text(table::kFiscalStorage, 1, 4);
}

// A const find rather than operator[], so reading a missing register gives zero without inserting
// it.
Money ShtrihDevice::cash(int reg) const {
    const auto it = cashRegisters.find(reg);
    return it == cashRegisters.end() ? Money() : it->second;
}

qint64 ShtrihDevice::counter(int reg) const {
    const auto it = operationRegisters.find(reg);
    return it == operationRegisters.end() ? 0 : it->second;
}

// Row 0 from operatorFor means no row of table 2 has that password, and the result is 79. When a
// pointer is given, *operatorNumber is written even then, with 0.
int checkOperator(const ShtrihDevice& device, int password, int* operatorNumber) {
    const int row = device.tables.operatorFor(password);
    if (operatorNumber)
        *operatorNumber = row;
    return row == 0 ? code::kWrongPassword : code::kOk;
}

int checkAdmin(const ShtrihDevice& device, int password) {
    return device.tables.isAdmin(password) ? code::kOk : code::kWrongPassword;
}

int checkSysAdmin(const ShtrihDevice& device, int password) {
    return device.tables.isSysAdmin(password) ? code::kOk : code::kWrongPassword;
}

// Reads the stored subMode, not reportedSubMode, so a print still running after a close does not
// refuse the command here. Every subMode other than 0 to 3, 4 and 5 included, counts as still
// printing.
int checkPrinter(const ShtrihDevice& device) {
    switch (device.subMode) {
    case submode::kPaperIn:
        return code::kOk;
    case submode::kPaperOutPassive:
    case submode::kPaperOutActive:
        return code::kNoPaper;
    case submode::kWaitContinue:
        return code::kWaitingContinuePrint;
    default:
        return code::kStillPrinting;
    }
}

} // namespace shtrih_emu
