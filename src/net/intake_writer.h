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
// that fails leaves nothing behind. A receipt that can never print (no such registrar, or one
// whose make cannot take it) is refused in the same transaction, against the registrar list
// as it stands then. The receipts of concurrent requests are grouped into one
// transaction, and every caller returns after the commit that holds its receipt, synced to
// disk. Should a group fail, it is stored again with each receipt in a savepoint of its own,
// so that one bad receipt takes no other with it.
//
// For a repair of the database file the owner closes the connection with pause() and opens it
// again with resume(); a store() or read() meanwhile waits, as it would for a busy database,
// and is served once the connection is back.
//
// Thread use: start(), stop(), pause() and resume() from the owner's thread; store() and
// read() from any thread, blocking until the writer has done the work.
class IntakeWriter {
public:
    enum class Outcome {
        Stored,   // stored now, under nn
        Repeated, // the request id was stored before with the same request: nothing new
        Conflict, // the request id was stored before with another request: nothing stored
        Refused,  // the receipt can never print (intake_check.h): nothing stored
        Failed,   // the database refused or the writer is not running: nothing stored
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        qint64 nn = 0;
        QString error; // for Refused, why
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
    // Closes the connection once the receipts being stored are committed; returns when it is
    // closed. Nothing happens when the writer is not running.
    void pause();
    // Opens the connection again after pause() and serves what waited. False with *error when
    // it cannot: the writer has then stopped and what waited is answered Failed.
    bool resume(QString* error);

    Result store(const QueuedReceipt& receipt, const std::optional<RequestKey>& key = {});
    // The same without waiting: done is called once with the result, on the writer's thread
    // after the commit that holds the receipt, or at once on the caller's thread when the
    // writer is not running. done must not block.
    using Done = std::function<void(const Result&)>;
    void storeLater(QueuedReceipt receipt, std::optional<RequestKey> key, Done done);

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
    // A receipt handed in: by store(), which waits for it (the receipt and key are the
    // caller's), or by storeLater(), whose copies it holds and whose callback it calls.
    struct Pending {
        const QueuedReceipt* receipt;
        const std::optional<RequestKey>* key;
        Result result;
        bool done = false; // guarded by m_mutex
        struct Later {
            QueuedReceipt receipt;
            std::optional<RequestKey> key;
            Done done;
        };
        std::unique_ptr<Later> later;
    };

    struct Statements;

    void enqueueRead(std::function<void(const QSqlDatabase&)> job);
    void run(std::promise<QString> opened);
    void storeGroup(std::vector<Pending*>& group, Statements& statements);
    bool storeInOneTransaction(std::vector<Pending*>& group, Statements& statements,
                               bool eachInASavepoint);
    void pruneRequestKeys();
    // The writer's thread: the per-connection settings of a connection just opened.
    bool prepareConnection(QString* error);
    // The writer's thread: pause() asked for the connection. Closes it, waits for resume() (or
    // stop()) and opens it again; false when it could not be opened again.
    bool closeWhilePaused(std::unique_ptr<Statements>& statements);
    // The writer's thread, when it cannot go on: every receipt waiting is answered Failed.
    void failWaiting(const QString& error);
    // Hands the results of finished receipts out: wakes store() and calls storeLater()'s
    // callbacks (which then own nothing of the writer's).
    void finish(std::vector<Pending*>& finished);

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
    std::condition_variable m_pauseChanged; // m_paused changed
    bool m_running = false;
    bool m_stopping = false;
    bool m_pauseWanted = false; // pause() asked, resume() not yet
    bool m_paused = false;      // the writer's connection is closed for pause()
    QString m_reopenError;      // why the connection could not be opened again after pause()
};
