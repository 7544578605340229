/*
 * Receipts and reads are handed to one thread that owns its own database connection and does all
 * the intake's writing. store() blocks and storeLater() takes a callback. Both queue a Pending
 * under m_mutex and wake run(). Each pass of run() takes every queued read and up to kMaxGroup
 * receipts, runs the reads, then stores the receipts in one transaction, falling back to one
 * savepoint per receipt. finish() then answers them. pause() makes the thread close its connection
 * until resume(). If reopening fails, everything waiting is failed and the thread ends.
 */
#include "net/intake_writer.h"

#include "common/clock.h"
#include "db/database.h"
#include "db/request_keys.h"
#include "db/sql_util.h"
#include "db/sqlite_statement.h"
#include "db/transaction.h"
#include "net/intake_check.h"

#include <QSqlQuery>
#include <atomic>
#include <chrono>
#include <stdexcept>

namespace {

// How often run() prunes request keys. It is checked only after a pass, so an idle writer prunes
// when it next wakes.
constexpr auto kPrunePeriod = std::chrono::minutes(10);

// Gives each writer a connection name no other writer has. The counter is atomic, so writers made
// on different threads still differ: the first is "intake-1".
QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("intake-%1").arg(++counter);
}

} // namespace

// What the writer runs for every receipt, prepared once on its connection.
struct IntakeWriter::Statements {
    // Prepared once and reused for every receipt. The savepoint, release and rollback statements
    // serve only the savepoint pass of storeInOneTransaction().
    explicit Statements(const QSqlDatabase& db)
        : inserter(db)
        , savepoint(db)
        , release(db)
        , rollback(db) {
        savepoint.prepare(QStringLiteral("SAVEPOINT receipt"));
        release.prepare(QStringLiteral("RELEASE receipt"));
        rollback.prepare(QStringLiteral("ROLLBACK TO receipt"));
    }
    QueueInserter inserter;
    QSqlQuery savepoint;
    QSqlQuery release;
    QSqlQuery rollback;
};

IntakeWriter::IntakeWriter(QString databasePath, QString dataDir)
    : m_databasePath(std::move(databasePath))
    , m_dataDir(std::move(dataDir))
    , m_connectionName(nextConnectionName()) {}

IntakeWriter::~IntakeWriter() {
    stop();
}

// Blocks until run() has opened and prepared its connection. The promise carries an empty string
// on success, otherwise the reason. The stopping and pause flags are cleared so that a stopped
// writer can start again.
bool IntakeWriter::start(QString* error) {
    if (isRunning()) {
        return true;
    }
    if (m_thread.joinable()) {
        // Joining is needed first: assigning a new thread to a joinable std::thread calls
        // std::terminate.
        m_thread.join(); // a writer that ended by itself (its connection could not be reopened)
    }
    std::promise<QString> opened;
    std::future<QString> result = opened.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
        m_pauseWanted = false;
    }
    m_thread =
        std::thread([this, opened = std::move(opened)]() mutable { run(std::move(opened)); });
    const QString failure = result.get();
    if (!failure.isEmpty()) {
        m_thread.join();
        if (error) {
            *error = failure;
        }
        return false;
    }
    return true;
}

// run() ends only once nothing is pending and no read is queued, so receipts already handed in are
// still answered before the join returns. A second call finds the thread not joinable and returns.
void IntakeWriter::stop() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool IntakeWriter::isRunning() const {
    std::lock_guard lock(m_mutex);
    return m_running;
}

// Blocks until the writer has closed its connection (m_paused) or has ended. It does nothing when
// the writer is not running or is stopping.
void IntakeWriter::pause() {
    std::unique_lock lock(m_mutex);
    if (!m_running || m_stopping) {
        return;
    }
    m_pauseWanted = true;
    m_wake.notify_all();
    m_pauseChanged.wait(lock, [this] { return m_paused || !m_running; });
}

// Waits until the writer has tried to reopen its connection. If that failed, the reopen error is
// reported and the writer is no longer running.
bool IntakeWriter::resume(QString* error) {
    std::unique_lock lock(m_mutex);
    if (!m_pauseWanted) {
        return true;
    }
    m_pauseWanted = false;
    m_wake.notify_all();
    m_pauseChanged.wait(lock, [this] { return !m_paused; });
    if (!m_reopenError.isEmpty()) {
        if (error) {
            *error = m_reopenError;
        }
        return false;
    }
    return true;
}

IntakeWriter::Result IntakeWriter::store(const QueuedReceipt& receipt,
                                         const std::optional<RequestKey>& key) {
    // The Pending lives on the caller's stack. This holds because the caller waits until finish()
    // sets done, and only then returns.
    Pending pending{&receipt, &key, {}, false, nullptr};
    std::unique_lock lock(m_mutex);
    if (!m_running || m_stopping) {
        return Result{Outcome::Failed, 0, QStringLiteral("приём чеков остановлен")};
    }
    m_pending.push_back(&pending);
    m_wake.notify_one();
    m_stored.wait(lock, [&pending] { return pending.done; });
    return pending.result;
}

void IntakeWriter::storeLater(QueuedReceipt receipt, std::optional<RequestKey> key, Done done) {
    // The receipt and key move to the heap with the callback, and the Pending is owned through the
    // heap. finish() deletes it after the callback. When the writer is not running, the callback
    // runs at once on this thread with Failed.
    auto later = std::make_unique<Pending::Later>(
        Pending::Later{std::move(receipt), std::move(key), std::move(done)});
    auto* pending = new Pending{&later->receipt, &later->key, {}, false, nullptr};
    pending->later = std::move(later);
    {
        std::lock_guard lock(m_mutex);
        if (m_running && !m_stopping) {
            m_pending.push_back(pending);
            m_wake.notify_one();
            return;
        }
    }
    pending->result = Result{Outcome::Failed, 0, QStringLiteral("приём чеков остановлен")};
    std::vector<Pending*> finished{pending};
    finish(finished);
}

// Blocking callers are marked done under the lock and woken together. Callbacks then run outside
// the lock on the calling thread, each followed by deleting its Pending, so a callback must not
// use the Pending.
void IntakeWriter::finish(std::vector<Pending*>& finished) {
    std::vector<Pending*> later;
    {
        std::lock_guard lock(m_mutex);
        for (Pending* pending : finished) {
            if (pending->later) {
                later.push_back(pending);
            } else {
                pending->done = true;
            }
        }
    }
    // One wake-up for all: the writer does not wake its callers one by one.
    m_stored.notify_all();
    for (Pending* pending : later) {
        const std::unique_ptr<Pending> owned(pending);
        pending->later->done(pending->result);
    }
}

// Throws when the writer is not running. The job runs on the writer thread with its connection,
// before the receipts taken in the same pass.
void IntakeWriter::enqueueRead(std::function<void(const QSqlDatabase&)> job) {
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_stopping) {
            throw std::runtime_error("intake writer is not running");
        }
        m_reads.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void IntakeWriter::run(std::promise<QString> opened) {
    QString error;
    m_db = Database::open(m_databasePath, m_dataDir, m_connectionName, &error);
    if (m_db && !prepareConnection(&error)) {
        m_db.reset();
    }
    if (!m_db) {
        opened.set_value(error.isEmpty() ? QStringLiteral("база данных не открыта") : error);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_running = true;
    }
    opened.set_value(QString());

    // Made after m_running is set; the statements and the connection go away together at the end
    // of run().
    auto statements = std::make_unique<Statements>(m_db->connection());
    auto nextPrune = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<Pending*> group;
        std::deque<std::function<void(const QSqlDatabase&)>> reads;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] {
                return m_stopping || m_pauseWanted || !m_pending.empty() || !m_reads.empty();
            });
            // A pause wins over queued work: receipts waiting now are stored after the connection
            // reopens. While stopping, a pause request is ignored.
            if (m_pauseWanted && !m_stopping) {
                lock.unlock();
                if (!closeWhilePaused(statements)) {
                    break;
                }
                continue;
            }
            // Reached only when stopping, because the wait returned with nothing queued.
            if (m_pending.empty() && m_reads.empty()) {
                m_running = false; // stopping, and nothing left to do
                break;
            }
            reads.swap(m_reads);
            // Receipts beyond kMaxGroup stay queued; the next pass takes them without waiting,
            // since m_pending is not empty.
            while (!m_pending.empty() && group.size() < kMaxGroup) {
                group.push_back(m_pending.front());
                m_pending.pop_front();
            }
        }
        for (auto& read : reads) {
            read(m_db->connection());
        }
        if (!group.empty()) {
            storeGroup(group, *statements);
        }
        if (std::chrono::steady_clock::now() >= nextPrune) {
            pruneRequestKeys();
            nextPrune = std::chrono::steady_clock::now() + kPrunePeriod;
        }
    }
    statements.reset(); // before the connection they were prepared on
    m_db.reset();
}

bool IntakeWriter::prepareConnection(QString* error) {
    // A receipt answered "stored" must survive a power cut: every commit syncs the log.
    return sqlutil::exec(m_db->connection(), QStringLiteral("PRAGMA synchronous = FULL"), error);
}

// Returns false when reopening failed; run() then breaks out of its loop.
bool IntakeWriter::closeWhilePaused(std::unique_ptr<Statements>& statements) {
    statements.reset(); // before the connection they were prepared on
    m_db->close();
    {
        std::unique_lock lock(m_mutex);
        m_paused = true;
        m_pauseChanged.notify_all();
        // Stopping while paused opens the connection again too: stop() finishes what was
        // handed in.
        m_wake.wait(lock, [this] { return !m_pauseWanted || m_stopping; });
    }
    QString error;
    const bool reopened = m_db->reopen(&error) && prepareConnection(&error);
    if (reopened) {
        statements = std::make_unique<Statements>(m_db->connection());
    } else {
        if (error.isEmpty()) {
            error = QStringLiteral("база данных не открыта");
        }
        // Also clears m_running, so no new work is accepted after this.
        failWaiting(error);
    }
    {
        std::lock_guard lock(m_mutex);
        m_paused = false;
        m_reopenError = reopened ? QString() : error;
    }
    m_pauseChanged.notify_all();
    return reopened;
}

void IntakeWriter::failWaiting(const QString& error) {
    std::deque<std::function<void(const QSqlDatabase&)>> reads;
    std::vector<Pending*> failed;
    {
        std::lock_guard lock(m_mutex);
        m_running = false; // no more work is taken
        for (Pending* pending : m_pending) {
            pending->result = Result{Outcome::Failed, 0, error};
            failed.push_back(pending);
        }
        m_pending.clear();
        reads.swap(m_reads);
    }
    finish(failed);
    // A read on the closed connection fails like any read of a database that is not there.
    for (auto& read : reads) {
        read(m_db->connection());
    }
}

// One transaction is tried first. If a receipt fails while the transaction is still active, it is
// rolled back and the group is retried with one savepoint per receipt. For example, in a group of
// five where the third insert fails, the retry stores the first, second, fourth and fifth, and the
// third keeps its error.
void IntakeWriter::storeGroup(std::vector<Pending*>& group, Statements& statements) {
    if (!storeInOneTransaction(group, statements, false)) {
        storeInOneTransaction(group, statements, true);
    }
    finish(group);
}

// False when a receipt failed and the group was not stored in savepoints, so it must be tried
// again that way; the results are set otherwise.
bool IntakeWriter::storeInOneTransaction(std::vector<Pending*>& group, Statements& statements,
                                         bool eachInASavepoint) {
    const QSqlDatabase db = m_db->connection();
    Transaction transaction(db);
    IntakeCheck check(db);
    bool ok = transaction.isActive();
    QString lost; // why the savepoint pass lost its transaction
    for (size_t i = 0; ok && i < group.size(); ++i) {
        const QueuedReceipt& receipt = *group[i]->receipt;
        const std::optional<RequestKey>& key = *group[i]->key;
        Result& result = group[i]->result;
        result = Result{};
        // A fault that rolled the whole transaction back would make each later savepoint a
        // transaction of its own, committed by its release while the group is answered failed:
        // once the transaction is gone nothing more is stored.
        if (eachInASavepoint && !sqliteInTransaction(db)) {
            ok = false;
            break;
        }
        // A known key stores nothing. The outcome is Repeated when the body hash matches and
        // Conflict otherwise, with the nn of the earlier stored head.
        if (key) {
            if (const auto earlier = requestkeys::find(db, key->id)) {
                result.outcome =
                    earlier->hash == key->bodyHash ? Outcome::Repeated : Outcome::Conflict;
                result.nn = earlier->nnHead;
                continue;
            }
        }
        // A refusal is an answer, not a fault: the transaction goes on with the next receipt.
        if (QString refusal = check.refusal(receipt); !refusal.isEmpty()) {
            result.outcome = Outcome::Refused;
            result.error = std::move(refusal);
            continue;
        }
        if (eachInASavepoint && !sqlutil::exec(statements.savepoint, &lost)) {
            ok = false;
            break;
        }
        const auto nn = statements.inserter.insert(receipt, &result.error);
        // The head and the request key are written together, so a receipt counts as stored only
        // when both succeed.
        const bool stored =
            nn && (!key || requestkeys::insert(db, key->id, key->bodyHash, *nn, &result.error));
        if (stored) {
            result.outcome = Outcome::Stored;
            result.nn = *nn;
        }
        // In the first pass, any receipt that fails to store ends the pass.
        if (!eachInASavepoint) {
            ok = stored;
        } else if (stored) {
            ok = sqlutil::exec(statements.release, &lost);
        } else if (!sqlutil::exec(statements.rollback, &lost) ||
                   !sqlutil::exec(statements.release, &lost)) {
            ok = false;
            lost = result.error; // what took the transaction with it
        }
    }
    // The first pass failed with its transaction still active: return false so storeGroup()
    // retries with savepoints.
    if (!ok && !eachInASavepoint && transaction.isActive()) {
        return false; // rolled back as the transaction ends
    }
    // Every receipt of the group is then failed, including ones answered Repeated or Refused. The
    // transaction's own error is preferred, then what lost the savepoint pass.
    if (!ok || !transaction.commit()) {
        // Everything stored before went with the transaction.
        QString error = transaction.error();
        if (error.isEmpty()) {
            error = lost.isEmpty() ? QStringLiteral("транзакция базы данных прервана") : lost;
        }
        for (Pending* pending : group) {
            pending->result = Result{Outcome::Failed, 0, error};
        }
    }
    return true;
}

void IntakeWriter::pruneRequestKeys() {
    // Removes request keys older than kRequestIdDays days by the local clock.
    requestkeys::pruneOlderThan(m_db->connection(), nowLocal().addDays(-kRequestIdDays));
}
