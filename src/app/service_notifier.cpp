/*
 * Speaks systemd's notify protocol for the server. The constructor decides from the environment
 * whether to send anything and how long the watchdog allows; attach gives the engine a heartbeat
 * at beatPeriodMs. Each beat bundles READY, WATCHDOG and a changed status line into one sd_notify
 * message. After stopping() sends STOPPING once, beats still feed the watchdog but no longer
 * replace the stopping status.
 */
#include "app/service_notifier.h"

#include "app/engine.h"

#include <algorithm>
#include <cstdint>
#include <systemd/sd-daemon.h>

namespace {

constexpr int kStatusPeriodMs = 60 * 1000;

} // namespace

ServiceNotifier::ServiceNotifier() {
    m_enabled =
        qEnvironmentVariableIsSet("NOTIFY_SOCKET") && !qEnvironmentVariableIsEmpty("NOTIFY_SOCKET");
    uint64_t usec = 0;
    if (m_enabled && sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
        // WATCHDOG_USEC in microseconds becomes milliseconds, clamped to at least 1 so a
        // sub-millisecond value still turns the watchdog on: 30000000 gives 30000.
        m_watchdogMs = int(std::max<uint64_t>(1, std::min<uint64_t>(usec / 1000, INT32_MAX)));
    }
}

int ServiceNotifier::beatPeriodMs() const {
    // Half the watchdog time lets a beat land before it runs out: 30000 ms beats every 15000 ms.
    return m_watchdogMs > 0 ? std::max(1, m_watchdogMs / 2) : kStatusPeriodMs;
}

void ServiceNotifier::attach(Engine& engine) {
    if (m_enabled) {
        engine.setHeartbeat(beatPeriodMs(), [this](const ServerStatus& status) { beat(status); });
    }
}

bool ServiceNotifier::send(const QString& text) {
    return sd_notify(0, text.toUtf8().constData()) > 0;
}

void ServiceNotifier::beat(const ServerStatus& status) {
    QStringList lines;
    // exchange makes only the first beat carry READY=1.
    if (!m_ready.exchange(true)) {
        lines << QStringLiteral("READY=1");
    }
    if (watchdog()) {
        lines << QStringLiteral("WATCHDOG=1");
    }
    if (!m_stopping) {
        const QString line = statusLine(status);
        std::lock_guard lock(m_mutex);
        if (line != m_lastStatus) {
            m_lastStatus = line;
            lines << QStringLiteral("STATUS=") + line;
        }
    }
    if (!lines.isEmpty()) {
        send(lines.join(u'\n'));
    }
}

void ServiceNotifier::stopping() {
    if (m_enabled && !m_stopping.exchange(true)) {
        send(QStringLiteral("STOPPING=1\nSTATUS=Остановка сервера"));
    }
}

QString ServiceNotifier::statusLine(const ServerStatus& status) {
    int up = 0;
    for (const RegistrarStatus& r : status.registrars) {
        // Only a registrar that was asked and answered reachable counts as connected.
        up += r.reading && r.reading->reachable ? 1 : 0;
    }
    const FilesWaiting& f = status.filesWaiting;
    return (status.polling ? QStringLiteral("Опрос включён") : QStringLiteral("Опрос остановлен")) +
           QStringLiteral(". Файлов во входной папке - %1, чеков в очереди - %2, касс на связи - "
                          "%3 из %4")
               .arg(f.receipts + f.reports + f.corrections + f.orders)
               .arg(status.queueDepth)
               .arg(up)
               .arg(status.registrars.size());
}
