/*
 * Implements an AtolDriver that talks to no hardware: each device method becomes a function run on
 * the emulated registrar's stored state, under the device's lock, through withDevice. Settings are
 * staged by setSingleSetting and take effect in applySingleSettings. open reads the applied port,
 * address and IP port, and the address picks the device files. Values given to setParam feed only
 * the next device method, while results pile up in a separate map read by the getParam methods.
 * Every method ends in finish, which records the error code and text and returns 0 or -1. Faults
 * injected into the state can make a call fail, throw, or kill the process.
 */
#include "fiscal/emulator/atol_emulator.h"

#include "common/number_format.h"
#include "fiscal/driver_error.h"
#include "fiscal/emulator/atol_constants.h"
#include "fiscal/emulator/atol_device_ops.h"
#include "fiscal/emulator/atol_device_store.h"
#include "fiscal/emulator/atol_errors.h"
#include "fiscal/fiscal_tags.h"

#include <QDir>
#include <QHash>
#include <QThread>
#include <csignal>
#include <functional>
#include <optional>
#include <unistd.h>
#include <utility>

namespace {

using atol_ops::Params;
using Operation = std::function<int(AtolDeviceState&, atol_ops::Call&)>;

// The work of open and beep: the call still checks that the device exists, and still takes any
// injected faults for the method.
int noDeviceWork(AtolDeviceState&, atol_ops::Call&) {
    return atol_error::kOk;
}

// The settings keys the device knows, in the spelling constant() hands out.
QString canonicalSettingKey(const QString& key) {
    // A key that differs from a known one only in letter case or surrounding spaces is stored
    // under the known spelling, so lookups in m_settings find it. Unknown keys are kept, trimmed.
    for (const char16_t* known :
         {atol_const::kSettingPort, atol_const::kSettingIpAddress, atol_const::kSettingIpPort,
          atol_const::kSettingModel, atol_const::kSettingUserPassword}) {
        const QString name = QString::fromUtf16(known);
        if (key.trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return name;
        }
    }
    return key.trimmed();
}

// Holds only this driver object's view: settings, address, logged-in cashier and parameter maps.
// The device itself lives in the files, so two drivers opened on the same address share one
// device.
class EmulatedAtolDriver final : public AtolDriver {
public:
    explicit EmulatedAtolDriver(QString registrarsDir)
        : m_dir(std::move(registrarsDir)) {}

    QVariant constant(QStringView name) const override { return atol_const::constantByName(name); }

    int setSingleSetting(const QString& key, const QString& value) override {
        // Staged only; it has no effect until applySingleSettings. It always reports kOk.
        m_pendingSettings.insert(canonicalSettingKey(key), value);
        return finish(atol_error::kOk);
    }

    int applySingleSettings() override {
        // For the same key, the staged value replaces the applied one; keys that were not staged
        // keep their values.
        for (auto it = m_pendingSettings.cbegin(); it != m_pendingSettings.cend(); ++it) {
            m_settings.insert(it.key(), it.value());
        }
        m_pendingSettings.clear();
        return finish(atol_error::kOk);
    }

    int open() override;
    int close() override;
    bool isOpened() const override { return m_opened; }
    int beep() override { return deviceCall(u"beep", noDeviceWork); }

    void setParam(int param, const QVariant& value) override { m_inputs.insert(param, value); }
    // An output that was never written reads as 0, 0.0, false or an empty string.
    int getParamInt(int param) const override { return m_outputs.value(param).toInt(); }
    double getParamDouble(int param) const override { return m_outputs.value(param).toDouble(); }
    bool getParamBool(int param) const override { return m_outputs.value(param).toBool(); }
    QString getParamString(int param) const override { return m_outputs.value(param).toString(); }
    int queryData() override { return deviceCall(u"queryData", atol_ops::queryData); }
    int fnQueryData() override { return deviceCall(u"fnQueryData", atol_ops::fnQueryData); }

    int operatorLogin() override;
    int openShift() override {
        return deviceCall(u"openShift", atol_ops::openShift, Needs::Printer);
    }

    int openReceipt() override {
        return deviceCall(u"openReceipt", atol_ops::openReceipt, Needs::Printer);
    }
    int registration() override { return deviceCall(u"registration", atol_ops::registration); }
    int payment() override { return deviceCall(u"payment", atol_ops::payment); }
    int closeReceipt() override {
        return deviceCall(u"closeReceipt", atol_ops::closeReceipt, Needs::Printer);
    }
    int checkDocumentClosed() override {
        return deviceCall(u"checkDocumentClosed", atol_ops::checkDocumentClosed);
    }
    int continuePrint() override {
        return deviceCall(u"continuePrint", atol_ops::continuePrint, Needs::Printer);
    }
    int cancelReceipt() override { return deviceCall(u"cancelReceipt", atol_ops::cancelReceipt); }

    int report() override { return deviceCall(u"report", atol_ops::report, Needs::Printer); }

    int errorCode() const override { return m_errorCode; }
    QString errorDescription() const override { return m_errorDescription; }

private:
    // One method on the open device: takes the parameters set since the last method (a method
    // consumes them), runs `operation` on the device's state under its lock, and writes its
    // outputs into the output parameters, where they stay until a later method overwrites
    // them. Inputs and outputs are apart: what one method returned never becomes the input of
    // the next. Injected faults at the call act here. A method that needs the printer first
    // waits, without the device's lock, for a print in progress to end.
    enum class Needs { Nothing, Printer };
    int deviceCall(QStringView method, const Operation& operation, Needs needs = Needs::Nothing);
    // The effect of the first fault injected for `method` at `when`, used up.
    static std::optional<QString> takeFault(AtolDeviceState& state, QStringView method,
                                            const QString& when);
    int finish(int code, const QString& detail = {});
    QString userPassword() const;

    QString m_dir;
    QHash<QString, QString> m_pendingSettings;
    QHash<QString, QString> m_settings;
    bool m_opened = false;
    QString m_ip;
    int m_port = 0;
    // Set only by a successful operatorLogin; open and close reset it.
    atol_ops::Cashier m_cashier;
    Params m_inputs;
    Params m_outputs;
    int m_errorCode = atol_error::kOk;
    QString m_errorDescription = atol_error::text(atol_error::kOk);
};

const QString kBefore = QStringLiteral("before");
const QString kAfter = QStringLiteral("after");
const QString kRaise = QStringLiteral("raise");
const QString kFail = QStringLiteral("fail");
const QString kDie = QStringLiteral("die");

int EmulatedAtolDriver::finish(int code, const QString& detail) {
    m_errorCode = code;
    m_errorDescription = atol_error::text(code);
    if (!detail.isEmpty()) {
        m_errorDescription += u": "_qs + detail;
    }
    // Callers get 0 or -1; the actual code and text are read through errorCode and
    // errorDescription.
    return code == atol_error::kOk ? 0 : -1;
}

std::optional<QString> EmulatedAtolDriver::takeFault(AtolDeviceState& state, QStringView method,
                                                     const QString& when) {
    // The first fault in list order matches: same `when`, method name compared case-insensitively.
    // Removing it means two identical faults hit two successive calls.
    for (qsizetype i = 0; i < state.faults.size(); ++i) {
        const AtolDeviceState::Fault& f = state.faults[i];
        if (f.when == when && method.compare(f.method, Qt::CaseInsensitive) == 0) {
            const QString effect = f.effect;
            state.faults.removeAt(i);
            return effect;
        }
    }
    return std::nullopt;
}

QString EmulatedAtolDriver::userPassword() const {
    const QString password =
        m_settings.value(QString::fromUtf16(atol_const::kSettingUserPassword)).trimmed();
    // A blank or unset setting falls back to the default password.
    return password.isEmpty() ? QString::fromUtf16(atol_const::kDefaultUserPassword) : password;
}

int EmulatedAtolDriver::deviceCall(QStringView method, const Operation& operation, Needs needs) {
    // Inputs are used up even when the call is refused for a closed driver, so they never leak
    // into the next method.
    const Params in = std::exchange(m_inputs, {});
    if (!m_opened) {
        return finish(atol_error::kNotConnected);
    }
    int code = atol_error::kOk;
    QString effect; // of an injected fault at this call
    Params out;
    QString error;
    qint64 printing = 0; // what is left of a print in progress the method must wait for
    atol_emu::Access access = atol_emu::Access::Done;
    // While a print is running, the step returns early with the milliseconds left. The loop sleeps
    // outside the lock and tries again. For example, leftMs() of 800 gives an 800 ms sleep and a
    // fresh attempt, repeated until the printer is free or the access fails.
    do {
        if (printing > 0) {
            QThread::msleep(static_cast<unsigned long>(printing));
        }
        printing = 0;
        access = atol_emu::withDevice(
            m_dir, m_ip, m_port,
            [&](AtolDeviceState& state, QString& tape) {
                // A call that has to wait takes no fault and runs no operation on that attempt.
                if (needs == Needs::Printer && (printing = state.printTime.leftMs()) > 0) {
                    return; // a real device takes the command once it is done
                }
                // A "before" fault skips the operation entirely, so the device state is left
                // unchanged.
                if (const std::optional<QString> now = takeFault(state, method, kBefore)) {
                    effect = *now; // used up even when the process dies of it
                    return;
                }
                // deviceNow() is read once, so the whole operation sees a single device time.
                atol_ops::Call call{in, out, tape, m_cashier, state.deviceNow()};
                code = operation(state, call);
                // An "after" fault leaves the operation's changes in place and saved, even though
                // the caller then sees a failure, an exception or a dead process.
                if (const std::optional<QString> after = takeFault(state, method, kAfter)) {
                    effect = *after;
                }
            },
            &error);
    } while (access == atol_emu::Access::Done && printing > 0);
    // Without device access, the operation's outcome and any fault are disregarded.
    switch (access) {
    case atol_emu::Access::Done:
        break;
    case atol_emu::Access::NoDevice:
        return finish(atol_error::kNoConnection);
    case atol_emu::Access::Failed:
        return finish(atol_error::kStateFile, error);
    }
    // The kill comes after withDevice has returned, so the state without the used-up fault has
    // already been written.
    if (effect == kDie) {
        ::kill(::getpid(), SIGKILL);
    }
    if (effect == kRaise) {
        throw DriverError(u"Сбой драйвера ККТ АТОЛ при вызове %1"_qs.arg(method));
    }
    if (effect == kFail) {
        // A "fail" fault discards this call's outputs, leaving earlier outputs in place.
        return finish(atol_error::kNoConnection);
    }
    // Merged key by key: outputs this call did not write keep their earlier values.
    for (auto it = out.cbegin(); it != out.cend(); ++it) {
        m_outputs.insert(it.key(), it.value());
    }
    return finish(code);
}

int EmulatedAtolDriver::open() {
    m_inputs.clear();
    m_opened = false;
    m_cashier = {};
    const QString port = m_settings.value(QString::fromUtf16(atol_const::kSettingPort));
    // An empty port setting is accepted; any other value must parse to the TCP/IP port type.
    if (!port.isEmpty() && fmt::parseInt(port) != atol_const::kPortTcpIp) {
        return finish(atol_error::kBadSettings); // only network registrars are emulated
    }
    const QString ip =
        atol_emu::canonicalIp(m_settings.value(QString::fromUtf16(atol_const::kSettingIpAddress)));
    const QString ipPortText =
        m_settings.value(QString::fromUtf16(atol_const::kSettingIpPort)).trimmed();
    // A port left empty or 0 in the registrar record means the device's default one.
    std::optional<int> ipPort = ipPortText.isEmpty() ? 0 : fmt::parseInt(ipPortText);
    if (ipPort == 0) {
        ipPort = atol_const::kDefaultIpPort;
    }
    if (ip.isEmpty() || !ipPort || !atol_emu::validPort(*ipPort)) {
        return finish(atol_error::kBadSettings);
    }
    m_ip = ip;
    m_port = *ipPort;
    // Set before the call, because deviceCall refuses to run on a closed driver. The "open" call
    // then confirms that the device exists and takes any "open" faults.
    m_opened = true;
    int result = -1;
    try {
        result = deviceCall(u"open", noDeviceWork);
    } catch (...) {
        // A "raise" fault during open leaves the driver closed.
        m_opened = false;
        throw;
    }
    // A missing device or a "fail" fault leaves the driver closed.
    m_opened = result == 0;
    return result;
}

int EmulatedAtolDriver::close() {
    m_inputs.clear();
    // Closing a driver that is not open succeeds and does nothing.
    if (!m_opened) {
        return finish(atol_error::kOk);
    }
    std::optional<QString> effect;
    // Only "before" faults for close are taken. The access result is ignored, so close succeeds
    // even when the device files have gone.
    atol_emu::withDevice(
        m_dir, m_ip, m_port,
        [&](AtolDeviceState& state, QString&) { effect = takeFault(state, u"close", kBefore); },
        nullptr);
    // The driver is closed before the fault acts, so a "raise" still leaves it closed.
    m_opened = false;
    m_cashier = {};
    if (effect == kDie) {
        ::kill(::getpid(), SIGKILL);
    }
    if (effect == kRaise) {
        throw DriverError(u"Сбой драйвера ККТ АТОЛ при вызове close"_qs);
    }
    return finish(atol_error::kOk);
}

int EmulatedAtolDriver::operatorLogin() {
    return deviceCall(u"operatorLogin", [this](AtolDeviceState& state, atol_ops::Call& call) {
        // A refused login leaves no cashier registered.
        m_cashier = {};
        // The password from this driver's settings must equal the one stored on the device.
        if (userPassword() != state.userPassword) {
            return atol_error::kInvalidPassword;
        }
        const auto name = call.in.constFind(fiscal_tag::kCashierName);
        const bool named = name != call.in.constEnd();
        // A cashier name tag that is present but blank is refused; a missing tag falls back to the
        // default operator.
        if (named && name->toString().trimmed().isEmpty()) {
            return atol_error::kBadCashier;
        }
        // Without the tags the device registers its default operator.
        m_cashier.loggedIn = true;
        m_cashier.name = named ? name->toString() : kAtolDefaultOperator;
        m_cashier.inn = call.in.value(fiscal_tag::kCashierInn).toString();
        return atol_error::kOk;
    });
}

} // namespace

std::unique_ptr<AtolDriver> makeEmulatedAtolDriver(const QString& registrarsDir, QString* error) {
    // The folder is created when it is missing. If that fails, the caller gets a null driver and
    // the reason.
    if (!QDir().mkpath(registrarsDir)) {
        if (error) {
            *error = u"Не удаётся создать папку регистраторов "_qs + registrarsDir;
        }
        return nullptr;
    }
    return std::make_unique<EmulatedAtolDriver>(registrarsDir);
}
