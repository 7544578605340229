#pragma once

#include "common/money.h"

#include <QByteArray>
#include <QDateTime>
#include <QSqlDatabase>
#include <QString>
#include <optional>
#include <vector>

// The print journal (table "printJournal"): what makes every print path exactly-once.
//
// Each document that a path hands to a registrar gets an entry, opened right before the
// registrar is told to close (fiscalise) the document. The entry says where it goes (the
// registrar, its make and its fiscal storage's serial number), the number of the storage's
// last fiscal document at that moment, and what the storage will hold if the close goes
// through (the document kind, and for receipts the operation type and total). Should the
// process die, the link drop or the close report a failure, the fiscal storage itself tells
// whether the document was signed: the documents after the recorded one are looked up
// (fiscal/journal_resolution.h does that). Counters of the registrar are no evidence.
//
// The life of an entry:
//   printing  opened before the close; whether the document was signed is not known yet
//   printed   the fiscal storage holds the document (or the registrar confirmed the close);
//             the path still has to finish: store its rows, answer the sender, end the input
//   archived  the input has ended (file archived or deleted, queue rows removed, order marked
//             done); a new input with the same key and content is a new document
// An entry whose document was never signed is removed (remove), so its input prints afresh.
//
// An open entry is held for the operator (hold) when the registrar reported a close but its
// fiscal storage shows another document in its place, or when the operator is to decide: no
// lookup settles it then, and it holds back its fiscal storage until the operator records what
// the device's own report says (`tamblo-checkd journal settle`). Entries that cannot be decided
// keep the last reason why (setReason), for the operator's list and the status.
//
// Open entries belong to a fiscal storage, not to a registrar record: every record that reaches
// the same storage waits for them (liveEntriesOfStorage). A fiscal document is the document of
// one entry only (the schema refuses a second entry naming it).
//
// Kind and key name the input; at most one live (not archived) entry exists per kind, key
// and hash. Keys by kind:
//   kind::kCheckFile       receipt file ("ch_*.txt"): key the file name, hash its content
//   kind::kCorrectionFile  correction file ("crr_*.txt"): key the file name, hash its content
//   kind::kQueuedReceipt   receipt of the deferred queue: key the queue's nn
//   kind::kCloudOrder      cloud order: key cloudOrderKey(account, id_order)
//   kind::kZReport         Z report: key zReportKey(registrar, shift), hash the place that
//                          asked for it when it must be found again (a line of a report
//                          file), else empty
//   kind::kManualReceipt   receipt rung up in the supervisor window: key a fresh identifier
//                          per receipt, payload its rows
//
// Every function works on the connection it is given and returns false / nullopt when the
// database refuses; none opens a transaction of its own, so a caller may make one part of
// its own transaction (setStored belongs in the transaction that stores the path's rows).
// A connection is used on the thread that opened it; the work thread owns the journal.
namespace journal {

namespace kind {
inline const QString kCheckFile = QStringLiteral("check_file");
inline const QString kCorrectionFile = QStringLiteral("correction_file");
inline const QString kQueuedReceipt = QStringLiteral("queued_receipt");
inline const QString kCloudOrder = QStringLiteral("cloud_order");
inline const QString kZReport = QStringLiteral("z_report");
inline const QString kManualReceipt = QStringLiteral("manual_receipt");
} // namespace kind

// Fiscal document kinds (the same for every make).
namespace document {
constexpr int kShiftOpening = 2;
constexpr int kReceipt = 3;
constexpr int kShiftClosing = 5;
constexpr int kCorrectionReceipt = 31;
} // namespace document

enum class State { Printing, Printed, Archived };

struct Entry {
    qint64 id = 0; // "nn"; set by open
    QString kind;
    QString key;
    QString hash; // content hash where the input has content (contentHash), else empty
    State state = State::Printing;

    // Recorded when the entry opens.
    int registrar = 0;     // "NumPos": the registrar's logical number
    int make = 0;          // "type_pos": 1 Shtrih-M, 2 ATOL
    QString fiscalStorage; // "FN": serial number of the registrar's fiscal storage
    // The number of the storage's last fiscal document right before the close; nullopt when
    // it is not known (entries taken over from the journal of input files).
    std::optional<qint64> lastDocument;
    int documentKind = 0;       // expected: document::kReceipt, kCorrectionReceipt, kShiftClosing
    int operationType = 0;      // receipts: tag 1054 (1 income, 2 income return, 3 expense,
                                // 4 expense return); 0 where it does not apply
    std::optional<Money> total; // receipts: the total the storage will hold
    // Receipts: the goods lines `total` adds up. A registrar rounds each line's sum to the
    // kopeck, so the storage's total may differ from `total` by under a kopeck a line.
    int lines = 0;

    // The registrar's numbers: expected ones when the entry opens, the storage's own once the
    // document is found there (markPrinted).
    qint64 documentNumber = 0; // fiscal document number, 0 until known
    qint64 fiscalSign = 0;     // 0 until known
    QDateTime documentDateTime;
    int shiftNumber = 0;   // "NumSession"
    int receiptNumber = 0; // "NumCheck": number of a receipt within its shift

    qint64 nnHead = 0; // the HeadCheck row once the path stored the receipt, else 0
    // What the path needs to finish the entry after a crash, in a form of its own choosing
    // (a receipt file keeps its content; a Z report the counters it clears). Cleared when the
    // entry is archived.
    QString payload;

    QDateTime created;
    QDateTime updated;

    QString reason; // why it is not decided yet (or how an earlier conflict was resolved)
    QString held;   // non-empty: held for the operator, and why

    bool isOpen() const { return state == State::Printing; }
    bool isHeld() const { return isOpen() && !held.isEmpty(); }
};

// What the fiscal storage (or the confirmed close) told about a signed document. Fields left
// at 0 or invalid keep the entry's values.
struct SignedDocument {
    qint64 documentNumber = 0;
    qint64 fiscalSign = 0;
    QDateTime dateTime;
    int shiftNumber = 0;
    int receiptNumber = 0;
};

QString contentHash(const QByteArray& content);
QString cloudOrderKey(const QString& account, qint64 idOrder);
QString zReportKey(int registrar, int shift);

// Opens `entry` in state printing (its id and state are ignored). Refused (nullopt) when the
// database fails or a live entry with the same kind, key and hash exists: the caller must
// then not close the document.
std::optional<qint64> open(const QSqlDatabase& db, const Entry& entry);

// The document is signed: state printed and the registrar's numbers.
bool markPrinted(const QSqlDatabase& db, qint64 id, const SignedDocument& document);
// The path stored its rows (HeadCheck nn); part of the transaction that stores them.
bool setStored(const QSqlDatabase& db, qint64 id, qint64 nnHead);
// The input has ended: state archived, payload dropped.
bool markArchived(const QSqlDatabase& db, qint64 id);
// The document was never signed: the entry goes, and its input is printed afresh.
bool remove(const QSqlDatabase& db, qint64 id);
// Why an open entry is still undecided; written only when it changed.
bool setReason(const QSqlDatabase& db, qint64 id, const QString& reason);
// Holds an open entry for the operator: no lookup decides it any more.
bool hold(const QSqlDatabase& db, qint64 id, const QString& why);

std::optional<Entry> find(const QSqlDatabase& db, qint64 id);
// The live (printing or printed) entry of an input.
std::optional<Entry> findLive(const QSqlDatabase& db, const QString& kind, const QString& key,
                              const QString& hash = QString());
// The latest entry, in any state, of that kind with that hash.
std::optional<Entry> findLatest(const QSqlDatabase& db, const QString& kind, const QString& hash);
// Live entries in the order they were opened; of one registrar when given.
std::vector<Entry> liveEntries(const QSqlDatabase& db, std::optional<int> registrar = {});
// Live entries sent to fiscal storage `serial`, in the order they were opened.
std::vector<Entry> liveEntriesOfStorage(const QSqlDatabase& db, const QString& serial);
// The entry that names fiscal document `number` of storage `serial`, in any state.
std::optional<Entry> findByDocument(const QSqlDatabase& db, const QString& serial, qint64 number);

QString stateName(State state);
// The entry's input as the operator knows it: "файл ch_5.txt", "отложенный чек № 12",
// "заказ облака 0042/17", "Z-отчёт кассы № 1, смена 3", "чек из окна кассира",
// "файл коррекции crr_1.txt".
QString inputName(const Entry& entry);

} // namespace journal
