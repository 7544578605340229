#include "net/intake_writer.h"

#include "common/clock.h"
#include "db/database.h"
#include "db/request_keys.h"
#include "db/sql_util.h"
#include "db/transaction.h"

#include <atomic>
#include <chrono>
#include <stdexcept>

namespace {

constexpr auto kPrunePeriod = std::chrono::minutes(10);

QString nextConnectionName() {
    static std::atomic<int> counter{0};
    return QStringLiteral("intake-%1").arg(++counter);
}

bool savepoint(const QSqlDatabase& db, const char* statement) {
    QString ignored;
    return sqlutil::exec(db, QString::fromLatin1(statement), &ignored);
}

} // namespace

IntakeWriter::IntakeWriter(QString databasePath, QString dataDir)
    : m_databasePath(std::move(databasePath))
    , m_dataDir(std::move(dataDir))
    , m_connectionName(nextConnectionName()) {}

IntakeWriter::~IntakeWriter() {
    stop();
}

bool IntakeWriter::start(QString* error) {
    if (isRunning()) {
        return true;
    }
    std::promise<QString> opened;
    std::future<QString> result = opened.get_future();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = false;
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

IntakeWriter::Result IntakeWriter::store(const QueuedReceipt& receipt,
                                         const std::optional<RequestKey>& key) {
    Pending pending{&receipt, &key, {}};
    std::future<Result> done = pending.done.get_future();
    {
        std::lock_guard lock(m_mutex);
        if (!m_running || m_stopping) {
            return Result{Outcome::Failed, 0, QStringLiteral("приём чеков остановлен")};
        }
        m_pending.push_back(&pending);
    }
    m_wake.notify_one();
    return done.get();
}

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
    // A receipt answered "stored" must survive a power cut: every commit syncs the log.
    if (m_db &&
        !sqlutil::exec(m_db->connection(), QStringLiteral("PRAGMA synchronous = FULL"), &error)) {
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

    auto nextPrune = std::chrono::steady_clock::now();
    for (;;) {
        std::vector<Pending*> group;
        std::deque<std::function<void(const QSqlDatabase&)>> reads;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock,
                        [this] { return m_stopping || !m_pending.empty() || !m_reads.empty(); });
            if (m_pending.empty() && m_reads.empty()) {
                m_running = false; // stopping, and nothing left to do
                break;
            }
            reads.swap(m_reads);
            while (!m_pending.empty() && group.size() < kMaxGroup) {
                group.push_back(m_pending.front());
                m_pending.pop_front();
            }
        }
        for (auto& read : reads) {
            read(m_db->connection());
        }
        if (!group.empty()) {
            storeGroup(group);
        }
        if (std::chrono::steady_clock::now() >= nextPrune) {
            pruneRequestKeys();
            nextPrune = std::chrono::steady_clock::now() + kPrunePeriod;
        }
    }
    m_db.reset();
}

void IntakeWriter::storeGroup(std::vector<Pending*>& group) {
    const QSqlDatabase db = m_db->connection();
    std::vector<Result> results(group.size());
    Transaction transaction(db);
    bool committed = transaction.isActive();
    if (committed) {
        for (size_t i = 0; i < group.size(); ++i) {
            const QueuedReceipt& receipt = *group[i]->receipt;
            const std::optional<RequestKey>& key = *group[i]->key;
            Result& result = results[i];
            if (key) {
                if (const auto earlier = requestkeys::find(db, key->id)) {
                    result.outcome =
                        earlier->hash == key->bodyHash ? Outcome::Repeated : Outcome::Conflict;
                    result.nn = earlier->nnHead;
                    continue;
                }
            }
            savepoint(db, "SAVEPOINT receipt");
            const auto nn = insertQueuedReceipt(db, receipt, &result.error);
            if (nn &&
                (!key || requestkeys::insert(db, key->id, key->bodyHash, *nn, &result.error))) {
                savepoint(db, "RELEASE receipt");
                result.outcome = Outcome::Stored;
                result.nn = *nn;
            } else {
                savepoint(db, "ROLLBACK TO receipt");
                savepoint(db, "RELEASE receipt");
                result.outcome = Outcome::Failed;
            }
        }
        committed = transaction.commit();
    }
    for (size_t i = 0; i < group.size(); ++i) {
        if (!committed) {
            results[i] = Result{Outcome::Failed, 0, transaction.error()};
        }
        group[i]->done.set_value(results[i]);
    }
}

void IntakeWriter::pruneRequestKeys() {
    requestkeys::pruneOlderThan(m_db->connection(), nowLocal().addDays(-kRequestIdDays));
}
