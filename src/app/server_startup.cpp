/*
 * Runs the server's start-up sequence on the work thread and supplies the polling period and the
 * reachability probe it uses. runServerStartup opens the database, then reviews secrets, creates
 * drivers, registers journal kinds, logs the settings, settles the print journal, connects
 * registrars, starts the enabled servers and probes the statistics server. The optional TickSteps
 * callbacks are called through runStep, so a step left unset is skipped. Only a database that
 * fails to open ends start-up early.
 */
#include "app/server_startup.h"

#include "app/security_review.h"
#include "common/clock.h"
#include "common/icmp_echo.h"
#include "common/number_format.h"
#include "db/deployment_settings.h"
#include "db/pos_record.h"
#include "db/pos_rules.h"
#include "fiscal/clock_sync.h"
#include "fiscal/driver_factory.h"
#include "fiscal/registrar_connection.h"

#include <QDir>
#include <limits>

namespace {

QString stamp() {
    const QDateTime now = nowLocal();
    return fmt::formatDate(now.date()) + " - " + fmt::formatTime(now.time());
}

void runStep(ServerContext& ctx, const std::function<void(ServerContext&)>& step) {
    if (step) {
        step(ctx);
    }
}

// Both driver objects are stored in the context whatever the outcome; a null one is only logged,
// and start-up goes on without it.
void createDrivers(ServerContext& ctx) {
    const QString registrarsDir = QDir(ctx.dataDir).filePath("registrars");
    QString error;
    ctx.shtrih = createShtrihDriver(ctx, &error);
    ctx.logLine(ctx.shtrih ? "Подключен драйвер Штрих-М"
                           : "Ошибка. Не зарегистрирован драйвер Штрих-М");
    ctx.atol = createAtolDriver(registrarsDir, &error);
    ctx.logLine(ctx.atol ? "Подключен драйвер Атол 10.х"
                         : "Ошибка. Не зарегистрирован драйвер Атол 10.х");
}

} // namespace

int pollingIntervalMs(int intervalSeconds) {
    // The upper bound is INT_MAX / 1000 = 2147483 seconds: 2147483 gives 2147483000 ms, which
    // fits, while 2147484 would overflow, so it returns -1.
    if (intervalSeconds < 0 || intervalSeconds > std::numeric_limits<int>::max() / 1000) {
        return -1;
    }
    return intervalSeconds * 1000;
}

bool probeStatisticsServer(ServerContext& ctx, const TickSteps& steps) {
    if (steps.probe) {
        return steps.probe(ctx);
    }
    const QString host = deploymentValue(ctx.sql(), DeploymentKey::CloudHost).trimmed();
    if (host.isEmpty()) {
        return false;
    }
    bool resolved = true;
    const bool reached = icmpEchoTtl(host, 100, &resolved) != 0;
    // A name that does not resolve is a setting to mend: said once, and again should it
    // resolve and then fail once more.
    if (!resolved && ctx.unresolvedStatisticsHost != host) {
        ctx.logLine("Не удалось определить адрес сервера статистики - " + host);
    }
    ctx.unresolvedStatisticsHost = resolved ? QString() : host;
    return reached;
}

StartupResult runServerStartup(ServerContext& ctx, const TickSteps& steps) {
    StartupResult result;
    QString error;
    ctx.logLine("Папка данных - " + QDir::toNativeSeparators(ctx.dataDir));
    ctx.db = Database::open(QDir(ctx.dataDir).filePath("db.sqlite"), ctx.dataDir, "work", &error);
    // On failure the default result (intervalMs -1, pollingOn false) is returned, and no later
    // step runs, the drivers and servers included.
    if (!ctx.db) {
        ctx.logLine("Ошибка. Не удалось открыть базу данных - " + error);
        return result;
    }
    // Runs as soon as the database is open, because the review reads the stored secrets and the
    // cloud settings through ctx.sql().
    logSecurityReview(ctx);

    createDrivers(ctx);
    // Comes after the drivers exist and before the print journal is resolved below.
    runStep(ctx, steps.registerJournalKinds);
    ctx.programVersion = QStringLiteral(TAMBLO_VERSION);
    ctx.logLine("Версия программы - " + ctx.programVersion);
    ctx.logLine("Начало работы - " + stamp());

    const SettingsRecord settings = ctx.settings();
    result.intervalMs = pollingIntervalMs(settings.Interval);
    if (result.intervalMs < 0) {
        // Such a period cannot be set; the server comes up without polling instead of failing.
        ctx.logLine("Ошибка. Недопустимый интервал опроса файлов - " +
                    QString::number(settings.Interval) + "с. Опрос файлов не запущен.");
    } else {
        result.pollingOn = true;
        ctx.logLine("Установлен интервал опроса файлов - " + QString::number(settings.Interval) +
                    "с.");
    }

    ctx.logLine("Количество зарегистрированных в системе логических устройств - " +
                QString::number(countPos(ctx.sql())) + "шт.");

    try {
        // Before anything else reaches a registrar: a document left open by the last run is
        // settled by the fiscal storage, and a registrar is reached for questions only.
        ctx.printJournal.resolveAll(ctx);
    } catch (const std::exception& e) {
        ctx.logLine("Ошибка - " + QString::fromStdString(e.what()));
    }

    // Connecting, the shared-device warnings and clock sync share one try block: an exception
    // while connecting skips the warnings and the sync, but not the servers started after it.
    try {
        connectRegistrarsAtStartup(ctx);
        for (const QString& warning : sharedDeviceWarnings(loadAllPos(ctx.sql()))) {
            ctx.logLine("Внимание! " + warning);
        }
        if (settings.SyncDateTime) {
            ctx.logLine("Синхронизация даты и времени...");
            synchronizeClocks(ctx);
        }
    } catch (const std::exception& e) {
        ctx.logLine("Ошибка - " + QString::fromStdString(e.what()));
    }

    // The web and mobile servers start even when the registrar steps above threw.
    if (settings.webActiv) {
        ctx.setStatus("Попытка инициализации web сервера");
        runStep(ctx, steps.startWebServer);
    }
    if (settings.webPosActiv) {
        ctx.setStatus("Попытка инициализации сервера мобильных касс");
        runStep(ctx, steps.startMobileServer);
    }

    ctx.setStatus("Проверка связи с сервером");
    ctx.logLine("Проверка связи с сервером");
    bool reachable = false;
    // Any exception from the probe, a custom probe included, is treated the same as no reply.
    try {
        reachable = probeStatisticsServer(ctx, steps);
    } catch (const std::exception&) {
        reachable = false;
    }
    if (reachable) {
        runStep(ctx, steps.writeStartupStatistics);
        ctx.logLine("Связь с сервером статистики успешна");
        ctx.setStatus("Связь с сервером статистики успешна");
        // The account is checked only when Num_dog_cloud is non-empty; it is read from freshly
        // loaded settings, not from the copy taken above.
        if (!ctx.settings().Num_dog_cloud.isEmpty()) {
            runStep(ctx, steps.checkCloudAccount);
        }
    } else {
        ctx.logLine("Нет связи с сервером статистики");
        // With no reply, the cloud connection is closed and the active-cloud flag is stored as
        // false, and the statistics and account steps are skipped for this start.
        runStep(ctx, steps.closeCloud);
        saveActiveCloud(ctx.sql(), false);
    }
    return result;
}
