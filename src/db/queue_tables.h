#pragma once

#include "db/sqlite_statement.h"

#include "common/money.h"

#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTime>
#include <array>
#include <optional>
#include <vector>

// The deferred queue: receipts the HTTP servers stored for the next tick to print. One queued
// receipt is a "HeadCheckOtloj" row (key nn, never reused), its "goodsCheckOtloj" rows and its
// "EndCheckOtloj" row, joined by nn_head. Rows are only ever written whole: every write here
// belongs to a transaction of the caller, so nobody reads half a receipt.
//
// An empty (NULL) field reads as std::nullopt where the queue's users tell empty from 0.

struct QueuedHeadRow {
    qint64 nn = 0; // assigned on insert
    int NumPos = 0;
    QString NumDoc;
    int TypeCheck = 0;
    QString EmailTelephone;
    bool eShop = false;
    QDate DateCheck; // arrival
    QTime TimeCheck;
    std::optional<int> typeTax;
    std::optional<int> cashier; // empty: the administrator's password
    QString INN;
    QString Customer;
    bool mobileCheck = false;
    bool webCheck = false;
};

// A sender may leave out the values after the price: they are stored empty, and print as 0.
struct QueuedGoodsRow {
    QString code;
    QString Naim;
    Money KolVo;
    Money Price;
    std::optional<int> Otdel;
    std::optional<int> Nalog;
    std::optional<Money> Summa_disc;
    std::optional<Money> Summa;
    QString barcode;
    std::optional<int> PriznakSposobaRacheta;
    std::optional<int> PriznakPredmetaRacheta;
};

struct QueuedEndRow {
    std::array<std::optional<Money>, 16> Sum{}; // Sum1 … Sum16; kinds not given stay empty
    Money Summ_check;
    Money Summ_discount;
};

struct QueuedReceipt {
    QueuedHeadRow head;
    std::vector<QueuedGoodsRow> goods;
    QueuedEndRow end;
};

// Inserts the three kinds of row; the head's new nn is returned (and the children refer to
// it). Runs inside the caller's transaction; nullopt with *error on a database failure.
std::optional<qint64> insertQueuedReceipt(const QSqlDatabase& db, const QueuedReceipt& receipt,
                                          QString* error);

// The same through statements prepared once, for a connection that stores receipt after
// receipt. Used on the thread that owns the connection.
class QueueInserter {
public:
    explicit QueueInserter(const QSqlDatabase& db);
    std::optional<qint64> insert(const QueuedReceipt& receipt, QString* error);

private:
    SqliteStatement m_head;
    SqliteStatement m_goods;
    SqliteStatement m_end;
};

// Keys of the queued receipts, in nn order, up to and including upTo (all when upTo is 0).
std::vector<qint64> queuedReceiptKeys(const QSqlDatabase& db, qint64 upTo = 0);
// Every queued receipt's key with the registrar it names, in nn order.
struct QueuedKey {
    qint64 nn = 0;
    int registrar = 0;
};
std::vector<QueuedKey> queuedReceiptRegistrars(const QSqlDatabase& db);
// The newest key, 0 for an empty queue.
qint64 lastQueuedReceiptKey(const QSqlDatabase& db);
int queueDepth(const QSqlDatabase& db);
bool isQueued(const QSqlDatabase& db, qint64 nn);

// One queued receipt with its goods in stored order; nullopt when there is no such head.
std::optional<QueuedReceipt> loadQueuedReceipt(const QSqlDatabase& db, qint64 nn);

// Removes the goods, the end row, the attempt count and the head. Runs inside the caller's
// transaction.
bool deleteQueuedReceipt(const QSqlDatabase& db, qint64 nn, QString* error);

// Counts one more failed print of queued receipt nn and returns the count so far (0 when the
// database refused).
int countQueueAttempt(const QSqlDatabase& db, qint64 nn);
