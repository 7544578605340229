/*
 * Writes one printed receipt into HeadCheck, goodsCheck and EndCheck as a single transaction.
 * storeReceipt inserts the head first and takes its new nn. It then stores each goods row and the
 * end row with that nn as nn_head, and passes the same nn to the caller's hook. The transaction is
 * committed only when every one of these succeeds; any failure returns nullopt without a commit.
 * Amounts are stored as integer units through money(), and empty values are stored as typed NULLs.
 */
#include "db/receipt_tables.h"

#include "common/number_format.h"
#include "db/cached_query.h"
#include "db/transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Stores a Money as its integer units in a qlonglong, matching the INTEGER currency columns;
// quantities (KolVo) go through it too.
QVariant money(Money m) {
    return QVariant::fromValue<qlonglong>(m.units());
}

// Returns the nn the database assigned to the new head row, read through lastInsertId, or nullopt
// when preparing or running the insert fails.
std::optional<qint64> insertHead(const QSqlDatabase& db, const HeadCheckRow& h) {
    sqlutil::CachedQuery q(
        db, R"(INSERT INTO "HeadCheck" ("NumPos", "NumDoc", "TypeCheck", "EmailTelephone",
                 "eShop", "NumCheck", "DateCheck", "TimeCheck", "SummCheck", "NumSession",
                 "typeTax", "cashier", "INN", "Customer")
                 VALUES (:NumPos, :NumDoc, :TypeCheck, :EmailTelephone, :eShop, :NumCheck,
                 :DateCheck, :TimeCheck, :SummCheck, :NumSession, :typeTax, :cashier, :INN,
                 :Customer))");
    q->bindValue(":NumPos", h.NumPos);
    q->bindValue(":NumDoc", h.NumDoc);
    q->bindValue(":TypeCheck", h.TypeCheck);
    q->bindValue(":EmailTelephone", h.EmailTelephone);
    q->bindValue(":eShop", h.eShop ? 1 : 0);
    q->bindValue(":NumCheck", h.NumCheck);
    q->bindValue(":DateCheck", fmt::storageDate(h.DateCheck));
    q->bindValue(":TimeCheck", fmt::storageTime(h.TimeCheck));
    q->bindValue(":SummCheck", money(h.SummCheck));
    q->bindValue(":NumSession", h.NumSession);
    q->bindValue(":typeTax", h.typeTax);
    q->bindValue(":cashier", h.cashier);
    q->bindValue(":INN", h.INN);
    q->bindValue(":Customer", h.Customer);
    if (!q.ok() || !q->exec()) {
        return std::nullopt;
    }
    return q->lastInsertId().toLongLong();
}

bool insertGoods(const QSqlDatabase& db, qint64 nnHead, const GoodsCheckRow& g) {
    sqlutil::CachedQuery q(
        db, R"(INSERT INTO "goodsCheck" ("code", "Naim", "KolVo", "Price", "Otdel", "Nalog",
                 "Summa_disc", "Summa", "barcode", "nn_head", "PriznakSposobaRacheta",
                 "PriznakPredmetaRacheta")
                 VALUES (:code, :Naim, :KolVo, :Price, :Otdel, :Nalog, :Summa_disc, :Summa,
                 :barcode, :nn_head, :PriznakSposobaRacheta, :PriznakPredmetaRacheta))");
    q->bindValue(":code", g.code);
    q->bindValue(":Naim", g.Naim);
    q->bindValue(":KolVo", money(g.KolVo));
    q->bindValue(":Price", money(g.Price));
    q->bindValue(":Otdel", g.Otdel);
    // An empty Nalog is stored as NULL, bound as a null int QVariant, rather than as 0.
    q->bindValue(":Nalog", g.Nalog ? QVariant(*g.Nalog) : QVariant(QMetaType::fromType<int>()));
    q->bindValue(":Summa_disc", money(g.Summa_disc));
    q->bindValue(":Summa", money(g.Summa));
    q->bindValue(":barcode", g.barcode);
    q->bindValue(":nn_head", nnHead);
    q->bindValue(":PriznakSposobaRacheta", g.PriznakSposobaRacheta);
    q->bindValue(":PriznakPredmetaRacheta", g.PriznakPredmetaRacheta);
    return q.ok() && q->exec();
}

bool insertEnd(const QSqlDatabase& db, qint64 nnHead, const EndCheckRow& e) {
    // The sixteen Sum columns and their placeholders are added in a loop, keeping both lists in
    // the same order; for k = 3 it appends , "Sum3" to columns and , :Sum3 to values.
    QString columns = R"("nn_head", "Summ_check", "Summ_discount")";
    QString values = ":nn_head, :Summ_check, :Summ_discount";
    for (int k = 1; k <= 16; ++k) {
        columns += QString(R"(, "Sum%1")").arg(k);
        values += QString(", :Sum%1").arg(k);
    }
    sqlutil::CachedQuery q(db,
                           R"(INSERT INTO "EndCheck" ()" + columns + ") VALUES (" + values + ")");
    q->bindValue(":nn_head", nnHead);
    q->bindValue(":Summ_check", money(e.Summ_check));
    q->bindValue(":Summ_discount", money(e.Summ_discount));
    for (int k = 1; k <= 16; ++k) {
        // Sum and emptySums are indexed from 0, so Sum3 takes element and bit 2. A set bit binds a
        // null qlonglong instead of the amount, which leaves that kind empty in the row.
        const size_t kind = static_cast<size_t>(k - 1);
        q->bindValue(QString(":Sum%1").arg(k), e.emptySums[kind]
                                                   ? QVariant(QMetaType::fromType<qlonglong>())
                                                   : money(e.Sum[kind]));
    }
    return q.ok() && q->exec();
}

} // namespace

std::optional<qint64> storeReceipt(const QSqlDatabase& db, const HeadCheckRow& head,
                                   const std::vector<GoodsCheckRow>& goods, const EndCheckRow& end,
                                   const std::function<bool(qint64)>& alsoInTransaction) {
    Transaction transaction(db);
    if (!transaction.isActive()) {
        return std::nullopt;
    }
    const auto nnHead = insertHead(db, head);
    bool ok = nnHead.has_value();
    // Once ok is false nothing further runs, so *nnHead is read only after insertHead produced a
    // value. The first goods row that fails stops the loop.
    for (size_t i = 0; ok && i < goods.size(); ++i) {
        ok = insertGoods(db, *nnHead, goods[i]);
    }
    ok = ok && insertEnd(db, *nnHead, end);
    // The hook runs last, while the transaction is still open, and gets the head's nn; when there
    // is no hook, this step counts as success.
    ok = ok && (!alsoInTransaction || alsoInTransaction(*nnHead));
    // A failed commit is reported like a failed step, with nullopt, so a caller never receives an
    // nn that was not committed.
    if (!ok || !transaction.commit()) {
        return std::nullopt; // the transaction rolls back as it goes
    }
    return nnHead;
}
