/*
 * Checks the cloud account from the settings record against the cloud's users table and records
 * the result in active_cloud. Both checkCloudAccount and testCloudConnection open the connection,
 * run the login query and then the active query. Start-up reports through the log and the status
 * line, while the settings window gets balloons. Only start-up switches active_cloud off for an
 * inactive account. A CloudError from any step ends in the no-cloud message.
 */
#include "cloud/cloud_account.h"

#include "cloud/cloud_statistics.h"
#include "common/clock.h"
#include "common/number_format.h"

namespace cloud {

bool accountExists(CloudConnection& conn, const QString& numDog, const QString& password) {
    // next() is true when the query returned at least one row.
    return conn
        .exec(QStringLiteral("SELECT 1 FROM users WHERE num_dog = ? AND password = ?"),
              {numDog, password})
        .next();
}

bool accountActive(CloudConnection& conn, const QString& numDog, const QString& password) {
    return conn
        .exec(QStringLiteral(
                  "SELECT 1 FROM users WHERE num_dog = ? AND password = ? AND active = true"),
              {numDog, password})
        .next();
}

void setActiveCloud(ServerContext& ctx, bool on) {
    saveActiveCloud(ctx.sql(), on);
}

} // namespace cloud

namespace {

const QString kPassed = QStringLiteral("Проверка связи с облаком пройдена успешно");
const QString kWrongLogin = QStringLiteral("Проверьте логин и пароль");
const QString kInactive = QStringLiteral("Ваша учётная запись для облака не активна");
const QString kNoCloud = QStringLiteral("Нет связи с облаком");

} // namespace

void checkCloudAccount(ServerContext& ctx, CloudConnection& conn) {
    const SettingsRecord settings = ctx.settings();
    try {
        conn.open(ctx.sql());
        // A wrong login returns before the timestamp and status are written, leaving the
        // connection open and active_cloud unchanged.
        if (!cloud::accountExists(conn, settings.Num_dog_cloud, settings.password_cloud)) {
            ctx.logLine(kWrongLogin);
            return;
        }
        const QDateTime now = nowLocal();
        ctx.logLine(fmt::formatDate(now.date()) + " - " + fmt::formatTime(now.time()));
        ctx.setStatus(kPassed);
        ctx.logLine(kPassed);
        if (cloud::accountActive(conn, settings.Num_dog_cloud, settings.password_cloud)) {
            cloud::setActiveCloud(ctx, true);
        } else {
            ctx.logLine(kInactive);
            conn.close();
            cloud::setActiveCloud(ctx, false);
        }
    } catch (const CloudError& e) {
        // Every CloudError lands here, whether from opening, from bad TLS settings or from a
        // query; active_cloud is left as it was.
        ctx.setStatus(kNoCloud);
        ctx.logLine(kNoCloud);
        ctx.logLine("Причина - " + e.message());
    }
}

std::vector<CloudBalloon> testCloudConnection(ServerContext& ctx, CloudConnection& conn) {
    const SettingsRecord settings = ctx.settings();
    std::vector<CloudBalloon> balloons;
    // Without an account number nothing is opened, and the caller shows no balloon.
    if (settings.Num_dog_cloud.isEmpty()) {
        return balloons;
    }
    try {
        conn.open(ctx.sql());
        writeConnectionTestStatistics(ctx, conn);
        if (!cloud::accountExists(conn, settings.Num_dog_cloud, settings.password_cloud)) {
            balloons.push_back({true, QStringLiteral("Ошибка"), kWrongLogin});
            // The statistics row has already been written by this point, even when the login is
            // wrong.
            conn.close();
            return balloons;
        }
        balloons.push_back({false, QStringLiteral("Успешно"), kPassed});
        if (cloud::accountActive(conn, settings.Num_dog_cloud, settings.password_cloud)) {
            cloud::setActiveCloud(ctx, true);
        } else {
            balloons.push_back({true, QStringLiteral("Ошибка"), kInactive});
            // Unlike start-up, an inactive account here closes the connection but leaves
            // active_cloud as it is.
            conn.close();
        }
    } catch (const CloudError& e) {
        balloons.push_back({true, QStringLiteral("Ошибка"), kNoCloud});
        ctx.logLine(kNoCloud + " - " + e.message());
    }
    return balloons;
}
