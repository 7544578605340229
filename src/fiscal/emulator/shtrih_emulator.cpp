/*
 * Implements the emulated driver's core together with its connection, status, clock, table and
 * error calls. Each method hands a body to onDevice, which runs it inside ShtrihStore::modify on
 * one device's state. onDevice then turns an injected fault into a process kill, a thrown
 * DriverError or a lost connection. m_ld names the current device: connectTo sets it before
 * running a call and clears it when the call reports no connection or throws, and the store's
 * NoDevice outcome clears it too. Results go out through m_props, and finish records each code in
 * ResultCode so that ReadErrorDescription can describe it later.
 */
#include "fiscal/emulator/shtrih_emulator.h"

#include "fiscal/driver_error.h"
#include "fiscal/emulator/emulator_stats.h"
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/emulator/shtrih_emulated_driver.h"

#include <QThread>
#include <csignal>
#include <unistd.h>

namespace shtrih_emu {

namespace {

// Names of the fault moments and effects, matched against entries in device.faults and compared
// with `effect` in onDevice.
const QString kBefore = QStringLiteral("before");
const QString kAfter = QStringLiteral("after");
const QString kRaise = QStringLiteral("raise");
const QString kFail = QStringLiteral("fail");
const QString kDie = QStringLiteral("die");

// The effect of the first fault injected for this call at this moment, which is used up.
std::optional<QString> takeFault(ShtrihDevice& device, const QString& method, const QString& when) {
    // Scans in list order and removes only the first entry matching both method and moment, so two
    // faults queued for the same call fire on two successive calls.
    for (qsizetype i = 0; i < device.faults.size(); ++i) {
        if (device.faults[i].method == method && device.faults[i].when == when) {
            const QString effect = device.faults[i].effect;
            device.faults.removeAt(i);
            return effect;
        }
    }
    return std::nullopt;
}

// Resolves the table 2 operator from the password before any check, so even a call under
// Access::None reports an operator number.
int accessCheck(const ShtrihDevice& device, Access access, int password, int* operatorNumber) {
    *operatorNumber = device.tables.operatorFor(password);
    switch (access) {
    case Access::None:
        return code::kOk;
    case Access::Operator:
        return checkOperator(device, password);
    case Access::Admin:
        return checkAdmin(device, password);
    case Access::SysAdmin:
        return checkSysAdmin(device, password);
    }
    // Reached only with a value outside the four enumerators, which is let through as success.
    return code::kOk;
}

} // namespace

int EmulatedShtrihDriver::onDevice(int ld, const char* method, Rule rule, const Body& body) {
    const emulator_stats::CallTimer timer;
    // With no device connected (m_ld 0) the call fails before the store is touched, and still
    // records kNoConnection in ResultCode.
    if (ld <= 0)
        return finish(code::kNoConnection);
    // Faults and raiseOn entries are compared with the lowercased name, so "GetECRStatus" is
    // looked up as "getecrstatus".
    const QString name = QString::fromLatin1(method).toLower();
    int result = code::kOk;
    QString effect;      // of an injected fault at this call
    qint64 printing = 0; // what is left of a print in progress the command must wait for
    const ShtrihStore::Outcome outcome =
        m_store.modify(ld, [&](ShtrihDevice& device, QStringList& tape) {
            // Checked before faults and passwords, so nothing is used up while the command waits;
            // returning false ends this pass without running the command.
            if (rule.prints && (printing = device.printTime.leftMs()) > 0)
                return false; // a real device takes the command once it is done
            // A queued raise removes every copy of this name at once and skips the checks and the
            // body.
            if (device.raiseOn.removeAll(name) > 0) {
                effect = kRaise;
                return true;
            }
            // A before-fault replaces the command: neither checks nor body run and result stays
            // kOk, so an effect other than die, raise or fail ends in success with nothing done.
            if (const std::optional<QString> now = takeFault(device, name, kBefore)) {
                effect = *now;
                return true; // the fault is used up even when the process dies of it
            }
            int operatorNumber = 0;
            result = accessCheck(device, rule.access, m_props.password, &operatorNumber);
            // The mode 6 refusal comes after the password check, so a wrong password is reported
            // ahead of a pending date confirmation.
            if (result == code::kOk && rule.refusedInMode6 && device.mode == mode::kDateWait)
                result = code::kConfirmDate;
            if (result == code::kOk && rule.prints)
                result = checkPrinter(device);
            if (result == code::kOk)
                result = body(device, tape, operatorNumber);
            // An after-fault fires whatever the result, even when the checks refused the command,
            // and the device's changes stay, so a fail here reports no connection for a command
            // that took effect.
            if (const std::optional<QString> after = takeFault(device, name, kAfter))
                effect = *after;
            return true; // saved when the device changed
        });
    // Re-runs the whole call after the wait, so state, faults and checks are read afresh: 1500 ms
    // left on a print means one 1500 ms wait, then a second pass, which waits again if another
    // print has begun meanwhile.
    if (outcome == ShtrihStore::Outcome::Done && printing > 0) {
        // The device's lock is not held meanwhile: the tool and status queries go on.
        if (m_printWait)
            m_printWait(int(printing));
        else
            QThread::msleep(static_cast<unsigned long>(printing));
        return onDevice(ld, method, rule, body);
    }
    // A device gone from the store stops being current only if it was the connected one;
    // GetParamLD on another number leaves m_ld alone.
    if (outcome == ShtrihStore::Outcome::NoDevice && ld == m_ld)
        m_ld = 0;
    if (outcome != ShtrihStore::Outcome::Done)
        return finish(code::kNoConnection);
    // Effects act only after modify has returned, so the used-up fault and any state change were
    // handed back to the store before the process is killed or the exception leaves.
    if (effect == kDie)
        ::kill(::getpid(), SIGKILL);
    if (effect == kRaise)
        throw DriverError(
            QStringLiteral("Штрих-М: сбой при вызове %1").arg(QString::fromLatin1(method)));
    // Reports a lost connection but keeps m_ld, so the next call goes to the same device; only
    // connectTo clears it on this code.
    if (effect == kFail)
        return finish(code::kNoConnection);
    return finish(result);
}

int EmulatedShtrihDriver::connectTo(int ld, const char* method, const Body& body) {
    // Set before the call because onCurrent reads m_ld; a kNoConnection result, from a missing
    // device or an injected fail, undoes it.
    m_ld = ld;
    try {
        const int result = onCurrent(method, kQuietRule, body);
        if (result == code::kNoConnection)
            m_ld = 0;
        return result;
    } catch (const DriverError&) {
        m_ld = 0;
        throw;
    }
}

// SessionNumber here is the last closed shift, whereas FNGetCurrentSessionParams reports
// shiftNumber.
void EmulatedShtrihDriver::fillStatus(const ShtrihDevice& device, int operatorNumber) {
    const QDateTime now = device.deviceNow();
    m_props.ECRMode = device.mode;
    m_props.ECRAdvancedMode = device.reportedSubMode();
    m_props.ECRModeDescription =
        modeDescription(device.mode, device.document ? device.document->checkType : -1);
    m_props.ECRDate = now.date();
    // Rebuilt from hour, minute and second so milliseconds are dropped: 10:15:30.750 becomes
    // 10:15:30.
    m_props.ECRTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
    m_props.INN = device.tables.inn();
    m_props.SerialNumber = device.tables.serialNumber();
    m_props.SessionNumber = device.lastClosedShift;
    m_props.DocumentNumber = device.documentNumber;
    m_props.OperatorNumber = operatorNumber;
}

// Connection and logical devices

int EmulatedShtrihDriver::Connect() {
    const emulator_stats::CallTimer timer;
    // Finds the device by the COM port in m_props, not by logical number; with none on that port
    // the previous device is dropped as well.
    const std::optional<ShtrihDeviceInfo> info = m_store.deviceOnPort(m_props.comNumber);
    if (!info) {
        m_ld = 0;
        return finish(code::kNoConnection);
    }
    // The quiet rule needs no password, yet the status filled still carries the operator number
    // found for the current password.
    return connectTo(info->ld, "Connect", [this](ShtrihDevice& device, QStringList&, int op) {
        device.refreshShiftExpiry();
        fillStatus(device, op);
        return code::kOk;
    });
}

int EmulatedShtrihDriver::Disconnect() {
    // Only forgets the device; its stored state, open document included, is not touched.
    m_ld = 0;
    return finish(code::kOk);
}

int EmulatedShtrihDriver::Beep() {
    // Goes through onDevice, so it still fails without a connection and can trigger injected
    // faults, though its body does nothing.
    return onCurrent("Beep", kQuietRule, [](ShtrihDevice&, QStringList&, int) { return 0; });
}

int EmulatedShtrihDriver::ShowProperties() {
    return finish(code::kOk);
}

int EmulatedShtrihDriver::GetCountLD() {
    const emulator_stats::CallTimer timer;
    // Counts every device in the store and needs no connection.
    m_props.LDCount = int(m_store.devices().size());
    return finish(code::kOk);
}

int EmulatedShtrihDriver::SetActiveLD() {
    const emulator_stats::CallTimer timer;
    if (!m_store.device(m_props.LDNumber)) {
        // Never leave the previous device current: the next receipt would print there.
        m_ld = 0;
        return finish(code::kNoConnection);
    }
    // LDName and comNumber are filled from the device, so a following Connect looks up the port
    // this device is on.
    return connectTo(m_props.LDNumber, "SetActiveLD",
                     [this](ShtrihDevice& device, QStringList&, int) {
                         m_props.LDName = device.name;
                         m_props.comNumber = device.comPort;
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::GetActiveLD() {
    // 0 when nothing is connected.
    m_props.LDNumber = m_ld;
    return finish(code::kOk);
}

int EmulatedShtrihDriver::GetParamLD() {
    // Reads any device by LDNumber without connecting to it.
    return onDevice(m_props.LDNumber, "GetParamLD", kQuietRule,
                    [this](ShtrihDevice& device, QStringList&, int) {
                        m_props.LDName = device.name;
                        m_props.comNumber = device.comPort;
                        return code::kOk;
                    });
}

// Status

int EmulatedShtrihDriver::GetECRStatus() {
    return onCurrent("GetECRStatus", kStatusRule,
                     [this](ShtrihDevice& device, QStringList&, int op) {
                         device.refreshShiftExpiry();
                         fillStatus(device, op);
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::GetShortECRStatus() {
    return onCurrent(
        "GetShortECRStatus", kStatusRule, [this](ShtrihDevice& device, QStringList&, int op) {
            device.refreshShiftExpiry();
            m_props.ECRMode = device.mode;
            m_props.ECRAdvancedMode = device.reportedSubMode();
            m_props.ECRModeDescription =
                modeDescription(device.mode, device.document ? device.document->checkType : -1);
            m_props.OperatorNumber = op;
            return code::kOk;
        });
}

int EmulatedShtrihDriver::FNGetExpirationTime() {
    return onCurrent("FNGetExpirationTime", kSysAdminRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         m_props.Date = device.fnExpiry;
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::FNGetCurrentSessionParams() {
    return onCurrent("FNGetCurrentSessionParams", kSysAdminRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         device.refreshShiftExpiry();
                         m_props.SessionNumber = device.shiftNumber;
                         m_props.ReceiptNumber = device.receiptNumber;
                         m_props.SessionOpenedAt = device.shiftOpenedAt;
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::FNGetStatus() {
    return onCurrent("FNGetStatus", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        m_props.DocumentNumber = device.documentNumber;
        m_props.SerialNumber = device.fiscalStorageSerial();
        // An open correction takes precedence over an open receipt when both are set.
        m_props.FNCurrentDocument = device.correctionOpen ? fn_document::kCorrectionReceipt
                                    : device.document     ? fn_document::kReceipt
                                                          : fn_document::kNone;
        return code::kOk;
    });
}

int EmulatedShtrihDriver::FNFindDocument() {
    return onCurrent(
        "FNFindDocument", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
            // Looks up the number the host put in DocumentNumber; an unknown number gives
            // kFnNoData and leaves the output properties as they were.
            const ShtrihFiscalRecord* record = device.fiscalDocument(m_props.DocumentNumber);
            if (!record)
                return code::kFnNoData;
            m_props.DocumentType = record->kind;
            m_props.Date = record->dateTime.date();
            m_props.Time = record->dateTime.time();
            m_props.FiscalSign = record->fiscalSign;
            m_props.OperationType = record->operationType;
            m_props.DocumentSum = record->total;
            return code::kOk;
        });
}

// Clock

int EmulatedShtrihDriver::SetDate() {
    return onCurrent("SetDate", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        // Only with the shift closed; in mode 6 this answers kWrongMode rather than 192, since
        // kSysAdminRule does not refuse mode 6.
        if (device.mode != mode::kShiftClosed)
            return code::kWrongMode;
        if (!m_props.Date.isValid())
            return code::kBadParameters;
        // The date is only held until ConfirmDate: the clock is untouched, and mode 6 blocks most
        // commands meanwhile.
        device.pendingDate = m_props.Date;
        device.mode = mode::kDateWait;
        return code::kOk;
    });
}

int EmulatedShtrihDriver::ConfirmDate() {
    // kSysAdminRule lets this run in mode 6, the only mode it accepts.
    return onCurrent("ConfirmDate", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        if (device.mode != mode::kDateWait)
            return code::kWrongMode;
        // The host must send the same date again; a different one leaves mode 6 and the pending
        // date in place.
        if (m_props.Date != device.pendingDate)
            return code::kBadParameters;
        const QDateTime now = device.deviceNow();
        const QDateTime wanted(device.pendingDate, now.time());
        // Moves the clock by whole days and keeps the time of day: a pending date three days after
        // the device's date adds 259200 seconds to the offset.
        device.clockOffsetSecs += now.secsTo(wanted);
        device.pendingDate = QDate();
        device.mode = mode::kShiftClosed;
        return code::kOk;
    });
}

int EmulatedShtrihDriver::SetTime() {
    // Unlike kSysAdminRule this refuses in mode 6, answering 192 while a date waits.
    return onCurrent("SetTime", Rule{Access::SysAdmin, false, true},
                     [this](ShtrihDevice& device, QStringList&, int) {
                         if (device.mode != mode::kShiftClosed)
                             return code::kWrongMode;
                         if (!m_props.Time.isValid())
                             return code::kBadParameters;
                         const QDateTime now = device.deviceNow();
                         // Keeps the device's date and changes only the time of day: a device
                         // reading 10:00:00 set to 09:30:00 lowers the offset by 1800.
                         device.clockOffsetSecs += now.secsTo(QDateTime(now.date(), m_props.Time));
                         return code::kOk;
                     });
}

// Device tables

int EmulatedShtrihDriver::GetFieldStruct() {
    // Answered from the static field definitions without reading the device; FieldType is 1 for
    // text, 0 for numbers.
    return onCurrent("GetFieldStruct", kQuietRule, [this](ShtrihDevice&, QStringList&, int) {
        const ShtrihFieldDef* def =
            ShtrihTables::fieldDef(m_props.TableNumber, m_props.FieldNumber);
        if (!def)
            return code::kBadParameters;
        m_props.FieldType = def->text ? 1 : 0;
        m_props.FieldSize = def->size;
        return code::kOk;
    });
}

int EmulatedShtrihDriver::ReadTable() {
    return onCurrent("ReadTable", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        QVariant value;
        const int result =
            device.tables.read(m_props.TableNumber, m_props.RowNumber, m_props.FieldNumber, &value);
        if (result != code::kOk)
            return result;
        // Only the property matching the stored type is written; the other keeps its previous
        // value.
        if (value.typeId() == QMetaType::QString)
            m_props.ValueOfFieldString = value.toString();
        else
            m_props.ValueOfFieldInteger = value.toLongLong();
        return code::kOk;
    });
}

int EmulatedShtrihDriver::WriteTable() {
    return onCurrent("WriteTable", kSysAdminRule, [this](ShtrihDevice& device, QStringList&, int) {
        const ShtrihFieldDef* def =
            ShtrihTables::fieldDef(m_props.TableNumber, m_props.FieldNumber);
        if (!def)
            return code::kBadParameters;
        // The field's definition, not the host, picks the property read, so ValueOfFieldInteger is
        // ignored for a text field and ValueOfFieldString for a number.
        const QVariant value = def->text ? QVariant(m_props.ValueOfFieldString)
                                         : QVariant(m_props.ValueOfFieldInteger);
        return device.tables.write(m_props.TableNumber, m_props.RowNumber, m_props.FieldNumber,
                                   value);
    });
}

int EmulatedShtrihDriver::GetFontMetrics() {
    return onCurrent("GetFontMetrics", kStatusRule,
                     [this](ShtrihDevice& device, QStringList&, int) {
                         // Fonts 1 to 7 are accepted; outside that range nothing is filled.
                         if (m_props.FontType < 1 || m_props.FontType > kMaxFontType)
                             return code::kBadParameters;
                         // Font 2 is the double-width heading font.
                         const int factor = m_props.FontType == 2 ? 2 : 1;
                         m_props.PrintWidth = device.printWidth;
                         // A char width of 12 becomes 24 for font 2.
                         m_props.CharWidth = device.charWidth * factor;
                         return code::kOk;
                     });
}

int EmulatedShtrihDriver::ReadErrorDescription() {
    // Describes the last result and leaves it in ResultCode, so a second call describes the
    // same result again.
    m_props.ErrorCode = m_props.ResultCode;
    // Needs no connected device.
    m_props.ErrorDescription = resultText(m_props.ResultCode);
    return code::kOk;
}

} // namespace shtrih_emu

std::unique_ptr<ShtrihDriver> makeEmulatedShtrihDriver(const QString& registrarsDir,
                                                       QString* error) {
    return makeEmulatedShtrihBackend(registrarsDir, nullptr, error);
}

std::unique_ptr<ShtrihDriver> makeEmulatedShtrihBackend(const QString& registrarsDir,
                                                        ShtrihProperties* shared, QString* error) {
    // Preparing the folder comes first, so a folder that cannot be written yields nullptr and its
    // reason before any device is created.
    if (!shtrih_emu::ShtrihStore::prepare(registrarsDir, error))
        return nullptr;
    // A temporary store only ensures the default device; the driver opens its own store on the
    // same folder afterwards.
    shtrih_emu::ShtrihStore(registrarsDir).ensureDefault();
    return std::make_unique<shtrih_emu::EmulatedShtrihDriver>(registrarsDir, shared);
}
