/*
 * Reads and writes the rows of "printJournal". open inserts an entry in state printing;
 * markPrinted, setStored, markArchived, setReason and hold change one entry by its "nn", and
 * remove deletes it. Every read selects kColumns and turns a row into an Entry with readEntry, so
 * the two must keep the same order. Times are stored as ISO text of local time, and updates made
 * through updateOne also stamp "updated".
 */
#include "db/print_journal.h"

#include "common/clock.h"
#include "db/cached_query.h"
#include "db/sql_util.h"

#include <QCryptographicHash>
#include <QSqlQuery>
#include <QVariant>
#include <functional>

namespace journal {

namespace {

using namespace sqlutil;

// The order here is the index order that readEntry reads by. Adding or moving a column needs the
// same change in readEntry, or fields read the wrong columns.
const QString kColumns = QStringLiteral(
    R"("nn", "kind", "key", "hash", "state", "NumPos", "type_pos", "FN", "lastDocument",
       "documentKind", "operationType", "total", "documentNumber", "fiscalSign",
       "documentDateTime", "NumSession", "NumCheck", "nn_head", "payload", "created", "updated",
       "reason", "held", "lines")");

QString stamp(const QDateTime& dt) {
    return dt.isValid() ? dt.toString(Qt::ISODate) : QString();
}

// Binds a missing time as a typed NULL, so COALESCE in markPrinted keeps the stored time and open
// stores no time.
QVariant stampOrNull(const QDateTime& dt) {
    return dt.isValid() ? QVariant(dt.toString(Qt::ISODate))
                        : QVariant(QMetaType::fromType<QString>());
}

QDateTime dateTimeOf(const QVariant& value) {
    return QDateTime::fromString(toText(value), Qt::ISODate);
}

// Any text other than "printed" or "archived" reads as Printing, so an unknown state counts as
// open.
State stateOf(const QString& name) {
    if (name == QLatin1String("printed"))
        return State::Printed;
    if (name == QLatin1String("archived"))
        return State::Archived;
    return State::Printing;
}

// Only lastDocument and total keep NULL apart from a value: a NULL there stays nullopt. Every
// other column goes through the sqlutil conversions as it is.
Entry readEntry(const QSqlQuery& q) {
    Entry e;
    e.id = toInt64(q.value(0));
    e.kind = toText(q.value(1));
    e.key = toText(q.value(2));
    e.hash = toText(q.value(3));
    e.state = stateOf(toText(q.value(4)));
    e.registrar = toInt(q.value(5));
    e.make = toInt(q.value(6));
    e.fiscalStorage = toText(q.value(7));
    if (!q.value(8).isNull())
        e.lastDocument = toInt64(q.value(8));
    e.documentKind = toInt(q.value(9));
    e.operationType = toInt(q.value(10));
    if (!q.value(11).isNull())
        e.total = Money::fromUnits(toInt64(q.value(11)));
    e.documentNumber = toInt64(q.value(12));
    e.fiscalSign = toInt64(q.value(13));
    e.documentDateTime = dateTimeOf(q.value(14));
    e.shiftNumber = toInt(q.value(15));
    e.receiptNumber = toInt(q.value(16));
    e.nnHead = toInt64(q.value(17));
    e.payload = toText(q.value(18));
    e.created = dateTimeOf(q.value(19));
    e.updated = dateTimeOf(q.value(20));
    e.reason = toText(q.value(21));
    e.held = toText(q.value(22));
    e.lines = toInt(q.value(23));
    return e;
}

// A null QString binds as NULL; these columns hold empty text instead.
QString notNull(const QString& text) {
    return text.isNull() ? QStringLiteral("") : text;
}

QString now() {
    return stamp(nowLocal());
}

// Runs an UPDATE of one entry; true when the entry was there.
bool updateOne(const QSqlDatabase& db, const QString& set,
               const std::function<void(QSqlQuery&)>& bind, qint64 id) {
    // The caller's SET text is spliced in with arg, and bind fills its placeholders before
    // :updated and :id. Success needs exactly one affected row, so an id with no row returns false
    // even though the statement ran.
    CachedQuery q(db, QStringLiteral(R"(UPDATE "printJournal" SET %1, "updated" = :updated
                                           WHERE "nn" = :id)")
                          .arg(set));
    if (!q.ok()) {
        return false;
    }
    bind(*q);
    q->bindValue(QStringLiteral(":updated"), now());
    q->bindValue(QStringLiteral(":id"), id);
    return exec(*q, nullptr) && q->numRowsAffected() == 1;
}

} // namespace

// Gives the same texts that the SQL literals use and that stateOf reads back. The final return is
// reached only for a value outside the enum.
QString stateName(State state) {
    switch (state) {
    case State::Printing:
        return QStringLiteral("printing");
    case State::Printed:
        return QStringLiteral("printed");
    case State::Archived:
        return QStringLiteral("archived");
    }
    return QString();
}

// An unknown kind falls back to the kind and the key, e.g. "other 5".
QString inputName(const Entry& e) {
    if (e.kind == kind::kCheckFile) {
        return "файл " + e.key;
    }
    if (e.kind == kind::kCorrectionFile) {
        return "файл коррекции " + e.key;
    }
    if (e.kind == kind::kQueuedReceipt) {
        return "отложенный чек № " + e.key;
    }
    if (e.kind == kind::kCloudOrder) {
        return "заказ облака " + e.key;
    }
    if (e.kind == kind::kZReport) {
        return "Z-отчёт кассы № " + QString::number(e.registrar) + ", смена " +
               QString::number(e.shiftNumber);
    }
    if (e.kind == kind::kManualReceipt) {
        return QStringLiteral("чек из окна кассира");
    }
    return e.kind + " " + e.key;
}

// SHA-256 of the raw bytes as 64 lowercase hex characters. Equal content gives an equal hash,
// which is what findLive and findLatest match on.
QString contentHash(const QByteArray& content) {
    return QString::fromLatin1(
        QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
}

// Account "0042" with order 17 gives "0042/17".
QString cloudOrderKey(const QString& account, qint64 idOrder) {
    return account + QLatin1Char('/') + QString::number(idOrder);
}

QString zReportKey(int registrar, int shift) {
    return QString::number(registrar) + QLatin1Char('/') + QString::number(shift);
}

// The statement fixes the state literal 'printing' and a NULL "nn_head", which is why the entry's
// id and state are ignored. "created" and "updated" get one stamp. Any failed insert, including
// the refusal of a second live entry, returns nullopt. The new "nn" comes from lastInsertId.
std::optional<qint64> open(const QSqlDatabase& db, const Entry& e) {
    CachedQuery q(db, QStringLiteral(R"(INSERT INTO "printJournal" (
            "kind", "key", "hash", "state", "NumPos", "type_pos", "FN", "lastDocument",
            "documentKind", "operationType", "total", "documentNumber", "fiscalSign",
            "documentDateTime", "NumSession", "NumCheck", "nn_head", "payload", "created",
            "updated", "lines")
        VALUES (:kind, :key, :hash, 'printing', :pos, :make, :fn, :last, :docKind, :op, :total,
            :docNumber, :sign, :dateTime, :session, :check, NULL, :payload, :created,
            :created, :lines))"));
    if (!q.ok()) {
        return std::nullopt;
    }
    // Text columns bind empty text rather than NULL, so an empty key or hash stored here matches
    // findLive's comparison with empty text.
    q->bindValue(QStringLiteral(":kind"), notNull(e.kind));
    q->bindValue(QStringLiteral(":key"), notNull(e.key));
    q->bindValue(QStringLiteral(":hash"), notNull(e.hash));
    q->bindValue(QStringLiteral(":pos"), e.registrar);
    q->bindValue(QStringLiteral(":make"), e.make);
    q->bindValue(QStringLiteral(":fn"), notNull(e.fiscalStorage));
    // A missing lastDocument or total is stored as NULL, which readEntry turns back into nullopt.
    q->bindValue(QStringLiteral(":last"), e.lastDocument ? QVariant(*e.lastDocument)
                                                         : QVariant(QMetaType::fromType<qint64>()));
    q->bindValue(QStringLiteral(":docKind"), e.documentKind);
    q->bindValue(QStringLiteral(":op"), e.operationType);
    q->bindValue(QStringLiteral(":total"), e.total ? QVariant(qint64(e.total->units()))
                                                   : QVariant(QMetaType::fromType<qint64>()));
    q->bindValue(QStringLiteral(":docNumber"), e.documentNumber);
    q->bindValue(QStringLiteral(":sign"), e.fiscalSign);
    q->bindValue(QStringLiteral(":dateTime"), stampOrNull(e.documentDateTime));
    q->bindValue(QStringLiteral(":session"), e.shiftNumber);
    q->bindValue(QStringLiteral(":check"), e.receiptNumber);
    // The payload is bound as it is, so a null payload is stored as NULL, the same value
    // markArchived leaves.
    q->bindValue(QStringLiteral(":payload"), e.payload);
    q->bindValue(QStringLiteral(":created"), now());
    q->bindValue(QStringLiteral(":lines"), e.lines);
    if (!exec(*q, nullptr)) {
        return std::nullopt;
    }
    return q->lastInsertId().toLongLong();
}

bool markPrinted(const QSqlDatabase& db, qint64 id, const SignedDocument& d) {
    // Not synced: an entry that a power cut leaves "printing" is settled by the fiscal
    // storage, as after any failed close.
    const WithoutSync lazy(db);
    // NULL keeps the stored value.
    const auto given = [](qint64 value) {
        // Zero or a negative number binds NULL, so COALESCE keeps the value stored at open. A
        // SignedDocument with documentNumber 0 leaves the expected number in place.
        return value > 0 ? QVariant(value) : QVariant(QMetaType::fromType<qint64>());
    };
    // Clears "reason" and "held", so an entry settled as signed no longer shows as held or keeps a
    // stale reason.
    return updateOne(
        db, QStringLiteral(R"("state" = 'printed',
            "documentNumber" = COALESCE(:docNumber, "documentNumber"),
            "fiscalSign" = COALESCE(:sign, "fiscalSign"),
            "documentDateTime" = COALESCE(:dateTime, "documentDateTime"),
            "NumSession" = COALESCE(:session, "NumSession"),
            "NumCheck" = COALESCE(:check, "NumCheck"), "reason" = '', "held" = '')"),
        [&](QSqlQuery& q) {
            q.bindValue(QStringLiteral(":docNumber"), given(d.documentNumber));
            q.bindValue(QStringLiteral(":sign"), given(d.fiscalSign));
            q.bindValue(QStringLiteral(":dateTime"), stampOrNull(d.dateTime));
            q.bindValue(QStringLiteral(":session"), given(d.shiftNumber));
            q.bindValue(QStringLiteral(":check"), given(d.receiptNumber));
        },
        id);
}

// Goes through updateOne, so it also stamps "updated" and returns false for a missing entry. The
// state is left as it is.
bool setStored(const QSqlDatabase& db, qint64 id, qint64 nnHead) {
    return updateOne(
        db, QStringLiteral(R"("nn_head" = :head)"),
        [&](QSqlQuery& q) { q.bindValue(QStringLiteral(":head"), nnHead); }, id);
}

bool markArchived(const QSqlDatabase& db, qint64 id) {
    // Not synced: an entry that a power cut leaves "printed" is finished again, and its input
    // is gone by then.
    const WithoutSync lazy(db);
    // Drops the payload but keeps the row, so findLatest and findByDocument still find the entry.
    return updateOne(
        db, QStringLiteral(R"("state" = 'archived', "payload" = NULL)"), [](QSqlQuery&) {}, id);
}

// Prepared directly rather than cached. The result says only whether the DELETE ran, so an id that
// matches no row still returns true.
bool remove(const QSqlDatabase& db, qint64 id) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral(R"(DELETE FROM "printJournal" WHERE "nn" = :id)"));
    q.bindValue(QStringLiteral(":id"), id);
    return exec(q, nullptr);
}

// The "reason" <> :same condition leaves the row and its "updated" stamp alone when the text is
// unchanged. The result reports that the statement ran, not that a row changed.
bool setReason(const QSqlDatabase& db, qint64 id, const QString& reason) {
    CachedQuery q(db, QStringLiteral(R"(UPDATE "printJournal" SET "reason" = :reason,
                                           "updated" = :updated
                                         WHERE "nn" = :id AND "reason" <> :same)"));
    if (!q.ok()) {
        return false;
    }
    q->bindValue(QStringLiteral(":reason"), notNull(reason));
    q->bindValue(QStringLiteral(":same"), notNull(reason));
    q->bindValue(QStringLiteral(":updated"), now());
    q->bindValue(QStringLiteral(":id"), id);
    return exec(*q, nullptr);
}

// The same text goes to "held" and "reason", so the list shows why the entry is held.
// Entry::isHeld counts the hold only while the state is printing.
bool hold(const QSqlDatabase& db, qint64 id, const QString& why) {
    return updateOne(
        db, QStringLiteral(R"("held" = :held, "reason" = :reason)"),
        [&](QSqlQuery& q) {
            q.bindValue(QStringLiteral(":held"), notNull(why));
            q.bindValue(QStringLiteral(":reason"), notNull(why));
        },
        id);
}

// findRow gets the id for :value, and a found row is read with readEntry.
std::optional<Entry> find(const QSqlDatabase& db, qint64 id) {
    return findRow(
        db, QStringLiteral(R"(SELECT %1 FROM "printJournal" WHERE "nn" = :value)").arg(kColumns),
        id, &readEntry);
}

std::optional<Entry> findLive(const QSqlDatabase& db, const QString& kind, const QString& key,
                              const QString& hash) {
    // Archived entries are excluded, so an input whose earlier entry is archived finds nothing
    // here. The default empty hash binds as empty text and matches entries stored with an empty
    // hash, such as Z reports with no report line.
    CachedQuery q(db, QStringLiteral(R"(SELECT %1 FROM "printJournal"
                                           WHERE "kind" = :kind AND "key" = :key
                                             AND "hash" = :hash AND "state" <> 'archived')")
                          .arg(kColumns));
    if (!q.ok()) {
        return std::nullopt;
    }
    q->bindValue(QStringLiteral(":kind"), notNull(kind));
    q->bindValue(QStringLiteral(":key"), notNull(key));
    q->bindValue(QStringLiteral(":hash"), notNull(hash));
    if (!exec(*q, nullptr) || !q->next()) {
        return std::nullopt;
    }
    return readEntry(*q);
}

// Unlike findLive, this includes archived entries and ignores the key. The highest "nn", the most
// recently opened entry, wins.
std::optional<Entry> findLatest(const QSqlDatabase& db, const QString& kind, const QString& hash) {
    QSqlQuery q(db);
    if (!prepare(q,
                 QStringLiteral(R"(SELECT %1 FROM "printJournal"
                                      WHERE "kind" = :kind AND "hash" = :hash
                                      ORDER BY "nn" DESC LIMIT 1)")
                     .arg(kColumns),
                 nullptr)) {
        return std::nullopt;
    }
    q.bindValue(QStringLiteral(":kind"), notNull(kind));
    q.bindValue(QStringLiteral(":hash"), notNull(hash));
    if (!exec(q, nullptr) || !q.next()) {
        return std::nullopt;
    }
    return readEntry(q);
}

std::vector<Entry> liveEntries(const QSqlDatabase& db, std::optional<int> registrar) {
    std::vector<Entry> entries;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The registrar filter is added only when a registrar is given, and :pos is bound only then. A
    // failed prepare or query gives the same empty list as no entries.
    const QString where = registrar ? QStringLiteral(R"(AND "NumPos" = :pos)") : QString();
    if (!prepare(q,
                 QStringLiteral(R"(SELECT %1 FROM "printJournal"
                                      WHERE "state" <> 'archived' %2 ORDER BY "nn")")
                     .arg(kColumns, where),
                 nullptr)) {
        return entries;
    }
    if (registrar) {
        q.bindValue(QStringLiteral(":pos"), *registrar);
    }
    if (!exec(q, nullptr)) {
        return entries;
    }
    while (q.next()) {
        entries.push_back(readEntry(q));
    }
    return entries;
}

// Filters by the fiscal storage serial rather than "NumPos", so the entries of every registrar
// record that reaches that storage come back.
std::vector<Entry> liveEntriesOfStorage(const QSqlDatabase& db, const QString& serial) {
    std::vector<Entry> entries;
    CachedQuery q(db, QStringLiteral(R"(SELECT %1 FROM "printJournal"
                                           WHERE "state" <> 'archived' AND "FN" = :fn
                                           ORDER BY "nn")")
                          .arg(kColumns));
    if (!q.ok()) {
        return entries;
    }
    q->bindValue(QStringLiteral(":fn"), notNull(serial));
    if (!exec(*q, nullptr)) {
        return entries;
    }
    while (q->next()) {
        entries.push_back(readEntry(*q));
    }
    return entries;
}

// State is not filtered, so archived entries are found too. The first row returned is read.
std::optional<Entry> findByDocument(const QSqlDatabase& db, const QString& serial, qint64 number) {
    CachedQuery q(db, QStringLiteral(R"(SELECT %1 FROM "printJournal"
                                           WHERE "FN" = :fn AND "documentNumber" = :number)")
                          .arg(kColumns));
    if (!q.ok()) {
        return std::nullopt;
    }
    q->bindValue(QStringLiteral(":fn"), notNull(serial));
    q->bindValue(QStringLiteral(":number"), number);
    if (!exec(*q, nullptr) || !q->next()) {
        return std::nullopt;
    }
    return readEntry(*q);
}

} // namespace journal
