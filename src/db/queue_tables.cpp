/*
 * Stores, lists, loads and removes the deferred receipts spread over "HeadCheckOtloj",
 * "goodsCheckOtloj" and "EndCheckOtloj", plus a per-receipt failure counter in "queueAttempts".
 * QueueInserter writes the head first and takes its new nn. It stamps that nn as nn_head on each
 * goods row and on the single end row. Readers fetch keys in nn order and rebuild one whole
 * QueuedReceipt with loadQueuedReceipt. Nothing here opens a transaction, so commit or rollback
 * rests with the caller.
 */
#include "db/queue_tables.h"

#include "common/clock.h"
#include "db/sql_util.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

using namespace sqlutil;

// NULL becomes nullopt so an empty column stays distinct from a stored 0; readOptionalMoney does
// the same for money.
std::optional<int> readOptionalInt(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<int>(value.toInt());
}

Money readMoney(const QVariant& value) {
    return Money::fromUnits(toInt64(value));
}

std::optional<Money> readOptionalMoney(const QVariant& value) {
    return value.isNull() ? std::nullopt : std::optional<Money>(readMoney(value));
}

// Positional placeholders, bound in column order: the statements run once per stored row.
const QString kInsertHead = QStringLiteral(
    R"(INSERT INTO "HeadCheckOtloj" ("NumPos", "NumDoc", "TypeCheck", "EmailTelephone", "eShop",
           "DateCheck", "TimeCheck", "typeTax", "cashier", "INN", "Customer", "mobileCheck",
           "webCheck") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))");
const QString kInsertGoods = QStringLiteral(
    R"(INSERT INTO "goodsCheckOtloj" ("code", "Naim", "KolVo", "Price", "Otdel", "Nalog",
           "Summa_disc", "Summa", "barcode", "nn_head", "PriznakSposobaRacheta",
           "PriznakPredmetaRacheta") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?))");

// Builds the tail ", "Sum1", "Sum2", … , "Sum16"" with a leading comma, so it can follow other
// column names in both the end-row insert and the end-row select.
QString sumColumns() {
    QString columns;
    for (int k = 1; k <= 16; ++k) {
        columns += QString(R"(, "Sum%1")").arg(k);
    }
    return columns;
}

// Three fixed columns plus the 16 sums give 19 placeholders, which insert() fills at positions 0
// to 18.
QString insertEndStatement() {
    return R"(INSERT INTO "EndCheckOtloj" ("nn_head", "Summ_check", "Summ_discount")" +
           sumColumns() + ") VALUES (?, ?, ?" + QString(", ?").repeated(16) + ")";
}

bool deleteWhere(const QSqlDatabase& db, const QString& statement, qint64 nn, QString* error) {
    QSqlQuery q(db);
    if (!prepare(q, statement, error)) {
        return false;
    }
    q.bindValue(":nn", nn);
    return exec(q, error);
}

} // namespace

std::optional<qint64> insertQueuedReceipt(const QSqlDatabase& db, const QueuedReceipt& receipt,
                                          QString* error) {
    // Each call prepares all three statements anew; a QueueInserter kept alive avoids that for a
    // run of receipts.
    return QueueInserter(db).insert(receipt, error);
}

QueueInserter::QueueInserter(const QSqlDatabase& db)
    : m_head(db, kInsertHead)
    , m_goods(db, kInsertGoods)
    , m_end(db, insertEndStatement()) {}

std::optional<qint64> QueueInserter::insert(const QueuedReceipt& receipt, QString* error) {
    // Copies the failing statement's error text to *error when the caller asked for it, and yields
    // nullopt for the return.
    const auto failed = [error](const SqliteStatement& statement) {
        if (error) {
            *error = statement.error();
        }
        return std::nullopt;
    };
    // A statement that failed to prepare in the constructor is reported here, before anything is
    // bound or written.
    for (const SqliteStatement* statement : {&m_head, &m_goods, &m_end}) {
        if (!statement->ok()) {
            return failed(*statement);
        }
    }
    // An empty optional becomes SQL NULL, which loadQueuedReceipt reads back as nullopt, so an
    // omitted sum survives the round trip.
    const auto bindMoney = [](SqliteStatement& q, int position, const std::optional<Money>& m) {
        if (m) {
            q.bind(position, m->units());
        } else {
            q.bindNull(position);
        }
    };
    const QueuedHeadRow& h = receipt.head;
    // Positions follow the column order of kInsertHead; booleans are stored as 0 or 1, and the
    // date and time as text.
    m_head.bind(0, qint64(h.NumPos));
    m_head.bind(1, h.NumDoc);
    m_head.bind(2, qint64(h.TypeCheck));
    m_head.bind(3, h.EmailTelephone);
    m_head.bind(4, qint64(h.eShop ? 1 : 0));
    m_head.bind(5, dateValue(h.DateCheck).toString());
    m_head.bind(6, timeValue(h.TimeCheck).toString());
    m_head.bind(7, h.typeTax);
    m_head.bind(8, h.cashier);
    m_head.bind(9, h.INN);
    m_head.bind(10, h.Customer);
    m_head.bind(11, qint64(h.mobileCheck ? 1 : 0));
    m_head.bind(12, qint64(h.webCheck ? 1 : 0));
    if (!m_head.exec()) {
        return failed(m_head);
    }
    // The head's new key; every goods row and the end row carry it as nn_head so they can be found
    // and deleted with the head.
    const qint64 nn = m_head.lastInsertId();
    // A failure partway leaves the head and earlier goods rows already written in the caller's
    // transaction, so the caller must roll back on nullopt.
    for (const QueuedGoodsRow& g : receipt.goods) {
        m_goods.bind(0, g.code);
        m_goods.bind(1, g.Naim);
        m_goods.bind(2, g.KolVo.units());
        m_goods.bind(3, g.Price.units());
        m_goods.bind(4, g.Otdel);
        m_goods.bind(5, g.Nalog);
        bindMoney(m_goods, 6, g.Summa_disc);
        bindMoney(m_goods, 7, g.Summa);
        m_goods.bind(8, g.barcode);
        m_goods.bind(9, nn);
        m_goods.bind(10, g.PriznakSposobaRacheta);
        m_goods.bind(11, g.PriznakPredmetaRacheta);
        if (!m_goods.exec()) {
            return failed(m_goods);
        }
    }
    const QueuedEndRow& e = receipt.end;
    m_end.bind(0, nn);
    // Totals are bound as integer units; Sum1 to Sum16 take positions 3 to 18, e.g. Sum[0] at 3
    // and Sum[15] at 18.
    m_end.bind(1, e.Summ_check.units());
    m_end.bind(2, e.Summ_discount.units());
    for (int k = 0; k < 16; ++k) {
        bindMoney(m_end, 3 + k, e.Sum[static_cast<size_t>(k)]);
    }
    if (!m_end.exec()) {
        return failed(m_end);
    }
    return nn;
}

std::vector<qint64> queuedReceiptKeys(const QSqlDatabase& db, qint64 upTo) {
    std::vector<qint64> keys;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The same :upTo serves both tests: 0 passes every row, otherwise the bound applies. With keys
    // 3, 5 and 9 and upTo 5 the result is 3, 5. A failed query yields an empty list.
    q.prepare(R"(SELECT "nn" FROM "HeadCheckOtloj" WHERE :upTo = 0 OR "nn" <= :upTo
                 ORDER BY "nn")");
    q.bindValue(":upTo", upTo);
    if (q.exec()) {
        while (q.next()) {
            keys.push_back(q.value(0).toLongLong());
        }
    }
    return keys;
}

std::vector<QueuedKey> queuedReceiptRegistrars(const QSqlDatabase& db) {
    std::vector<QueuedKey> keys;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.exec(R"(SELECT "nn", "NumPos" FROM "HeadCheckOtloj" ORDER BY "nn")")) {
        while (q.next()) {
            keys.push_back({q.value(0).toLongLong(), q.value(1).toInt()});
        }
    }
    return keys;
}

qint64 lastQueuedReceiptKey(const QSqlDatabase& db) {
    QSqlQuery q(db);
    // COALESCE turns the NULL that MAX gives on an empty table into 0; a failed query also yields
    // 0.
    return q.exec(R"(SELECT COALESCE(MAX("nn"), 0) FROM "HeadCheckOtloj")") && q.next()
               ? q.value(0).toLongLong()
               : 0;
}

int queueDepth(const QSqlDatabase& db) {
    QSqlQuery q(db);
    // 0 both for an empty queue and for a failed query.
    return q.exec(R"(SELECT COUNT(*) FROM "HeadCheckOtloj")") && q.next() ? q.value(0).toInt() : 0;
}

bool isQueued(const QSqlDatabase& db, qint64 nn) {
    QSqlQuery q(db);
    q.prepare(R"(SELECT 1 FROM "HeadCheckOtloj" WHERE "nn" = :nn)");
    q.bindValue(":nn", nn);
    return q.exec() && q.next();
}

std::optional<QueuedReceipt> loadQueuedReceipt(const QSqlDatabase& db, qint64 nn) {
    QueuedReceipt r;
    {
        QSqlQuery q(db);
        q.prepare(R"(SELECT "nn", "NumPos", "NumDoc", "TypeCheck", "EmailTelephone", "eShop",
                            "DateCheck", "TimeCheck", "typeTax", "cashier", "INN", "Customer",
                            "mobileCheck", "webCheck"
                     FROM "HeadCheckOtloj" WHERE "nn" = :nn)");
        q.bindValue(":nn", nn);
        if (!q.exec() || !q.next()) {
            return std::nullopt;
        }
        QueuedHeadRow& h = r.head;
        h.nn = q.value(0).toLongLong();
        h.NumPos = toInt(q.value(1));
        h.NumDoc = toText(q.value(2));
        h.TypeCheck = toInt(q.value(3));
        h.EmailTelephone = toText(q.value(4));
        h.eShop = toBool(q.value(5));
        h.DateCheck = toDate(q.value(6));
        h.TimeCheck = toTime(q.value(7));
        // typeTax and cashier keep NULL as nullopt instead of collapsing it to 0.
        h.typeTax = readOptionalInt(q.value(8));
        h.cashier = readOptionalInt(q.value(9));
        h.INN = toText(q.value(10));
        h.Customer = toText(q.value(11));
        h.mobileCheck = toBool(q.value(12));
        h.webCheck = toBool(q.value(13));
    }
    {
        // TabGoodsOtloj
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.prepare(R"(SELECT "code", "Naim", "KolVo", "Price", "Otdel", "Nalog", "Summa_disc",
                            "Summa", "barcode", "PriznakSposobaRacheta", "PriznakPredmetaRacheta"
                     FROM "goodsCheckOtloj" WHERE "nn_head" = :nn ORDER BY "nn")");
        q.bindValue(":nn", nn);
        // A failed goods query fails the whole load rather than returning a receipt missing its
        // lines.
        if (!q.exec()) {
            return std::nullopt;
        }
        while (q.next()) {
            QueuedGoodsRow g;
            g.code = toText(q.value(0));
            g.Naim = toText(q.value(1));
            g.KolVo = readMoney(q.value(2));
            g.Price = readMoney(q.value(3));
            g.Otdel = readOptionalInt(q.value(4));
            g.Nalog = readOptionalInt(q.value(5));
            g.Summa_disc = readOptionalMoney(q.value(6));
            g.Summa = readOptionalMoney(q.value(7));
            g.barcode = toText(q.value(8));
            g.PriznakSposobaRacheta = readOptionalInt(q.value(9));
            g.PriznakPredmetaRacheta = readOptionalInt(q.value(10));
            r.goods.push_back(g);
        }
    }
    {
        // dbEndCheckOtloj
        QSqlQuery q(db);
        // The select lists Summ_check and Summ_discount first, so Sum1 to Sum16 sit at columns 2
        // to 17; only the first end row is used.
        q.prepare(R"(SELECT "Summ_check", "Summ_discount")" + sumColumns() +
                  R"( FROM "EndCheckOtloj" WHERE "nn_head" = :nn ORDER BY "nn" LIMIT 1)");
        q.bindValue(":nn", nn);
        if (!q.exec()) {
            return std::nullopt;
        }
        // With no end row, the totals keep their defaults and every Sum stays empty.
        if (q.next()) {
            r.end.Summ_check = readMoney(q.value(0));
            r.end.Summ_discount = readMoney(q.value(1));
            for (int k = 0; k < 16; ++k) {
                const QVariant v = q.value(2 + k);
                r.end.Sum[static_cast<size_t>(k)] = readOptionalMoney(v);
            }
        }
    }
    return r;
}

bool deleteQueuedReceipt(const QSqlDatabase& db, qint64 nn, QString* error) {
    // Children go first and the head last; && stops at the first failed delete, leaving *error
    // from that step and earlier deletes for the caller's rollback.
    return deleteWhere(db, R"(DELETE FROM "goodsCheckOtloj" WHERE "nn_head" = :nn)", nn, error) &&
           deleteWhere(db, R"(DELETE FROM "EndCheckOtloj" WHERE "nn_head" = :nn)", nn, error) &&
           deleteWhere(db, R"(DELETE FROM "queueAttempts" WHERE "nn_head" = :nn)", nn, error) &&
           deleteWhere(db, R"(DELETE FROM "HeadCheckOtloj" WHERE "nn" = :nn)", nn, error);
}

// One upsert both creates the counter at 1 and increments it, and RETURNING hands back the new
// total; on the third failure it returns 3.
int countQueueAttempt(const QSqlDatabase& db, qint64 nn) {
    QSqlQuery q(db);
    q.prepare(R"(INSERT INTO "queueAttempts" ("nn_head", "attempts", "lastAttempt")
                 VALUES (:nn, 1, :now)
                 ON CONFLICT ("nn_head") DO UPDATE SET "attempts" = "attempts" + 1,
                                                       "lastAttempt" = :now
                 RETURNING "attempts")");
    q.bindValue(":nn", nn);
    // lastAttempt is stored as local time in ISO 8601 text.
    q.bindValue(":now", nowLocal().toString(Qt::ISODate));
    // 0 when the statement fails, a value no successful count can return since counting starts at
    // 1.
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}
