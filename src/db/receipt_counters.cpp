/*
 * Keeps the receipt metrics as integer counters in "programState" rows whose names carry the
 * labels. Increments go through one reusable upsert, and reads go back by name prefix. count()
 * wraps all increments for one answer in a transaction, so an outcome and its timing land together
 * or not at all. read() parses the names back into the Counts maps and histogram.
 */
#include "db/receipt_counters.h"

#include "db/sql_util.h"
#include "db/transaction.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace receipt_counters {

namespace {

// The rows' names: "receipts.printed/<source>/<registrar>", "receipts.failed/…",
// "receipts.answer.le/<bucket>", "receipts.answer.count", "receipts.answer.sumMs".
const QString kPrefix = QStringLiteral("receipts.");
const QString kPrinted = QStringLiteral("receipts.printed/");
const QString kFailed = QStringLiteral("receipts.failed/");
const QString kBucket = QStringLiteral("receipts.answer.le/");
const QString kAnswerCount = QStringLiteral("receipts.answer.count");
const QString kAnswerSum = QStringLiteral("receipts.answer.sumMs");

// e.g. index 2 gives "receipts.answer.le/2", index 0 gives "receipts.answer.le/0.5".
QString bucketName(size_t index) {
    return kBucket + QString::number(kAnswerBuckets[index]);
}

// The increment is bound as text and the upsert casts both the stored value and the increment to
// INTEGER, so a first insert stores text and later conflicts store the numeric sum.
bool add(QSqlQuery& query, const QString& name, qint64 by) {
    query.bindValue(QStringLiteral(":name"), name);
    query.bindValue(QStringLiteral(":by"), QString::number(by));
    return sqlutil::exec(query, nullptr);
}

// "<source>/<registrar>" after a counter's prefix.
std::optional<std::pair<int, QString>> labelsOf(const QString& rest) {
    // e.g. "web/3" gives (3, "web"); "web", "web/3/x" or a non-numeric registrar gives nullopt,
    // and read() skips that row.
    const QStringList parts = rest.split(u'/');
    bool ok = false;
    const int registrar = parts.value(1).toInt(&ok);
    if (parts.size() != 2 || !ok) {
        return std::nullopt;
    }
    return std::pair{registrar, parts.front()};
}

} // namespace

QString sourceName(Source source) {
    switch (source) {
    case Source::File:
        return QStringLiteral("file");
    case Source::Web:
        return QStringLiteral("web");
    case Source::Mobile:
        return QStringLiteral("mobile");
    case Source::Cloud:
        return QStringLiteral("cloud");
    // Manual, and any value outside the listed cases, falls out of the switch to "manual".
    case Source::Manual:
        break;
    }
    return QStringLiteral("manual");
}

bool count(const QSqlDatabase& db, const Answer& answer, const QDateTime& now) {
    Transaction transaction(db);
    if (!transaction.isActive()) {
        return false;
    }
    QSqlQuery query(db);
    if (!sqlutil::prepare(query, QStringLiteral(R"(INSERT INTO "programState" ("name", "value")
                                                   VALUES (:name, :by)
                                                   ON CONFLICT ("name") DO UPDATE SET "value" =
                                                   CAST("value" AS INTEGER) +
                                                   CAST(excluded."value" AS INTEGER))"),
                          nullptr)) {
        return false;
    }
    const QString labels = sourceName(answer.source) + u'/' + QString::number(answer.registrar);
    if (!add(query, (answer.printed ? kPrinted : kFailed) + labels, 1)) {
        return false;
    }
    // Only printed receipts with a valid arrival no later than now are timed, so a negative time
    // is never added.
    if (answer.printed && answer.arrivedAt && answer.arrivedAt->isValid() &&
        *answer.arrivedAt <= now) {
        const qint64 ms = answer.arrivedAt->msecsTo(now);
        for (size_t i = 0; i < kAnswerBuckets.size(); ++i) {
            // Cumulative buckets: 1500 ms adds one to each bucket from 2 s up, seven in all. A
            // time past 900 s adds to none, but it still counts in the total and the sum.
            if (double(ms) <= kAnswerBuckets[i] * 1000 && !add(query, bucketName(i), 1)) {
                return false;
            }
        }
        if (!add(query, kAnswerCount, 1) || !add(query, kAnswerSum, ms)) {
            return false;
        }
    }
    // Nothing is committed unless every increment succeeded.
    return transaction.commit();
}

Counts read(const QSqlDatabase& db) {
    Counts counts;
    QSqlQuery query(db);
    // The prefix as a range, so the primary key finds the rows.
    if (!sqlutil::prepare(query, QStringLiteral(R"(SELECT "name", "value" FROM "programState"
                                                   WHERE "name" >= :from AND "name" < :to)"),
                          nullptr)) {
        return counts;
    }
    query.bindValue(QStringLiteral(":from"), kPrefix);
    // Under byte-order comparison '/' follows '.', so the half-open range from "receipts." to
    // "receipts/" holds exactly the names beginning with "receipts.".
    query.bindValue(QStringLiteral(":to"), QStringLiteral("receipts/"));
    if (!sqlutil::exec(query, nullptr)) {
        return counts;
    }
    while (query.next()) {
        const QString name = query.value(0).toString();
        // Values are read as text and converted, which covers both the text of a first insert and
        // the integer of later sums.
        const qint64 value = query.value(1).toString().toLongLong();
        if (name.startsWith(kPrinted) || name.startsWith(kFailed)) {
            const bool printed = name.startsWith(kPrinted);
            if (const auto labels = labelsOf(name.mid((printed ? kPrinted : kFailed).size()))) {
                (printed ? counts.printed : counts.failed)[*labels] = value;
            }
        } else if (name == kAnswerCount) {
            counts.answerCount = value;
        } else if (name == kAnswerSum) {
            counts.answerSumMs = value;
        } else {
            // Any other name is matched against each bucket name; unknown names under the prefix
            // are ignored.
            for (size_t i = 0; i < kAnswerBuckets.size(); ++i) {
                if (name == bucketName(i)) {
                    counts.answerBuckets[i] = value;
                }
            }
        }
    }
    return counts;
}

} // namespace receipt_counters
