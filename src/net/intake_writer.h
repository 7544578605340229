#pragma once

#include "db/queue_tables.h"

#include <QSqlDatabase>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

class Database;

// The sender's id of a web receipt and a hash of the request that carried it.
struct RequestKey {
    QString id;
    QString bodyHash;
};

// Where the HTTP servers put receipts and read goods and cashiers: a database connection of
// its own, on a thread of its own, beside the engine's. A request therefore never waits for a
// print, and the engine keeps its connection to itself.
//
// Each receipt is stored in one transaction: the queue never reads half of one, and a receipt
// that fails leaves nothing behind. The receipts of concurrent requests are grouped into one
// transaction, and every caller returns after the commit that holds its receipt, synced to
// disk. Should a group fail, it is stored again with each receipt in a savepoint of its own,
// so that one bad receipt takes no other with it.
//
// Thread use: start() and stop() from the owner's thread; store() and read() from any thread,
// blocking until the writer has done the work.
class IntakeWriter {
public:
    enum class Outcome {
        Stored,   // stored now, under nn
        Repeated, // the request id was stored before with the same request: nothing new
        Conflict, // the request id was stored before with another request: nothing stored
        Failed,   // the database refused or the writer is not running: nothing stored
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        qint64 nn = 0;
        QString error;
    };

    // Request ids are remembered this long.
    static constexpr int kRequestIdDays = 7;
    // At most this many receipts share one transaction.
    static constexpr size_t kMaxGroup = 256;

    IntakeWriter(QString databasePath, QString dataDir);
    ~IntakeWriter();
    IntakeWriter(const IntakeWriter&) = delete;
    IntakeWriter& operator=(const IntakeWriter&) = delete;

    // Opens the connection on the writer's thread. False with *error when it cannot.
    bool start(QString* error);
    // Finishes what was handed in, closes the connection and ends the thread.
    void stop();
    bool isRunning() const;

    Result store(const QueuedReceipt& receipt, const std::optional<RequestKey>& key = {});

    // Runs f(connection) on the writer's thread and returns its result; for short reads.
    // Throws std::runtime_error when the writer is not running.
    template <class F> auto read(F f) -> std::invoke_result_t<F, const QSqlDatabase&> {
        using R = std::invoke_result_t<F, const QSqlDatabase&>;
        auto task = std::make_shared<std::packaged_task<R(const QSqlDatabase&)>>(std::move(f));
        auto future = task->get_future();
        enqueueRead([task](const QSqlDatabase& db) { (*task)(db); });
        return future.get();
    }

private:
    struct Pending {
        const QueuedReceipt* receipt;
        const std::optional<RequestKey>* key;
        Result result;
        bool done = false; // guarded by m_mutex
    };

    struct Statements;

    void enqueueRead(std::function<void(const QSqlDatabase&)> job);
    void run(std::promise<QString> opened);
    void storeGroup(std::vector<Pending*>& group, Statements& statements);
    bool storeInOneTransaction(std::vector<Pending*>& group, Statements& statements,
                               bool eachInASavepoint);
    void pruneRequestKeys();

    QString m_databasePath;
    QString m_dataDir;
    QString m_connectionName;
    std::unique_ptr<Database> m_db; // the writer's thread only
    std::thread m_thread;

    mutable std::mutex m_mutex; // guards what follows
    std::condition_variable m_wake;
    std::condition_variable m_stored; // a group has been committed or refused
    std::deque<Pending*> m_pending;
    std::deque<std::function<void(const QSqlDatabase&)>> m_reads;
    bool m_running = false;
    bool m_stopping = false;
};
