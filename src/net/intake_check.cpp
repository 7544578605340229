#include "net/intake_check.h"

#include "db/cached_query.h"
#include "net/queued_rows.h"

#include <QVariant>

namespace {

constexpr int kShtrih = 1;
constexpr int kAtol = 2;

// A Shtrih-M registrar registers no item without its payment method and payment object signs
// (tags 1214 and 1212): a goods record that stops before them could never print there.
QString shtrihRefusal(const QueuedReceipt& receipt) {
    const auto item = [&receipt](size_t i) { // written only for a refusal: every receipt passes
        return QStringLiteral("касса № %1 (Штрих-М) - Товар %2: нет ")
            .arg(receipt.head.NumPos)
            .arg(i + 1);
    };
    for (size_t i = 0; i < receipt.goods.size(); ++i) {
        const QueuedGoodsRow& g = receipt.goods[i];
        if (g.PriznakSposobaRacheta.value_or(0) == 0) {
            return item(i) + QStringLiteral("признака способа расчёта");
        }
        if (g.PriznakPredmetaRacheta.value_or(0) == 0) {
            return item(i) + QStringLiteral("признака предмета расчёта");
        }
    }
    return {};
}

} // namespace

std::optional<int> IntakeCheck::makeOf(int num, QString* error) {
    if (const auto known = m_makes.find(num); known != m_makes.end()) {
        return known->second;
    }
    sqlutil::CachedQuery q(m_db,
                           QStringLiteral(R"(SELECT "type_pos" FROM "POS" WHERE "num" = :num)"));
    if (!q.ok()) {
        *error = QStringLiteral("база данных: ") + q.error();
        return std::nullopt;
    }
    q->bindValue(QStringLiteral(":num"), num);
    if (!q->exec()) {
        *error = QStringLiteral("база данных: ") + q.error();
        return std::nullopt;
    }
    const std::optional<int> make =
        q->next() ? std::optional<int>(q->value(0).toInt()) : std::nullopt;
    q->finish();
    m_makes[num] = make;
    return make;
}

QString IntakeCheck::refusal(const QueuedReceipt& receipt) {
    const int num = receipt.head.NumPos;
    QString error;
    const std::optional<int> make = makeOf(num, &error);
    if (!error.isEmpty()) {
        return error;
    }
    if (!make) {
        return QStringLiteral("нет кассы № %1 в списке касс").arg(num);
    }
    if (*make == kShtrih) {
        return shtrihRefusal(receipt);
    }
    if (*make != kAtol) {
        return QStringLiteral("касса № %1 неизвестного производителя (%2)").arg(num).arg(*make);
    }
    // The cashier's password does not bear on what the registrar can take.
    if (!queuedAtolCheck(receipt, 0, &error)) {
        return QStringLiteral("касса № %1 (Атол) - ").arg(num) + error;
    }
    return {};
}
