/*
 * Checks that metricsText renders a ServerStatus and receipt counters as Prometheus text lines.
 * shopStatus builds four registrars in different states. The test asserts that each known fact has
 * its exact sample line, and that facts a registrar never reported produce no line at all.
 */
#include "app/metrics_text.h"

#include <gtest/gtest.h>

namespace {

using Paper = RegistrarReading::Paper;

// A fixed time keeps days left and shift age exact.
const QDateTime kNow(QDate(2024, 5, 17), QTime(12, 0));

// Registrar 1 answered with an open shift and no paper, 2 did not answer, 3 was never asked,
// 4 answered with its shift closed.
ServerStatus shopStatus() {
    ServerStatus s;
    s.collectedAt = kNow;
    s.queueDepth = 2;
    // Order matches the expected kinds: receipt 3, report 1, correction 0, order 4.
    s.filesWaiting = {3, 1, 0, 4};
    RegistrarStatus open;
    open.num = 1;
    open.fnExpiry = kNow.date().addDays(20);
    // Checked a minute before collectedAt: the 3600 s age read then shows as 3660, since the age
    // is carried forward to collectedAt.
    open.checkedAt = kNow.addSecs(-60);
    RegistrarReading reading;
    reading.reachable = true;
    reading.shiftOpen = true;
    reading.shiftAgeSecs = 3600;
    reading.paper = Paper::Out;
    open.reading = reading;
    RegistrarStatus silent;
    silent.num = 2;
    // An empty reading: registrar 2 counts as down, with no shift age, paper or days-left line.
    silent.reading = RegistrarReading{};
    RegistrarStatus unasked;
    unasked.num = 3;
    RegistrarStatus closed;
    closed.num = 4;
    // The same reading is reused, so registrar 4 is reachable with its shift closed; its shift age
    // shows as 0 and paper_out as 0.
    reading.shiftOpen = false;
    reading.shiftAgeSecs.reset();
    reading.paper = Paper::Present;
    closed.reading = reading;
    s.registrars = {open, silent, unasked, closed};
    UndecidedDocument u;
    u.registrar = 2;
    // Two undecided documents of registrar 2 give a count of 2. Registrars with none still get 0,
    // including 3, which was never asked.
    s.undecided = {u, u};
    return s;
}

TEST(MetricsText, KnownFactsAreShownAndUnknownOnesLeftOut) {
    receipt_counters::Counts counts;
    counts.printed[{1, "file"}] = 7;
    counts.failed[{2, "web"}] = 1;
    // Buckets are cumulative per boundary: 0 at le 0.5, 1 at le 1, and 2 from there on. +Inf
    // equals answerCount 2, and 2500 ms shows as 2.500 seconds.
    counts.answerBuckets = {0, 1, 2, 2, 2, 2, 2, 2, 2};
    counts.answerCount = 2;
    counts.answerSumMs = 2500;
    const QString text = QString::fromUtf8(metricsText(shopStatus(), counts));
    const QStringList present = {
        R"(tamblo_receipts_printed_total{registrar="1",source="file"} 7)",
        R"(tamblo_receipt_failures_total{registrar="2",source="web"} 1)",
        "tamblo_queue_depth 2",
        R"(tamblo_files_waiting{kind="receipt"} 3)",
        R"(tamblo_files_waiting{kind="report"} 1)",
        R"(tamblo_files_waiting{kind="correction"} 0)",
        R"(tamblo_files_waiting{kind="order"} 4)",
        R"(tamblo_registrar_up{registrar="1"} 1)",
        R"(tamblo_registrar_up{registrar="2"} 0)",
        R"(tamblo_registrar_up{registrar="4"} 1)",
        R"(tamblo_shift_age_seconds{registrar="1"} 3660)",
        R"(tamblo_shift_age_seconds{registrar="4"} 0)",
        R"(tamblo_fiscal_storage_days_left{registrar="1"} 20)",
        R"(tamblo_paper_out{registrar="1"} 1)",
        R"(tamblo_paper_out{registrar="4"} 0)",
        R"(tamblo_journal_undecided{registrar="1"} 0)",
        R"(tamblo_journal_undecided{registrar="2"} 2)",
        R"(tamblo_journal_undecided{registrar="3"} 0)",
        R"(tamblo_print_seconds_bucket{le="0.5"} 0)",
        R"(tamblo_print_seconds_bucket{le="1"} 1)",
        R"(tamblo_print_seconds_bucket{le="900"} 2)",
        R"(tamblo_print_seconds_bucket{le="+Inf"} 2)",
        "tamblo_print_seconds_sum 2.500",
        "tamblo_print_seconds_count 2",
        "# TYPE tamblo_receipts_printed_total counter",
        "# TYPE tamblo_print_seconds histogram",
    };
    const QStringList lines = text.split(u'\n');
    for (const QString& line : present) {
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << text.toStdString();
    }
    const QStringList absent = {
        R"(tamblo_registrar_up{registrar="3"})",
        R"(tamblo_shift_age_seconds{registrar="2"})",
        R"(tamblo_shift_age_seconds{registrar="3"})",
        R"(tamblo_paper_out{registrar="2"})",
        R"(tamblo_fiscal_storage_days_left{registrar="2"})",
    };
    for (const QString& name : absent) {
        // The trailing space keeps the check to a sample of exactly that series, not a longer
        // label set starting the same way.
        EXPECT_FALSE(text.contains(name + ' ')) << name.toStdString();
    }
    EXPECT_TRUE(text.endsWith(u'\n'));
}

} // namespace
