#include "fiscal/emulator/atol_emulator.h"

#include "common/number_format.h"
#include "fiscal/driver_error.h"
#include "fiscal/emulator/atol_constants.h"
#include "fiscal/emulator/atol_device_ops.h"
#include "fiscal/emulator/atol_device_store.h"
#include "fiscal/emulator/atol_errors.h"

#include <QDir>
#include <QHash>
#include <functional>
#include <utility>

namespace {

using atol_ops::Params;
using Operation = std::function<int(AtolDeviceState&, atol_ops::Call&)>;

int noDeviceWork(AtolDeviceState&, atol_ops::Call&) {
    return atol_error::kOk;
}

// The settings keys the device knows, in the spelling constant() hands out.
QString canonicalSettingKey(const QString& key) {
    for (const char16_t* known : {atol_const::kSettingPort, atol_const::kSettingIpAddress,
                                  atol_const::kSettingIpPort, atol_const::kSettingModel}) {
        const QString name = QString::fromUtf16(known);
        if (key.trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            return name;
        }
    }
    return key.trimmed();
}

class EmulatedAtolDriver final : public AtolDriver {
public:
    explicit EmulatedAtolDriver(QString registrarsDir)
        : m_dir(std::move(registrarsDir)) {}

    QVariant constant(QStringView name) const override { return atol_const::constantByName(name); }

    int setSingleSetting(const QString& key, const QString& value) override {
        m_pendingSettings.insert(canonicalSettingKey(key), value);
        return finish(atol_error::kOk);
    }

    int applySingleSettings() override {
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

    void setParam(int param, const QVariant& value) override { m_params.insert(param, value); }
    int getParamInt(int param) const override { return m_params.value(param).toInt(); }
    double getParamDouble(int param) const override { return m_params.value(param).toDouble(); }
    bool getParamBool(int param) const override { return m_params.value(param).toBool(); }
    QString getParamString(int param) const override { return m_params.value(param).toString(); }
    int queryData() override { return deviceCall(u"queryData", atol_ops::queryData); }

    int operatorLogin() override;
    int openShift() override { return deviceCall(u"openShift", atol_ops::openShift); }

    int openReceipt() override { return deviceCall(u"openReceipt", atol_ops::openReceipt); }
    int registration() override { return deviceCall(u"registration", atol_ops::registration); }
    int payment() override { return deviceCall(u"payment", atol_ops::payment); }
    int closeReceipt() override { return deviceCall(u"closeReceipt", atol_ops::closeReceipt); }
    int checkDocumentClosed() override {
        return deviceCall(u"checkDocumentClosed", atol_ops::checkDocumentClosed);
    }
    int continuePrint() override { return deviceCall(u"continuePrint", atol_ops::continuePrint); }
    int cancelReceipt() override { return deviceCall(u"cancelReceipt", atol_ops::cancelReceipt); }

    int report() override { return deviceCall(u"report", atol_ops::report); }

    int errorCode() const override { return m_errorCode; }
    QString errorDescription() const override { return m_errorDescription; }

private:
    // One method on the open device: takes the parameters set since the last method (a method
    // consumes them), runs `operation` on the device's state under its lock, and leaves the
    // outputs as the parameters to read.
    int deviceCall(QStringView method, const Operation& operation);
    // Runs an injected "raise" fault for `method` when one is queued on the device.
    static bool takeRaise(AtolDeviceState& state, QStringView method);
    int finish(int code, const QString& detail = {});

    QString m_dir;
    QHash<QString, QString> m_pendingSettings;
    QHash<QString, QString> m_settings;
    bool m_opened = false;
    QString m_ip;
    int m_port = 0;
    atol_ops::Cashier m_cashier;
    Params m_params;
    int m_errorCode = atol_error::kOk;
    QString m_errorDescription = atol_error::text(atol_error::kOk);
};

int EmulatedAtolDriver::finish(int code, const QString& detail) {
    m_errorCode = code;
    m_errorDescription = atol_error::text(code);
    if (!detail.isEmpty()) {
        m_errorDescription += u": "_qs + detail;
    }
    return code == atol_error::kOk ? 0 : -1;
}

bool EmulatedAtolDriver::takeRaise(AtolDeviceState& state, QStringView method) {
    for (qsizetype i = 0; i < state.raise.size(); ++i) {
        if (method.compare(state.raise[i], Qt::CaseInsensitive) == 0) {
            state.raise.removeAt(i);
            return true;
        }
    }
    return false;
}

int EmulatedAtolDriver::deviceCall(QStringView method, const Operation& operation) {
    const Params in = std::exchange(m_params, {});
    if (!m_opened) {
        return finish(atol_error::kNotConnected);
    }
    int code = atol_error::kOk;
    bool raise = false;
    QString error;
    const atol_emu::Access access = atol_emu::withDevice(
        m_dir, m_ip, m_port,
        [&](AtolDeviceState& state, QString& tape) {
            if (takeRaise(state, method)) {
                raise = true;
                return;
            }
            atol_ops::Call call{in, m_params, tape, m_cashier, state.deviceNow()};
            code = operation(state, call);
        },
        &error);
    if (raise && access == atol_emu::Access::Done) {
        throw DriverError(u"Сбой драйвера ККТ АТОЛ при вызове %1"_qs.arg(method));
    }
    switch (access) {
    case atol_emu::Access::Done:
        return finish(code);
    case atol_emu::Access::NoDevice:
        return finish(atol_error::kNoConnection);
    case atol_emu::Access::Failed:
        break;
    }
    return finish(atol_error::kStateFile, error);
}

int EmulatedAtolDriver::open() {
    m_params.clear();
    m_opened = false;
    m_cashier = {};
    const QString port = m_settings.value(QString::fromUtf16(atol_const::kSettingPort));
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
    m_opened = true;
    int result = -1;
    try {
        result = deviceCall(u"open", noDeviceWork);
    } catch (...) {
        m_opened = false;
        throw;
    }
    m_opened = result == 0;
    return result;
}

int EmulatedAtolDriver::close() {
    m_params.clear();
    if (!m_opened) {
        return finish(atol_error::kOk);
    }
    bool raise = false;
    atol_emu::withDevice(
        m_dir, m_ip, m_port,
        [&](AtolDeviceState& state, QString&) { raise = takeRaise(state, u"close"); }, nullptr);
    m_opened = false;
    m_cashier = {};
    if (raise) {
        throw DriverError(u"Сбой драйвера ККТ АТОЛ при вызове close"_qs);
    }
    return finish(atol_error::kOk);
}

int EmulatedAtolDriver::operatorLogin() {
    return deviceCall(u"operatorLogin", [this](AtolDeviceState&, atol_ops::Call& call) {
        // Without the tags the device registers its default operator.
        m_cashier.loggedIn = true;
        m_cashier.name = call.in.value(atol_const::kTagCashierName).toString();
        m_cashier.inn = call.in.value(atol_const::kTagCashierInn).toString();
        return atol_error::kOk;
    });
}

} // namespace

std::unique_ptr<AtolDriver> makeEmulatedAtolDriver(const QString& registrarsDir, QString* error) {
    if (!QDir().mkpath(registrarsDir)) {
        if (error) {
            *error = u"Не удаётся создать папку регистраторов "_qs + registrarsDir;
        }
        return nullptr;
    }
    return std::make_unique<EmulatedAtolDriver>(registrarsDir);
}
