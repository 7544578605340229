#include "net/intake_check.h"

#include "db/cached_query.h"
#include "net/queued_rows.h"

#include <QVariant>

namespace {

constexpr int kShtrih = 1;
constexpr int kAtol = 2;

} // namespace

QString intakeRefusal(const QSqlDatabase& db, const QueuedReceipt& receipt) {
    const int num = receipt.head.NumPos;
    sqlutil::CachedQuery q(db,
                           QStringLiteral(R"(SELECT "type_pos" FROM "POS" WHERE "num" = :num)"));
    if (!q.ok()) {
        return QStringLiteral("база данных: ") + q.error();
    }
    q->bindValue(QStringLiteral(":num"), num);
    if (!q->exec()) {
        return QStringLiteral("база данных: ") + q.error();
    }
    if (!q->next()) {
        return QStringLiteral("нет кассы № %1 в списке касс").arg(num);
    }
    const int make = q->value(0).toInt();
    q->finish();
    if (make == kShtrih) {
        return {};
    }
    if (make != kAtol) {
        return QStringLiteral("касса № %1 неизвестного производителя (%2)").arg(num).arg(make);
    }
    QString error;
    // The cashier's password does not bear on what the registrar can take.
    if (!queuedAtolCheck(receipt, 0, &error)) {
        return QStringLiteral("касса № %1 (Атол) - ").arg(num) + error;
    }
    return {};
}
