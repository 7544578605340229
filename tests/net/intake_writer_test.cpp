/*
 * Checks how IntakeWriter stores queued receipts. A receipt is written whole or not at all, and
 * concurrent and grouped stores stay separate. Request ids dedupe stores, and receipts that can
 * never print are refused before any write. storeLater, read, pause, resume and stop are also
 * checked as callers use them. Each test runs on IntakeTest's fresh database, storing through the
 * writer and counting rows through the fixture's own connection.
 */
#include "intake_fixture.h"

#include "db/pos_record.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace {

using Outcome = IntakeWriter::Outcome;

TEST_F(IntakeTest, StoresAReceiptWholeAndReadsItBack) {
    QueuedReceipt r = receipt(2);
    r.head.cashier = 5;
    r.goods[1].Nalog = 4;
    const IntakeWriter::Result result = writer->store(r);
    ASSERT_EQ(result.outcome, Outcome::Stored) << result.error.toStdString();
    // nn identifies the stored head and is used to load the receipt back.
    EXPECT_GT(result.nn, 0);

    const auto back = loadQueuedReceipt(conn(), result.nn);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->head.NumPos, 1);
    EXPECT_EQ(back->head.cashier, 5);
    // Fields left unset come back unset: typeTax, the first goods row's Nalog and Sum[1].
    EXPECT_FALSE(back->head.typeTax); // stays empty
    EXPECT_TRUE(back->head.webCheck);
    ASSERT_EQ(back->goods.size(), 2u);
    EXPECT_EQ(back->goods[0].code, "1");
    EXPECT_FALSE(back->goods[0].Nalog);
    EXPECT_EQ(back->goods[1].Nalog, 4);
    EXPECT_EQ(back->end.Sum[0], Money::fromWhole(20));
    EXPECT_FALSE(back->end.Sum[1]);
    EXPECT_EQ(back->end.Summ_check, Money::fromWhole(20));
    EXPECT_EQ(queueDepth(conn()), 1);
}

TEST_F(IntakeTest, ConcurrentReceiptsAreAllStoredEachWhole) {
    // 20 threads × 25 receipts make 500 heads, each with 3 goods, so 1500 goods rows.
    constexpr int kThreads = 20;
    constexpr int kEach = 25;
    std::atomic<int> stored{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                if (writer->store(receipt(3)).outcome == Outcome::Stored) {
                    ++stored;
                }
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(stored, kThreads * kEach);
    EXPECT_EQ(count("HeadCheckOtloj"), kThreads * kEach);
    // Every head has its three goods and its one end row, nothing more.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "HeadCheckOtloj" h WHERE
                        (SELECT COUNT(*) FROM "goodsCheckOtloj" g WHERE g."nn_head" = h."nn") <> 3
                        OR (SELECT COUNT(*) FROM "EndCheckOtloj" e WHERE e."nn_head" = h."nn") <> 1)")
                  .toInt(),
              0);
    EXPECT_EQ(count("goodsCheckOtloj"), 3 * kThreads * kEach);
}

TEST_F(IntakeTest, AReceiptThatFailsLeavesNothingAndTakesNoOtherWithIt) {
    // A fault on the third goods row of a receipt: its head and first rows were written.
    QSqlQuery(conn()).exec(R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "goodsCheckOtloj"
                              WHEN NEW."Naim" = 'boom' BEGIN SELECT RAISE(ABORT, 'boom'); END)");
    std::vector<std::thread> threads;
    std::atomic<int> good{0};
    std::atomic<int> failed{0};
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                QueuedReceipt r = receipt(3);
                // A receipt is bad when (t + i) % 3 == 0: four of ten for t = 0, 3 and 6, and
                // three for the other five threads, so 27 of the 80 receipts.
                const bool bad = (t + i) % 3 == 0;
                if (bad) {
                    r.goods[2].Naim = "boom";
                }
                const Outcome outcome = writer->store(r).outcome;
                (outcome == Outcome::Stored ? good : failed) += 1;
                EXPECT_EQ(outcome, bad ? Outcome::Failed : Outcome::Stored);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_GT(failed, 0);
    // Each stored receipt adds one head, three goods and one end row; failed ones add none.
    EXPECT_EQ(count("HeadCheckOtloj"), good.load());
    EXPECT_EQ(count("goodsCheckOtloj"), 3 * good.load());
    EXPECT_EQ(count("EndCheckOtloj"), good.load());
}

// A fault that rolls the whole transaction back takes the receipts stored before it in the group
// with it, and none after it is stored on its own: every receipt answered "failed" is not in the
// queue, every one answered "stored" is.
TEST_F(IntakeTest, AFaultThatEndsTheTransactionStoresNothingAnsweredFailed) {
    // RAISE(ROLLBACK) ends the whole transaction, taking any receipt written earlier in it.
    QSqlQuery(conn()).exec(R"(CREATE TRIGGER "refuse" BEFORE INSERT ON "goodsCheckOtloj"
                              WHEN NEW."Naim" = 'boom' BEGIN SELECT RAISE(ROLLBACK, 'boom'); END)");
    // Handed in while the writer is paused, the three are stored as one group.
    writer->pause();
    std::vector<std::promise<IntakeWriter::Result>> answers(3);
    for (int i = 0; i < 3; ++i) {
        QueuedReceipt r = receipt(2, i == 1 ? "boom" : "Чай");
        r.head.NumDoc = QString::number(i + 1);
        // Each callback fulfils its own promise; answers is sized up front, so the references stay
        // valid.
        writer->storeLater(r, std::nullopt, [&answers, i](const IntakeWriter::Result& result) {
            answers[size_t(i)].set_value(result);
        });
    }
    QString error;
    ASSERT_TRUE(writer->resume(&error)) << error.toStdString();
    QStringList answeredStored;
    for (int i = 0; i < 3; ++i) {
        const IntakeWriter::Result result = answers[size_t(i)].get_future().get();
        if (i == 1) {
            EXPECT_EQ(result.outcome, Outcome::Failed);
            EXPECT_TRUE(result.error.contains("boom")) << result.error.toStdString();
        }
        if (result.outcome == Outcome::Stored) {
            answeredStored << QString::number(i + 1);
        }
    }
    QStringList queued;
    QSqlQuery q(conn());
    ASSERT_TRUE(q.exec(R"(SELECT "NumDoc" FROM "HeadCheckOtloj" ORDER BY "NumDoc")"));
    while (q.next()) {
        queued << q.value(0).toString();
    }
    // The stored NumDoc values must match exactly the receipts answered Stored, whatever became of
    // receipts 1 and 3.
    EXPECT_EQ(queued.join(',').toStdString(), answeredStored.join(',').toStdString());
    // Two goods rows per queued receipt.
    EXPECT_EQ(count("goodsCheckOtloj"), 2 * int(queued.size()));

    EXPECT_EQ(writer->store(receipt()).outcome, Outcome::Stored) << "the writer goes on";
}

TEST_F(IntakeTest, ARequestIdIsStoredOnce) {
    // A key pairs a request id with a hash. The same id and hash is answered as a repeat, the same
    // id with another hash conflicts, and neither writes a new head.
    const RequestKey key{"order-1", "hash-a"};
    const auto first = writer->store(receipt(), key);
    ASSERT_EQ(first.outcome, Outcome::Stored);
    const auto again = writer->store(receipt(), key);
    EXPECT_EQ(again.outcome, Outcome::Repeated);
    EXPECT_EQ(again.nn, first.nn);
    const auto other = writer->store(receipt(), RequestKey{"order-1", "hash-b"});
    EXPECT_EQ(other.outcome, Outcome::Conflict);
    EXPECT_EQ(count("HeadCheckOtloj"), 1);

    // Printed and gone from the queue, the id still answers.
    QString error;
    ASSERT_TRUE(deleteQueuedReceipt(conn(), first.nn, &error)) << error.toStdString();
    EXPECT_EQ(writer->store(receipt(), key).outcome, Outcome::Repeated);
    // The id outlives the receipt's rows, so a stored key still answers Repeated with the queue
    // empty.
    EXPECT_EQ(queueRows(), 0);
    // A new id is stored even when its hash is one already used.
    EXPECT_EQ(writer->store(receipt(), RequestKey{"order-2", "hash-a"}).outcome, Outcome::Stored);
}

// What can never print is refused as it arrives, with the reason, and nothing is stored: a
// registrar that is not in the list, one of no known make, and what an ATOL registrar cannot
// take. A Shtrih-M registrar takes all of it.
TEST_F(IntakeTest, AReceiptThatCanNeverPrintIsRefused) {
    // Registrar 2 is saved with type_pos 2 and registrar 3 with type_pos 7. Registrar 1 is not
    // saved here, yet the cases expect it to be known.
    PosRecord atol;
    atol.num = 2;
    atol.NaimLogical = "Атол";
    atol.type_pos = 2;
    atol.type_connect = 3;
    PosRecord unknown = atol;
    unknown.num = 3;
    unknown.type_pos = 7;
    ASSERT_TRUE(savePos(conn(), atol) && savePos(conn(), unknown));
    struct Case {
        const char* name;
        int registrar;
        std::function<void(QueuedReceipt&)> change;
        const char* reason; // empty: stored
    };
    // Sum[10] appears as payment kind 11 and goods[1] as goods 2 in the reasons, so both are
    // numbered from 1. Clearing both signs passes on registrar 2, while registrar 1 refuses either
    // one missing.
    const Case cases[] = {
        {"no such registrar", 9, {}, "нет кассы № 9 в списке касс"},
        {"unknown make", 3, {}, "касса № 3 неизвестного производителя (7)"},
        {"ATOL, plain", 2, {}, ""},
        {"ATOL, VAT index without a rate", 2, [](QueuedReceipt& r) { r.goods[1].Nalog = 7; },
         "касса № 2 (Атол) - Ошибка формата чека. Товар 2: ставка НДС 7 - нет такой ставки на "
         "кассах Атол"},
        {"ATOL, payment of kind 11", 2,
         [](QueuedReceipt& r) { r.end.Sum[10] = Money::fromWhole(1); },
         "касса № 2 (Атол) - Ошибка формата чека. Оплата видом 11 (1) на кассах Атол не "
         "принимается"},
        {"ATOL, marking code", 2, [](QueuedReceipt& r) { r.goods[0].barcode = "0104600439931256"; },
         "касса № 2 (Атол) - Ошибка формата чека. Товар 1: код маркировки на кассы Атол не "
         "передаётся"},
        {"Shtrih-M, no payment method sign", 1,
         [](QueuedReceipt& r) { r.goods[1].PriznakSposobaRacheta.reset(); },
         "касса № 1 (Штрих-М) - Товар 2: нет признака способа расчёта"},
        {"Shtrih-M, no payment object sign", 1,
         [](QueuedReceipt& r) { r.goods[0].PriznakPredmetaRacheta = 0; },
         "касса № 1 (Штрих-М) - Товар 1: нет признака предмета расчёта"},
        {"ATOL, no signs", 2,
         [](QueuedReceipt& r) {
             r.goods[0].PriznakSposobaRacheta.reset();
             r.goods[0].PriznakPredmetaRacheta.reset();
         },
         ""},
        {"Shtrih-M takes the rest", 1,
         [](QueuedReceipt& r) {
             r.goods[1].Nalog = 7;
             r.end.Sum[10] = Money::fromWhole(1);
             r.goods[0].barcode = "0104600439931256";
         },
         ""},
    };
    int stored = 0;
    for (const Case& c : cases) {
        QueuedReceipt r = receipt(2);
        r.head.NumPos = c.registrar;
        if (c.change) {
            c.change(r);
        }
        // The case name serves as the request id, so no case is answered as a repeat of an earlier
        // one.
        const IntakeWriter::Result result = writer->store(r, RequestKey{c.name, "hash"});
        // An empty reason marks a case that must be stored.
        if (*c.reason == '\0') {
            EXPECT_EQ(result.outcome, Outcome::Stored)
                << c.name << ": " << result.error.toStdString();
            ++stored;
        } else {
            EXPECT_EQ(result.outcome, Outcome::Refused) << c.name;
            EXPECT_EQ(result.error, QString::fromUtf8(c.reason)) << c.name;
        }
        // The counts are checked after every case: a refusal adds no head and no webRequests row.
        EXPECT_EQ(count("HeadCheckOtloj"), stored) << c.name;
        EXPECT_EQ(count("webRequests"), stored) << c.name << ": a refused id is not kept";
    }
}

// Without waiting: the callback comes from the writer's thread once the receipt is committed,
// or at once when the writer does not run.
TEST_F(IntakeTest, StoreLaterCallsBackOnceTheReceiptIsCommitted) {
    std::promise<IntakeWriter::Result> stored;
    writer->storeLater(receipt(2), RequestKey{"later-1", "hash"},
                       [&](const IntakeWriter::Result& result) { stored.set_value(result); });
    const IntakeWriter::Result result = stored.get_future().get();
    EXPECT_EQ(result.outcome, Outcome::Stored) << result.error.toStdString();
    EXPECT_EQ(count("HeadCheckOtloj"), 1);

    // Once the writer is stopped, storeLater calls back at once on the calling thread with Failed,
    // which is why called can be checked right after.
    writer->stop();
    bool called = false;
    writer->storeLater(receipt(1), std::nullopt, [&](const IntakeWriter::Result& r) {
        called = true;
        EXPECT_EQ(r.outcome, Outcome::Failed);
    });
    EXPECT_TRUE(called);
    EXPECT_EQ(count("HeadCheckOtloj"), 1);
}

TEST_F(IntakeTest, ReadsRunOnTheWritersConnection) {
    ASSERT_EQ(writer->store(receipt()).outcome, Outcome::Stored);
    // read runs the function on the writer's connection and returns its result.
    EXPECT_EQ(writer->read([](const QSqlDatabase& db) { return queueDepth(db); }), 1);
    // Every commit is synced before its caller hears "stored".
    EXPECT_EQ(writer->read([](const QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec("PRAGMA synchronous") && q.next() ? q.value(0).toInt() : -1;
    }),
              2);
}

TEST_F(IntakeTest, AStoppedWriterRefuses) {
    writer->stop();
    EXPECT_FALSE(writer->isRunning());
    EXPECT_EQ(writer->store(receipt()).outcome, Outcome::Failed);
    // read on a stopped writer throws std::runtime_error instead of running the function.
    EXPECT_THROW(writer->read([](const QSqlDatabase&) { return 0; }), std::runtime_error);
    EXPECT_EQ(queueRows(), 0);
}

// A repair of the file needs every other connection closed: a paused writer closes its own,
// and what arrives meanwhile waits for it, then lands in the repaired file.
TEST_F(IntakeTest, APausedWriterLetsTheFileBeRepairedAndServesWhatWaited) {
    using namespace std::chrono_literals;
    ASSERT_EQ(writer->store(receipt()).outcome, Outcome::Stored);
    QString error;
    // Repair fails while the writer keeps its own connection open.
    ASSERT_FALSE(db->repair(&error)) << "the writer's connection is open";

    // Pausing closes the writer's connection, but the writer still counts as running.
    writer->pause();
    EXPECT_TRUE(writer->isRunning());
    auto stored = std::async(std::launch::async, [this] { return writer->store(receipt(3)); });
    auto depth = std::async(std::launch::async, [this] {
        return writer->read([](const QSqlDatabase& db) { return queueDepth(db); });
    });
    // Both the store and the read stay blocked while the writer is paused.
    EXPECT_EQ(stored.wait_for(200ms), std::future_status::timeout) << "waits for the repair";
    EXPECT_EQ(depth.wait_for(0ms), std::future_status::timeout);
    ASSERT_TRUE(db->repair(&error)) << error.toStdString();
    // Resume reopens the connection, and the waiting store and read then complete on the repaired
    // file.
    ASSERT_TRUE(writer->resume(&error)) << error.toStdString();

    const IntakeWriter::Result result = stored.get();
    EXPECT_EQ(result.outcome, Outcome::Stored) << result.error.toStdString();
    EXPECT_GE(depth.get(), 1);
    EXPECT_EQ(count("HeadCheckOtloj"), 2);
    // One receipt of two goods from before and one of three now: 2 heads and 5 goods rows.
    EXPECT_EQ(count("goodsCheckOtloj"), 5);
    // The reopened connection syncs every commit again.
    EXPECT_EQ(writer->read([](const QSqlDatabase& db) {
        QSqlQuery q(db);
        return q.exec("PRAGMA synchronous") && q.next() ? q.value(0).toInt() : -1;
    }),
              2);
    EXPECT_TRUE(writer->resume(&error)) << "a second resume changes nothing";
}

TEST(IntakeWriterStart, AFolderWithoutADatabaseFails) {
    // The folder does not exist under /proc, so start must fail and report an error.
    IntakeWriter writer("/proc/no-such-folder/db.sqlite", "/proc/no-such-folder");
    QString error;
    EXPECT_FALSE(writer.start(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(writer.isRunning());
}

} // namespace
