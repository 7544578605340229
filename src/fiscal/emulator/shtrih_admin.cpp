/*
 * Implements the tool's commands on the Shtrih-M emulator's store: listing, adding, showing, tape
 * reading and one-key state changes. setState runs apply inside ShtrihStore::modify, so each key
 * edits a freshly loaded device and the tape lines it prints in one locked step, and setMode
 * brings shift and document in line with a forced mode. status works on a copy and never writes. A
 * validation failure returns false with a reason through the shared fail helper, and the device is
 * left as it was.
 */
#include "fiscal/emulator/shtrih_admin.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/emulator/shtrih_reports.h"
#include "fiscal/emulator/shtrih_store.h"

#include <QRegularExpression>
#include <functional>

namespace shtrih_emu {

namespace {

// 25 hours: setting the shift's start this far back from the device clock ages it past a day.
constexpr qint64 kExpiredAgeSecs = 25 * 3600;

// Any sub-mode other than the three paper states reads as "in", including the plain paper-in one.
QString paperState(int subMode) {
    switch (subMode) {
    case submode::kPaperOutPassive:
        return QStringLiteral("out");
    case submode::kPaperOutActive:
        return QStringLiteral("active-out");
    case submode::kWaitContinue:
        return QStringLiteral("waiting-continue");
    default:
        return QStringLiteral("in");
    }
}

// Sets the mode and brings the shift and the open document in line with it, so that the
// device behaves as if it had got there by itself.
void setMode(ShtrihDevice& device, int newMode) {
    // Kept so that a document forced open from the expired mode remembers it as the mode to return
    // to.
    const int before = device.mode;
    // Every mode except document drops the open receipt; forcing document mode keeps an existing
    // one.
    if (newMode != mode::kDocument)
        device.document.reset();
    switch (newMode) {
    case mode::kShiftOpen:
        // A closed shift, or one for which refreshShiftExpiry returns true, gets a new beginShift.
        if (!device.shiftOpen() || device.refreshShiftExpiry())
            device.beginShift();
        break;
    case mode::kShiftExpired:
        if (!device.shiftOpen())
            device.beginShift();
        // Measured from deviceNow so the clock offset counts; the mode then matches the shift's
        // age.
        device.shiftOpenedAt = device.deviceNow().addSecs(-kExpiredAgeSecs);
        break;
    case mode::kShiftClosed:
        // Only an open shift is ended, so forcing closed twice closes it once.
        if (device.shiftOpen())
            device.endShift();
        break;
    case mode::kDateWait:
        // A pending date already set stays; otherwise today's device date is used.
        if (!device.pendingDate.isValid())
            device.pendingDate = device.deviceNow().date();
        break;
    case mode::kDocument:
        if (!device.shiftOpen())
            device.beginShift();
        if (!device.document) {
            ShtrihDocument doc;
            // Any earlier mode other than expired is recorded as shift open.
            doc.modeBefore = before == mode::kShiftExpired ? before : mode::kShiftOpen;
            doc.operatorNumber = table::kSysAdminRow;
            device.document = doc;
        }
        break;
    // Modes with no case here only get the mode number and lose the document.
    default:
        break;
    }
    // Assigned after the switch, so it is the final mode whatever the calls above leave in it.
    device.mode = newMode;
}

bool validMethod(const QString& name) {
    // A letter then letters or digits: "FNCloseCheckEx" passes, "close_check" and "" fail.
    static const QRegularExpression kMethod(QStringLiteral("^[A-Za-z][A-Za-z0-9]*$"));
    return kMethod.match(name).hasMatch();
}

// The keys that inject a fault at one call: when and what.
std::optional<std::pair<QString, QString>> faultOf(const QString& key) {
    // Gives (when, effect); an unknown key yields nullopt so apply goes on to its later branches.
    if (key == QLatin1String("raise-after"))
        return std::pair{QStringLiteral("after"), QStringLiteral("raise")};
    if (key == QLatin1String("fail-after"))
        return std::pair{QStringLiteral("after"), QStringLiteral("fail")};
    if (key == QLatin1String("die"))
        return std::pair{QStringLiteral("before"), QStringLiteral("die")};
    if (key == QLatin1String("die-after"))
        return std::pair{QStringLiteral("after"), QStringLiteral("die")};
    // Faults at the byte level, for a device served on a line (shtrih_wire_device.h).
    static const QStringList kWireFaults{
        QStringLiteral("nak"),          QStringLiteral("drop-answer"),  QStringLiteral("bad-lrc"),
        QStringLiteral("split-answer"), QStringLiteral("delay-answer"), QStringLiteral("busy"),
        QStringLiteral("stray-ff"),     QStringLiteral("cut-after"),    QStringLiteral("drop-ack")};
    // Byte-level faults use "wire" as their time and the key itself as the effect.
    if (kWireFaults.contains(key))
        return std::pair{QStringLiteral("wire"), key};
    return std::nullopt;
}

// Always false, so a caller can return fail(...) directly; error may be null.
bool fail(QString* error, const QString& text) {
    if (error)
        *error = text;
    return false;
}

std::optional<qint64> number(const QString& value) {
    return fmt::parseInt64(value);
}

// One key of setState applied to a loaded device; false with a reason for a bad value.
bool apply(ShtrihStore& store, ShtrihDevice& device, const QString& key, const QString& value,
           QStringList& tape, QString* error) {
    // Built once for every key; n is parsed from every value and is nullopt for non-numbers, and
    // only numeric keys look at it.
    const QString badValue = QStringLiteral("bad value for %1: %2").arg(key, value);
    const std::optional<qint64> n = number(value);
    if (key == QLatin1String("mode")) {
        // ECRMode range 0..15; out-of-range values are rejected before setMode runs.
        if (!n || *n < 0 || *n > 15)
            return fail(error, badValue);
        setMode(device, int(*n));
    } else if (key == QLatin1String("submode")) {
        if (!n || *n < 0 || *n > 5)
            return fail(error, badValue);
        device.subMode = int(*n);
    } else if (key == QLatin1String("paper")) {
        // Loading paper after an active paper-out, or while already waiting, gives kWaitContinue;
        // in every other case it gives kPaperIn.
        if (value == QLatin1String("out"))
            device.subMode = submode::kPaperOutPassive;
        else if (value == QLatin1String("active-out"))
            device.subMode = submode::kPaperOutActive;
        else if (value == QLatin1String("in"))
            // Paper that ran out while printing leaves the device waiting for ContinuePrint.
            device.subMode = device.subMode == submode::kPaperOutActive ||
                                     device.subMode == submode::kWaitContinue
                                 ? submode::kWaitContinue
                                 : submode::kPaperIn;
        else
            return fail(error, badValue);
    } else if (key == QLatin1String("next-close-result")) {
        // Any integer is taken, 0 included; clear-faults also sets it back to 0.
        if (!n)
            return fail(error, badValue);
        device.nextCloseResult = int(*n);
    } else if (key == QLatin1String("close-signs-total")) {
        const std::optional<Money> amount = fmt::parseMoney(value);
        // Amounts below a default Money are rejected.
        if (!amount || *amount < Money())
            return fail(error, badValue);
        device.nextSignedTotal = *amount;
    } else if (key == QLatin1String("device-time")) {
        // 0..60000 ms; a Z report then keeps the printer busy at most 300000 ms.
        if (!n || *n < 0 || *n > fiscal_emu::PrintTime::kMaxDeviceTimeMs)
            return fail(error, badValue);
        device.printTime.deviceTimeMs = int(*n);
    } else if (key == QLatin1String("clock-offset")) {
        if (!n)
            return fail(error, badValue);
        // Any integer offset, negative ones included.
        device.clockOffsetSecs = *n;
    } else if (key == QLatin1String("clock")) {
        const QDateTime dt = QDateTime::fromString(value, Qt::ISODate);
        if (!dt.isValid())
            return fail(error, badValue);
        // Offset is the seconds from host local now to the given moment: a value one hour ahead
        // gives 3600.
        device.clockOffsetSecs = nowLocal().secsTo(dt);
    } else if (key == QLatin1String("raise")) {
        if (!validMethod(value))
            return fail(error, badValue);
        // Lowercased so matching ignores case; each raise adds one more entry to the list.
        device.raiseOn << value.toLower();
    } else if (const auto fault = faultOf(key)) {
        if (!validMethod(value))
            return fail(error, badValue);
        // Each call queues one more (method, when, effect) entry.
        device.faults.append({value.toLower(), fault->first, fault->second});
    } else if (key == QLatin1String("z-report")) {
        // The operator closes the shift at the device itself, past the server.
        if (const int refused = reportWithCleaning(device, table::kSysAdminRow, tape))
            return fail(error, QStringLiteral("the device refuses the Z report: %1 %2")
                                   .arg(refused)
                                   .arg(resultText(refused)));
    } else if (key == QLatin1String("char-width")) {
        // Upper bounds 1000 and 10000; 0 is allowed for both.
        if (!n || *n < 0 || *n > 1000)
            return fail(error, badValue);
        device.charWidth = int(*n);
    } else if (key == QLatin1String("print-width")) {
        if (!n || *n < 0 || *n > 10000)
            return fail(error, badValue);
        device.printWidth = int(*n);
    } else if (key == QLatin1String("table")) {
        // DotMatchesEverything lets VALUE hold line breaks; digits only, so negative indices never
        // match. "17.1.7=1" gives table 17, row 1, field 7, value "1".
        static const QRegularExpression kAddress(QStringLiteral("^(\\d+)\\.(\\d+)\\.(\\d+)=(.*)$"),
                                                 QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch m = kAddress.match(value);
        if (!m.hasMatch())
            return fail(error, badValue);
        const int t = m.captured(1).toInt();
        const int f = m.captured(3).toInt();
        // Looked up by table and field only; the row is checked by tables.write.
        const ShtrihFieldDef* def = ShtrihTables::fieldDef(t, f);
        if (!def)
            return fail(error, QStringLiteral("no field %1 in table %2").arg(f).arg(t));
        QVariant fieldValue = m.captured(4);
        // Non-text fields need an integer value; text fields take the text unchanged.
        if (!def->text) {
            const std::optional<qint64> v = number(m.captured(4));
            if (!v)
                return fail(error, badValue);
            fieldValue = *v;
        }
        // Any result other than kOk from the table write is reported as a bad value.
        if (device.tables.write(t, m.captured(2).toInt(), f, fieldValue) != code::kOk)
            return fail(error, badValue);
    } else if (key == QLatin1String("shift-opened-at")) {
        const QDateTime dt = QDateTime::fromString(value, Qt::ISODate);
        if (!dt.isValid())
            return fail(error, badValue);
        // A closed shift has no start to move, so the change is refused.
        if (!device.shiftOpen())
            return fail(error, QStringLiteral("the shift is closed"));
        device.shiftOpenedAt = dt;
        // When the device shows an expired shift and refreshShiftExpiry returns false after the
        // new start, the mode goes back to shift open.
        if (device.mode == mode::kShiftExpired && !device.refreshShiftExpiry())
            device.mode = mode::kShiftOpen;
    } else if (key == QLatin1String("serial")) {
        // Row 1, field 1 of the fiscal storage table; field 2 holds the INN.
        device.tables.write(table::kFiscalStorage, 1, 1, value);
    } else if (key == QLatin1String("inn")) {
        device.tables.write(table::kFiscalStorage, 1, 2, value);
    } else if (key == QLatin1String("fn-expiry")) {
        const QDate date = QDate::fromString(value, Qt::ISODate);
        if (!date.isValid())
            return fail(error, badValue);
        device.fnExpiry = date;
    } else if (key == QLatin1String("name")) {
        device.name = value;
    } else if (key == QLatin1String("com-port")) {
        // The port must be positive and unused by another device; giving a device its own port
        // again passes.
        if (!n || *n <= 0)
            return fail(error, badValue);
        const std::optional<ShtrihDeviceInfo> other = store.deviceOnPort(int(*n));
        if (other && other->ld != device.ld)
            return fail(
                error,
                QStringLiteral("COM port %1 is used by logical device %2").arg(*n).arg(other->ld));
        device.comPort = int(*n);
    } else if (key == QLatin1String("cash-in-drawer")) {
        const std::optional<Money> amount = fmt::parseMoney(value);
        if (!amount || *amount < Money())
            return fail(error, badValue);
        // Sets only the drawer register; the other cash registers stay as they are.
        device.cashRegisters[ShtrihDevice::kCashInDrawer] = *amount;
    } else if (key == QLatin1String("clear-faults")) {
        // Clears all four pending fault kinds in one step.
        device.nextCloseResult = 0;
        device.nextSignedTotal.reset();
        device.raiseOn.clear();
        device.faults.clear();
    } else {
        // Reached only after faultOf found no fault for the key.
        return fail(error, QStringLiteral("unknown key %1").arg(key));
    }
    return true;
}

} // namespace

QJsonArray listDevices(const QString& registrarsDir) {
    QJsonArray result;
    // Each stored device gives one {ld, name, comPort} entry, in the order devices() returns.
    for (const ShtrihDeviceInfo& info : ShtrihStore(registrarsDir).devices()) {
        result.append(QJsonObject{{QStringLiteral("ld"), info.ld},
                                  {QStringLiteral("name"), info.name},
                                  {QStringLiteral("comPort"), info.comPort}});
    }
    return result;
}

bool addDevice(const QString& registrarsDir, int ld, const QString& name, int comPort,
               QString* error) {
    // Checked before prepare, so bad numbers never touch the folder.
    if (ld <= 0 || comPort <= 0)
        return fail(error, QStringLiteral("the logical device number and the COM port must be "
                                          "positive"));
    if (!ShtrihStore::prepare(registrarsDir, error))
        return false;
    ShtrihStore store(registrarsDir);
    if (store.device(ld))
        return fail(error, QStringLiteral("logical device %1 exists already").arg(ld));
    if (const std::optional<ShtrihDeviceInfo> other = store.deviceOnPort(comPort))
        return fail(
            error,
            QStringLiteral("COM port %1 is used by logical device %2").arg(comPort).arg(other->ld));
    // A blank or whitespace-only name gets the default name; any other name is stored untrimmed.
    const QString deviceName = name.trimmed().isEmpty() ? ShtrihStore::defaultName(ld) : name;
    return store.create(ShtrihDevice::fresh(ld, deviceName, comPort), error);
}

void ensureDefaultDevice(const QString& registrarsDir) {
    // Errors are dropped: when prepare fails, nothing is created.
    if (ShtrihStore::prepare(registrarsDir, nullptr))
        ShtrihStore(registrarsDir).ensureDefault();
}

std::optional<QJsonObject> status(const QString& registrarsDir, int ld) {
    std::optional<ShtrihDevice> loaded = ShtrihStore(registrarsDir).load(ld);
    if (!loaded)
        return std::nullopt;
    // Shown as the device would report it now, without changing the stored state.
    ShtrihDevice device = *loaded;
    // refreshShiftExpiry runs on the copy, so the mode shown reflects the shift's age while the
    // file stays unchanged.
    device.refreshShiftExpiry();
    // Reused for members already serialised by toJson: shiftOpenedAt, operationRegisters, document
    // and faults.
    const QJsonObject stored = device.toJson();

    QJsonObject cash;
    for (const auto& [reg, value] : device.cashRegisters) {
        // Only non-zero registers appear, keyed by register number as text.
        if (!value.isZero())
            cash.insert(QString::number(reg), fmt::formatMoney(value));
    }
    QJsonObject tables;
    for (int t : ShtrihTables::tableNumbers())
        tables.insert(QString::number(t), device.tables.describe(t));
    QJsonArray raise;
    for (const QString& method : device.raiseOn)
        raise.append(method);
    QJsonArray documents;
    for (const ShtrihFiscalRecord& record : device.fiscalDocuments) {
        QJsonObject json = record.toJson();
        // Replaces the total written by toJson with formatted money text.
        json.insert(QStringLiteral("total"), fmt::formatMoney(record.total));
        documents.append(json);
    }

    return QJsonObject{
        {QStringLiteral("ld"), device.ld},
        {QStringLiteral("name"), device.name},
        {QStringLiteral("comPort"), device.comPort},
        {QStringLiteral("mode"), device.mode},
        {QStringLiteral("subMode"), device.subMode},
        {QStringLiteral("deviceTimeMs"), device.printTime.deviceTimeMs},
        {QStringLiteral("busyUntil"), double(device.printTime.busyUntil)},
        {QStringLiteral("printing"), device.printTime.printing()},
        {QStringLiteral("modeDescription"),
         modeDescription(device.mode, device.document ? device.document->checkType : -1)},
        {QStringLiteral("shiftNumber"), device.shiftNumber},
        {QStringLiteral("lastClosedShift"), device.lastClosedShift},
        {QStringLiteral("shiftOpen"), device.shiftOpen()},
        {QStringLiteral("shiftOpenedAt"), stored.value(QStringLiteral("shiftOpenedAt"))},
        {QStringLiteral("receiptNumber"), device.receiptNumber},
        {QStringLiteral("documentNumber"), device.documentNumber},
        {QStringLiteral("fiscalStorage"), device.fiscalStorageSerial()},
        {QStringLiteral("fiscalDocuments"), documents},
        {QStringLiteral("deviceTime"), device.deviceNow().toString(Qt::ISODate)},
        {QStringLiteral("clockOffset"), double(device.clockOffsetSecs)},
        {QStringLiteral("fnExpiry"), device.fnExpiry.toString(Qt::ISODate)},
        {QStringLiteral("cashInDrawer"), fmt::formatMoney(device.cashInDrawer())},
        {QStringLiteral("cashRegisters"), cash},
        {QStringLiteral("operationRegisters"), stored.value(QStringLiteral("operationRegisters"))},
        {QStringLiteral("openDocument"), stored.value(QStringLiteral("document"))},
        {QStringLiteral("correctionOpen"), device.correctionOpen},
        {QStringLiteral("paper"), paperState(device.subMode)},
        {QStringLiteral("charWidth"), device.charWidth},
        {QStringLiteral("printWidth"), device.printWidth},
        {QStringLiteral("tables"), tables},
        {QStringLiteral("faults"),
         QJsonObject{{QStringLiteral("nextCloseResult"), device.nextCloseResult},
                     {QStringLiteral("raise"), raise},
                     {QStringLiteral("atCall"), stored.value(QStringLiteral("faults"))}}},
    };
}

QString tapeText(const QString& registrarsDir, int ld) {
    // Read straight from the store, with no device loaded.
    return ShtrihStore(registrarsDir).tape(ld);
}

bool setState(const QString& registrarsDir, int ld, const QString& key, const QString& value,
              QString* error) {
    ShtrihStore store(registrarsDir);
    // Handled before modify because it empties the tape file rather than editing the device state.
    if (key == QLatin1String("clear-tape"))
        return store.clearTape(ld, error);
    // Tells apply's own refusal apart from a failure in modify; both write their reason into the
    // same variable.
    bool applied = false;
    QString reason;
    const ShtrihStore::Outcome outcome = store.modify(
        ld,
        [&](ShtrihDevice& device, QStringList& tape) {
            applied = apply(store, device, key, value, tape, &reason);
            // The lambda returns apply's result to modify.
            return applied;
        },
        &reason);
    // Fails when modify did not finish or apply refused; the reason is whichever of the two last
    // wrote it.
    if (outcome != ShtrihStore::Outcome::Done || !applied)
        return fail(error, reason);
    return true;
}

} // namespace shtrih_emu
