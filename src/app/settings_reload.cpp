#include "app/settings_reload.h"

#include "db/deployment_settings.h"
#include "fiscal/registrar_connection.h"

#include <utility>

namespace {

// The fields by which the server reaches a registrar.
bool sameConnection(const PosRecord& a, const PosRecord& b) {
    return a.type_pos == b.type_pos && a.type_connect == b.type_connect &&
           a.COM_port == b.COM_port && a.COM_BAUDRATE == b.COM_BAUDRATE &&
           a.IPADDRESS == b.IPADDRESS && a.IPPORT == b.IPPORT && a.password == b.password &&
           a.TimeOut == b.TimeOut;
}

bool serversChanged(const SettingsRecord& a, const SettingsRecord& b) {
    return a.webPort != b.webPort || a.webActiv != b.webActiv || a.webPosPort != b.webPosPort ||
           a.webPosActiv != b.webPosActiv;
}

// What the servers' access policies are made of, as stored (a secret enciphered: a new value
// reads differently even when it is set to the same text, and the servers restart for it).
QStringList accessSettings(ServerContext& ctx) {
    QStringList values;
    for (const DeploymentKey key :
         {DeploymentKey::HttpAllow, DeploymentKey::HttpToken, DeploymentKey::MobileToken}) {
        values << storedDeploymentValue(ctx.sql(), key).value_or(QString());
    }
    return values;
}

std::map<int, PosRecord> registrarsByNum(ServerContext& ctx) {
    std::map<int, PosRecord> byNum;
    for (const PosRecord& pos : loadAllPos(ctx.sql())) {
        byNum.emplace(pos.num, pos);
    }
    return byNum;
}

void restartServers(ServerContext& ctx, const TickSteps& steps, const SettingsRecord& settings) {
    if (!steps.stopServers && !steps.startWebServer && !steps.startMobileServer) {
        return;
    }
    ctx.logLine(QStringLiteral("Изменены настройки серверов. Перезапускаем серверы"));
    if (steps.stopServers) {
        steps.stopServers(ctx);
    }
    if (settings.webActiv && steps.startWebServer) {
        steps.startWebServer(ctx);
    }
    if (settings.webPosActiv && steps.startMobileServer) {
        steps.startMobileServer(ctx);
    }
}

} // namespace

void SettingsReload::capture(ServerContext& ctx) {
    if (!ctx.db) {
        return;
    }
    m_settings = ctx.settings();
    m_registrars = registrarsByNum(ctx);
    m_access = accessSettings(ctx);
    m_captured = true;
}

void SettingsReload::apply(ServerContext& ctx, const TickSteps& steps, StatusMonitor& monitor,
                           bool polling, const std::function<void(int seconds)>& setInterval) {
    if (!ctx.db || !m_captured) {
        return;
    }
    const SettingsRecord settings = ctx.settings();
    const std::map<int, PosRecord> registrars = registrarsByNum(ctx);
    const SettingsRecord before = std::exchange(m_settings, settings);
    std::map<int, PosRecord> known = std::exchange(m_registrars, registrars);
    const QStringList accessBefore = std::exchange(m_access, accessSettings(ctx));

    if (settings.Interval != before.Interval) {
        setInterval(settings.Interval);
    }
    if (serversChanged(settings, before) || m_access != accessBefore) {
        restartServers(ctx, steps, settings);
    }
    if ((settings.Num_dog_cloud != before.Num_dog_cloud ||
         settings.password_cloud != before.password_cloud) &&
        !settings.Num_dog_cloud.isEmpty() && steps.checkCloudAccount) {
        steps.checkCloudAccount(ctx);
    }

    // Asking and opening a registrar from this thread: the lanes rest meanwhile.
    std::unique_ptr<RegistrarLanes::Hold> hold;
    bool removed = false;
    for (const auto& [num, pos] : known) {
        if (!registrars.contains(num)) {
            ctx.logLine(QStringLiteral("Касса № %1 удалена из списка").arg(num));
            removed = true;
        }
    }
    for (const auto& [num, pos] : registrars) {
        const auto old = known.find(num);
        if (old != known.end() && sameConnection(old->second, pos)) {
            continue;
        }
        if (!hold) {
            hold = ctx.holdLanes();
        }
        ctx.logLine(old == known.end() ? QStringLiteral("Добавлена касса № %1").arg(num)
                                       : QStringLiteral("Изменены настройки кассы № %1").arg(num));
        // Asked first, quietly: a registrar that does not answer is not opened, so nothing
        // of another device's answers can reach its record.
        const std::map<int, RegistrarReading> answers =
            monitor.refreshRegistrars(ctx, polling, num);
        const auto answer = answers.find(num);
        if (answer != answers.end() && answer->second.reachable) {
            connectRegistrarsAtStartup(ctx, num);
            // Opening it may have opened its shift: the status shows it as it is now.
            monitor.refreshRegistrars(ctx, polling, num);
        } else if (answer != answers.end()) {
            ctx.logLine(QStringLiteral("Касса № %1. ").arg(num) + answer->second.error);
        }
        // Reading the parameters may have renamed it; that is not a change to act on.
        m_registrars = registrarsByNum(ctx);
    }
    if (removed) {
        if (!hold) {
            hold = ctx.holdLanes();
        }
        constexpr int kNobody = 0; // no registrar has number 0: only the removed are forgotten
        monitor.refreshRegistrars(ctx, polling, kNobody);
    }
}
