#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <array>
#include <map>
#include <optional>
#include <utility>

// What the server counts about its receipts for the metrics (GET /metrics): receipts printed
// and receipts that failed, per registrar and per source, and how long receipts took from their
// arrival (a file written into the input folder, a request stored in the queue, an order seen
// in the cloud, the operator's print command) to their answer. Kept in the table
// "programState" so that the counts outlive a restart; they only ever grow.
//
// Works on the connection it is given (the work thread's); each count is one short transaction
// of its own, so a caller counts after its receipt's own transaction has ended.
namespace receipt_counters {

enum class Source { File, Web, Mobile, Cloud, Manual };
// "file", "web", "mobile", "cloud", "manual": the label the metrics show.
QString sourceName(Source source);

// The upper bounds of the answer-time histogram, in seconds (the last bucket, +Inf, is the
// count).
inline constexpr std::array<double, 9> kAnswerBuckets{0.5, 1, 2, 5, 10, 30, 60, 300, 900};

struct Answer {
    Source source = Source::File;
    int registrar = 0;
    bool printed = false;
    // When the receipt arrived; unset or later than now: no answer time is recorded.
    std::optional<QDateTime> arrivedAt;
};

// Counts one receipt answered at `now`: printed (with its answer time) or failed. False on a
// database error (the metrics then miss it; the receipt itself is not touched).
bool count(const QSqlDatabase& db, const Answer& answer, const QDateTime& now);

struct Counts {
    // (registrar, source name) -> count
    std::map<std::pair<int, QString>, qint64> printed;
    std::map<std::pair<int, QString>, qint64> failed;
    // The histogram: per bucket of kAnswerBuckets, the answers that took at most that long
    // (cumulative), then the count of all answers timed and the sum of their times.
    std::array<qint64, kAnswerBuckets.size()> answerBuckets{};
    qint64 answerCount = 0;
    qint64 answerSumMs = 0;
};

// Every count so far; empty counts when the table holds none or cannot be read.
Counts read(const QSqlDatabase& db);

} // namespace receipt_counters
