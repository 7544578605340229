/*
 * Creates and fills rows of the cloud table db_support through a CloudConnection that each
 * function first opens on the context's database. openSupportRequest must run first: it inserts
 * the row with its number, date and time. sendSupportRequest then only updates that row, which it
 * finds by id_sprint.
 */
#include "cloud/support_requests.h"

#include "common/clock.h"

namespace {

const QString kDuplicateKey = QStringLiteral("23505");
constexpr int kNumberAttempts = 10;

} // namespace

SupportRequest openSupportRequest(ServerContext& ctx, CloudConnection& conn) {
    conn.open(ctx.sql());
    const QDateTime now = nowLocal();
    SupportRequest request;
    request.date = now.date();
    // Rebuilt from hour, minute and second, so milliseconds are dropped: 10:15:42.731 is stored as
    // 10:15:42.
    request.time = QTime(now.time().hour(), now.time().minute(), now.time().second());
    for (int attempt = 1;; ++attempt) {
        try {
            // The number is MAX(id_sprint)+1, computed inside the same INSERT, and COALESCE makes
            // it 1 for an empty table. Two desks inserting at once can compute the same number,
            // and the second one then gets the duplicate-key error.
            QSqlQuery q = conn.exec(
                QStringLiteral("INSERT INTO db_support (id_sprint, date, time) "
                               "SELECT COALESCE(MAX(id_sprint), 0) + 1, ?, ? FROM db_support "
                               "RETURNING id_sprint"),
                {request.date, request.time});
            if (!q.next()) {
                throw CloudError(QStringLiteral("Облако не выдало номер заявки"));
            }
            request.id_sprint = q.value(0).toInt();
            return request;
        } catch (const CloudError&) {
            // Only the code kDuplicateKey is retried. Any other error, or a duplicate on the tenth
            // attempt, is rethrown, so the loop ends only by return or throw.
            if (conn.lastErrorCode() != kDuplicateKey || attempt == kNumberAttempts) {
                throw;
            }
        }
    }
}

void sendSupportRequest(ServerContext& ctx, CloudConnection& conn, const SupportRequest& request) {
    conn.open(ctx.sql());
    QSqlQuery q = conn.exec(QStringLiteral("UPDATE db_support SET name_client = ?, num_tel = ?, "
                                           "email = ?, inn = ?, message = ? WHERE id_sprint = ?"),
                            {request.name_client, request.num_tel, request.email, request.inn,
                             request.message, request.id_sprint});
    // Zero rows means no row has that number; without this error the typed values would be
    // silently lost.
    if (q.numRowsAffected() != 1) {
        throw CloudError(QStringLiteral("Заявка № %1 не найдена").arg(request.id_sprint));
    }
}
