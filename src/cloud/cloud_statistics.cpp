/*
 * Writes rows to the cloud's run_users table. At start-up it writes one row per registrar inside a
 * transaction, on a connection this file opens and then closes. For a connection test it writes
 * one row on a connection the caller already holds open.
 */
#include "cloud/cloud_statistics.h"

#include "common/clock.h"
#include "db/pos_record.h"

namespace {

// Lengths of the columns naim_ur and info.
constexpr int kNameLength = 100;
constexpr int kInfoLength = 100;

// Name and info are cut to the column lengths, so an over-long text is shortened rather than
// refused. The time drops its milliseconds.
void insertRow(CloudConnection& conn, const PosRecord& pos, const QString& info) {
    const QDateTime now = nowLocal();
    conn.exec(QStringLiteral(
                  "INSERT INTO run_users (naim_ur, inn, date, time, info) VALUES (?, ?, ?, ?, ?)"),
              {pos.Naim_Org.left(kNameLength), QVariant::fromValue<qlonglong>(pos.INN), now.date(),
               QTime(now.time().hour(), now.time().minute(), now.time().second()),
               info.left(kInfoLength)});
}

} // namespace

void writeStartupStatistics(ServerContext& ctx, CloudConnection& conn) {
    try {
        conn.open(ctx.sql());
        const std::vector<PosRecord> registrars = loadAllPos(ctx.sql());
        conn.transaction([&] {
            for (const PosRecord& pos : registrars) {
                insertRow(conn, pos, QStringLiteral("Запущен сервер чеков"));
            }
        });
    } catch (const CloudError& e) {
        ctx.logLine("Не удалось записать статистику запуска в облако - " + e.message());
    }
    // The connection is closed on success and on failure alike, so start-up leaves no connection
    // open.
    conn.close();
}

void writeConnectionTestStatistics(ServerContext& ctx, CloudConnection& conn) {
    const std::vector<PosRecord> registrars = loadAllPos(ctx.sql());
    if (!registrars.empty()) {
        insertRow(conn, registrars.front(), QStringLiteral("Проверка связи с облаком"));
    }
}
