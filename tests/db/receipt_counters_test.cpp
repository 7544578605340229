/*
 * Checks that count() tallies each answer by registrar number and source, split into printed and
 * failed, and that read() returns those tallies from the database even after the connection is
 * replaced. An optional arrival moment, taken against the given now, supplies an answer time.
 * Answer times feed a count, a sum and cumulative buckets.
 */
#include "db_test_util.h"

#include "db/receipt_counters.h"

namespace {

using namespace receipt_counters;

// A fixed now, so each arrival in the bucket test lies an exact number of milliseconds before it.
const QDateTime kNow(QDate(2024, 5, 17), QTime(12, 0));

class ReceiptCountersTest : public DbTest {};

TEST_F(ReceiptCountersTest, CountsPerRegistrarAndSourceAndOutliveTheConnection) {
    EXPECT_TRUE(read(conn()).printed.empty()) << "nothing counted yet";
    const struct {
        Source source;
        int registrar;
        bool printed;
    } answers[] = {
        {Source::File, 1, true},  {Source::File, 1, true},    {Source::File, 2, false},
        {Source::Web, 1, true},   {Source::Mobile, 1, false}, {Source::Mobile, 1, false},
        {Source::Cloud, 3, true}, {Source::Manual, 1, true},  {Source::File, 1, false},
    };
    for (const auto& a : answers) {
        // No arrival time, so these answers add to the tallies but never to answerCount.
        ASSERT_TRUE(count(conn(), {a.source, a.registrar, a.printed, std::nullopt}, kNow));
    }
    db.reset();
    db = openDb("again");
    const Counts counts = read(conn());
    using Labels = std::pair<int, QString>;
    // File answers of registrar 1 go two to printed and one to failed: the outcome keeps them
    // under separate keys.
    EXPECT_EQ(counts.printed,
              (std::map<Labels, qint64>{
                  {{1, "file"}, 2}, {{1, "web"}, 1}, {{3, "cloud"}, 1}, {{1, "manual"}, 1}}));
    EXPECT_EQ(counts.failed,
              (std::map<Labels, qint64>{{{2, "file"}, 1}, {{1, "mobile"}, 2}, {{1, "file"}, 1}}));
    EXPECT_EQ(counts.answerCount, 0) << "no arrival, no answer time";
    // Other state of the program shares the table and is not taken for a count.
    run(R"(INSERT INTO "programState" ("name", "value") VALUES ('supervisorPendingEntry', '5'))");
    EXPECT_EQ(read(conn()).printed.size(), 4u);
}

TEST_F(ReceiptCountersTest, AnswerTimesFallIntoTheirBuckets) {
    const struct {
        qint64 ms;
        bool printed;
    } answers[] = {{300, true},     {1000, true}, {1001, true}, {45000, true},
                   {2000000, true}, {500, false}, {-5000, true}};
    for (const auto& a : answers) {
        ASSERT_TRUE(count(conn(), {Source::Web, 1, a.printed, kNow.addMSecs(-a.ms)}, kNow));
    }
    const Counts counts = read(conn());
    // Failures and arrivals after now are not timed.
    EXPECT_EQ(counts.answerCount, 5);
    EXPECT_EQ(counts.answerSumMs, 300 + 1000 + 1001 + 45000 + 2000000);
    // le:                          0.5 1  2  5  10 30 60 300 900
    const std::array<qint64, 9> expected{1, 2, 3, 3, 3, 3, 4, 4, 4};
    EXPECT_EQ(counts.answerBuckets, expected);
}

} // namespace
