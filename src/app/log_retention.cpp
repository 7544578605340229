/*
 * Removes the dated daily log files that fall outside the LOG_DAYS window, at most once per local
 * day. runIfDue() checks the day and an open database, then reads and checks the setting. It
 * passes the cutoff date to removeLogsBefore(), which matches file names against the daily pattern
 * and deletes the older ones, returning failures for runIfDue() to log.
 */
#include "app/log_retention.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "db/deployment_settings.h"
#include "fiscal/server_context.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

QStringList removeLogsBefore(const QString& logsDir, const QDate& before, QStringList* failed) {
    static const QRegularExpression kDaily(QStringLiteral(
        R"(^(?:monitor|trace(?:-[A-Za-z0-9_.]+)?|shtrih-\d+)-(\d{4}-\d{2}-\d{2})\.log$)"));
    QStringList removed;
    const QDir dir(logsDir);
    // Links are listed too, and removed as links: nothing outside the folder is touched.
    for (const QString& name : dir.entryList(QDir::Files | QDir::System | QDir::Hidden)) {
        const QRegularExpressionMatch match = kDaily.match(name);
        if (!match.hasMatch()) {
            continue;
        }
        const QDate day = QDate::fromString(match.captured(1), Qt::ISODate);
        // A name that matches the pattern but holds no real date fails isValid() and is kept; a
        // file dated on the cutoff day itself also stays.
        if (!day.isValid() || day >= before) {
            continue;
        }
        if (QFile::remove(dir.filePath(name))) {
            removed << name;
        } else if (failed) {
            *failed << name;
        }
    }
    return removed;
}

QStringList LogRetention::runIfDue(ServerContext& ctx) {
    const QDate today = nowLocal().date();
    // With no database open, m_doneOn is left unchanged, so a later run the same day tries again.
    if (m_doneOn == today || !ctx.db) {
        return {};
    }
    // The day is marked done before the setting is read, so a bad LOG_DAYS is logged once a day
    // rather than at every hourly run.
    m_doneOn = today;
    const QString setting = deploymentValue(ctx.sql(), DeploymentKey::LogDays).trimmed();
    const std::optional<int> days = fmt::parseInt(setting);
    if (!days || *days < 0) {
        ctx.logLine("Ошибка в настройке LOG_DAYS - не число дней: " + setting +
                    ". Файлы журнала не удаляются.");
        return {};
    }
    if (*days == 0) {
        return {};
    }
    QStringList failed;
    // The cutoff is today minus days: with 90, a file named for 91 days ago is removed, and one
    // named for exactly 90 days ago stays.
    const QStringList removed = removeLogsBefore(QDir(ctx.dataDir).filePath(QStringLiteral("logs")),
                                                 today.addDays(-*days), &failed);
    if (!removed.isEmpty()) {
        ctx.logLine(QStringLiteral("Удалены файлы журнала старше %1 дн. - %2 шт.")
                        .arg(*days)
                        .arg(removed.size()));
    }
    for (const QString& name : failed) {
        ctx.logLine("Не удалось удалить старый файл журнала - " + name);
    }
    return removed;
}
