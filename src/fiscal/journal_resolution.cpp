/*
 * Decides, for print-journal entries still open, whether the fiscal storage signed the document
 * they sent, by walking its archive from the document number recorded before sending.
 * resolveJournalEntry and confirmJournalEntry only compute a Resolution, and record writes it to
 * the journal: marked printed, removed, or left open with a reason. PrintJournalResolver drives
 * this for one entry (resolveEntry), for all live entries (resolveAll), right after a print
 * (confirm), or on the operator's word (settleByOperator). Per-kind handlers run only after the
 * registrar is released, and a ClaimCheck keeps one storage document from being assigned to two
 * entries.
 */
#include "fiscal/journal_resolution.h"

#include "common/number_format.h"
#include "db/pos_record.h"
#include "fiscal/server_context.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Without the number of the last document before sending, the walk has no place to start, so such
// entries can never be resolved from the storage.
const QString kNoRecordedDocument =
    QStringLiteral("в журнале нет номера последнего документа ФН до закрытия");
// When the journal itself cannot be written, the outcome is turned into CannotAsk so the entry
// stays open and is tried again on the next poll.
const QString kJournalNotWritten = QStringLiteral("не удалось записать журнал печати");

Resolution cannotAsk(const QString& reason) {
    return {Resolution::Outcome::CannotAsk, {}, reason};
}

Resolution notPrinted(const QString& reason) {
    return {Resolution::Outcome::NotPrinted, {}, reason};
}

// A registrar rounds each goods line's sum to the kopeck (0.355 kg at 129.90 is 46.11 in its
// storage, 46.1145 exactly): the totals agree when they differ by less than a kopeck a line.
// A stricter test would hold every receipt with a weighed item for the operator, and after a
// crash take it for unsigned and print it again.
bool totalsAgree(const journal::Entry& entry, Money found) {
    // Entries without a total, such as shift reports, agree with any total found.
    if (!entry.total) {
        return true;
    }
    // The tolerance grows with the line count: with 3 lines a difference of 2 kopecks agrees and 3
    // does not. An entry with 0 lines still gets one kopeck through max(1, lines). In the weighed
    // example, 46.11 against 46.1145 differs by 0.0045, under one kopeck.
    constexpr std::int64_t kKopeck = Money::kScale / 100;
    const std::int64_t difference = std::abs(found.units() - entry.total->units());
    return difference < kKopeck * std::max(1, entry.lines);
}

// The operation type is compared only when the entry recorded one (non-zero); kind and total are
// always checked.
bool matches(const journal::Entry& entry, const FiscalDocument& document) {
    return document.kind == entry.documentKind &&
           (entry.operationType == 0 || document.operationType == entry.operationType) &&
           totalsAgree(entry, document.total);
}

QString kindName(int kind) {
    switch (kind) {
    case journal::document::kShiftOpening:
        return QStringLiteral("отчёт об открытии смены");
    case journal::document::kReceipt:
        return QStringLiteral("чек");
    case journal::document::kShiftClosing:
        return QStringLiteral("отчёт о закрытии смены");
    case journal::document::kCorrectionReceipt:
        return QStringLiteral("чек коррекции");
    default:
        return "документ вида " + QString::number(kind);
    }
}

QString operationName(int type) {
    // Indexed by type minus one, so types 1 to 4 are income, income return, expense, expense
    // return; any other type gives an empty name and describeDocument then adds nothing.
    static const char* const kNames[] = {"приход", "возврат прихода", "расход", "возврат расхода"};
    return type >= 1 && type <= 4 ? QString::fromUtf8(kNames[type - 1]) : QString();
}

// A document found in the storage, its total named where it has one.
QString describeFound(const FiscalDocument& d) {
    // Only receipts and correction receipts carry a meaningful total, so other kinds are described
    // without one.
    const bool hasTotal =
        d.kind == journal::document::kReceipt || d.kind == journal::document::kCorrectionReceipt;
    return describeDocument(d.kind, d.operationType,
                            hasTotal ? std::optional<Money>(d.total) : std::nullopt);
}

// The walk both lookups share: from the document after the recorded one up to `last` (when
// known), shift openings passed over, the first other document decides.
Resolution walk(const journal::Entry& entry, FiscalStorage& storage, std::optional<qint64> last,
                const ClaimCheck& claimedElsewhere) {
    // With last known, only the documents signed since the recorded one are asked: recorded 120
    // and last 123 asks 121, 122, 123. Without last, the loop runs until the storage reports a
    // number as Missing.
    for (qint64 n = *entry.lastDocument + 1; !last || n <= *last; ++n) {
        const DocumentLookup lookup = storage.findDocument(n);
        switch (lookup.outcome) {
        case DocumentLookup::Outcome::Unavailable:
            return cannotAsk(lookup.error);
        // Inside the known range a Missing number means the storage failed to give a document it
        // must hold, so nothing is decided; past the end, Missing means nothing was signed after
        // the recorded document.
        case DocumentLookup::Outcome::Missing:
            if (last) {
                return cannotAsk("ФН не выдаёт документ № " + QString::number(n));
            }
            return notPrinted("после ФД № " + QString::number(*entry.lastDocument) +
                              " документов в ФН нет");
        case DocumentLookup::Outcome::Found:
            break;
        }
        const FiscalDocument& d = lookup.document;
        // A path that had to open a shift signs the opening first, so openings are passed over
        // unless the entry is itself a shift opening.
        if (d.kind == journal::document::kShiftOpening &&
            entry.documentKind != journal::document::kShiftOpening) {
            continue; // the path opened the shift on its way to its document
        }
        // Only the first document that is not skipped is judged: a match not already claimed by
        // another entry counts as printed; anything else, including a match claimed elsewhere,
        // counts as not printed.
        if (matches(entry, d) && !(claimedElsewhere && claimedElsewhere(n))) {
            return {Resolution::Outcome::Printed, d, {}};
        }
        QString what = "ФД № " + QString::number(n) + " - " + describeFound(d);
        if (matches(entry, d)) {
            what += ", он уже записан за другим документом журнала";
        }
        return notPrinted(what);
    }
    // Reached when last equals the recorded number, or when every document after it was a skipped
    // shift opening.
    return notPrinted("после ФД № " + QString::number(*entry.lastDocument) +
                      " документов в ФН нет");
}

QString expected(const journal::Entry& entry) {
    return describeDocument(entry.documentKind, entry.operationType, entry.total);
}

// The lambda captures the database, the entry id and the serial by value, so it can be called
// after the entry goes away. It answers true only when another entry already holds that document
// number on that storage.
ClaimCheck claimsOf(const QSqlDatabase& db, const journal::Entry& entry, const QString& serial) {
    return [db, id = entry.id, serial](qint64 number) {
        const std::optional<journal::Entry> other = journal::findByDocument(db, serial, number);
        return other && other->id != id;
    };
}

QString who(const journal::Entry& entry, const QString& described) {
    return "Касса № " + QString::number(entry.registrar) + ". " + described;
}

} // namespace

// For example, a receipt with operation type 1 and a total gives the receipt name, the income name
// and the formatted sum, joined by commas.
QString describeDocument(int kind, int operationType, const std::optional<Money>& total) {
    QString text = kindName(kind);
    if (const QString op = operationName(operationType); !op.isEmpty()) {
        text += ", " + op;
    }
    if (total) {
        text += ", " + fmt::formatMoney(*total);
    }
    return text;
}

Resolution resolveJournalEntry(const journal::Entry& entry, FiscalStorage& storage,
                               const ClaimCheck& claimedElsewhere) {
    // Checks run in order: a recorded number, a status answer, the same storage serial when the
    // entry names one, and a last document not older than the recorded one; only then the bounded
    // walk.
    if (!entry.lastDocument) {
        return cannotAsk(kNoRecordedDocument);
    }
    QString error;
    const std::optional<FiscalStorageStatus> status = storage.status(&error);
    if (!status) {
        return cannotAsk(error);
    }
    if (!entry.fiscalStorage.isEmpty() && status->serial != entry.fiscalStorage) {
        return cannotAsk("на кассе ФН № " + status->serial + ", документ отправлен в ФН № " +
                         entry.fiscalStorage);
    }
    // A last document older than the recorded one cannot belong to the storage the number was read
    // from, so nothing is decided.
    if (status->lastDocument < *entry.lastDocument) {
        return cannotAsk("последний документ ФН № " + QString::number(status->lastDocument) +
                         " раньше записанного № " + QString::number(*entry.lastDocument));
    }
    return walk(entry, storage, status->lastDocument, claimedElsewhere);
}

Resolution confirmJournalEntry(const journal::Entry& entry, FiscalStorage& storage,
                               const ClaimCheck& claimedElsewhere) {
    if (!entry.lastDocument) {
        return cannotAsk(kNoRecordedDocument);
    }
    // No status is asked and the walk is unbounded: used right after the registrar reported the
    // document made, so the first document after the recorded one is expected to exist.
    return walk(entry, storage, std::nullopt, claimedElsewhere);
}

void PrintJournalResolver::registerKind(const QString& kind, Handler handler) {
    m_handlers[kind] = std::move(handler);
}

const PrintJournalResolver::Handler* PrintJournalResolver::handler(const QString& kind) const {
    const auto it = m_handlers.find(kind);
    return it == m_handlers.end() ? nullptr : &it->second;
}

QString PrintJournalResolver::describe(const journal::Entry& entry) const {
    const Handler* h = handler(entry.kind);
    // Without a handler or its describe, the entry is named by its kind and key.
    return h && h->describe ? h->describe(entry) : entry.kind + " " + entry.key;
}

bool PrintJournalResolver::blocks(const journal::Entry& entry) {
    // An open entry without a recorded number does not block, since it can never be checked in the
    // storage; a held one blocks whether or not it has a number.
    return entry.isOpen() && (entry.lastDocument.has_value() || entry.isHeld());
}

void PrintJournalResolver::noteUndecided(ServerContext& ctx, const journal::Entry& entry,
                                         const QString& reason) {
    // Skipping a reason already stored keeps every poll from logging the same line again and
    // rewriting the journal.
    if (entry.reason == reason) {
        return; // said already; the status and the operator's list keep saying it
    }
    ctx.logLine(who(entry, describe(entry)) + " - не удалось проверить в ФН: " + reason +
                ". Повторим при следующем опросе");
    journal::setReason(ctx.sql(), entry.id, reason);
}

// Printed marks the entry with the document's number, fiscal sign and time; NotPrinted deletes the
// entry so its document can be printed again. When either journal write fails, the result becomes
// CannotAsk and falls through to noteUndecided. The returned value is the possibly changed
// resolution.
Resolution PrintJournalResolver::record(ServerContext& ctx, const journal::Entry& entry,
                                        Resolution resolution) {
    const QString name = who(entry, describe(entry));
    switch (resolution.outcome) {
    case Resolution::Outcome::Printed: {
        const FiscalDocument& d = resolution.document;
        journal::SignedDocument signedDocument;
        signedDocument.documentNumber = d.number;
        signedDocument.fiscalSign = d.fiscalSign;
        signedDocument.dateTime = d.dateTime;
        if (!journal::markPrinted(ctx.sql(), entry.id, signedDocument)) {
            resolution = cannotAsk(kJournalNotWritten);
            break;
        }
        ctx.logLine(name + " найден в ФН: ФД № " + QString::number(d.number) + " от " +
                    fmt::formatDateTime(d.dateTime) + ". Повторно не печатаем");
        return resolution;
    }
    case Resolution::Outcome::NotPrinted:
        if (!journal::remove(ctx.sql(), entry.id)) {
            resolution = cannotAsk(kJournalNotWritten);
            break;
        }
        ctx.logLine(name + " не найден в ФН: документ не пробит");
        return resolution;
    case Resolution::Outcome::CannotAsk:
        break;
    }
    noteUndecided(ctx, entry, resolution.reason);
    return resolution;
}

Resolution PrintJournalResolver::settle(ServerContext& ctx, const journal::Entry& entry,
                                        FiscalStorage& storage) {
    return record(
        ctx, entry,
        resolveJournalEntry(entry, storage, claimsOf(ctx.sql(), entry, entry.fiscalStorage)));
}

// Returns true only when the entry was marked printed. A mismatch holds the entry for the
// operator; failing to ask leaves it open for the next poll.
bool PrintJournalResolver::confirm(ServerContext& ctx, const journal::Entry& entry,
                                   FiscalStorage& storage, const journal::SignedDocument& known) {
    const Resolution found =
        confirmJournalEntry(entry, storage, claimsOf(ctx.sql(), entry, entry.fiscalStorage));
    switch (found.outcome) {
    case Resolution::Outcome::Printed: {
        // Fields already known from the print are kept; the number and fiscal sign come from the
        // storage, and its time only when the print gave no valid one.
        journal::SignedDocument signedDocument = known;
        signedDocument.documentNumber = found.document.number;
        signedDocument.fiscalSign = found.document.fiscalSign;
        if (!signedDocument.dateTime.isValid()) {
            signedDocument.dateTime = found.document.dateTime;
        }
        if (journal::markPrinted(ctx.sql(), entry.id, signedDocument)) {
            return true;
        }
        noteUndecided(ctx, entry, kJournalNotWritten);
        return false;
    }
    case Resolution::Outcome::NotPrinted: {
        // The registrar said the document was made, its storage shows another: only the
        // operator, with the device's own report in hand, can say what was signed.
        const QString why = "касса сообщила о пробитии, а в ФН " + found.reason +
                            " вместо ожидаемого (" + expected(entry) + ")";
        ctx.logLine("Ошибка. " + who(entry, describe(entry)) + ": " + why +
                    ". Документ ждёт решения оператора (tamblo-checkd journal list)");
        journal::hold(ctx.sql(), entry.id, why);
        return false;
    }
    case Resolution::Outcome::CannotAsk:
        break;
    }
    noteUndecided(ctx, entry, found.reason);
    return false;
}

// Handlers and their finish step are optional; an entry without one is left as it is.
void PrintJournalResolver::finish(ServerContext& ctx, const journal::Entry& entry) const {
    if (const Handler* h = handler(entry.kind); h && h->finish) {
        h->finish(ctx, entry);
    }
}

// Settles every live entry of the storage the registrar has now, plus that registrar's entries
// that name no storage, sorting them into closed ones to finish, never signed ones and undecided
// ones.
PrintJournalResolver::Settled
PrintJournalResolver::settleStorage(ServerContext& ctx, int num, FiscalStorage& storage,
                                    const FiscalStorageStatus& status) {
    Settled settled;
    std::vector<journal::Entry> entries = journal::liveEntriesOfStorage(ctx.sql(), status.serial);
    for (const journal::Entry& e : journal::liveEntries(ctx.sql(), num)) {
        if (e.fiscalStorage.isEmpty()) {
            entries.push_back(e); // from before entries named their storage
        }
    }
    for (const journal::Entry& entry : entries) {
        if (!entry.isOpen()) {
            settled.toFinish.push_back(entry);
            continue;
        }
        if (entry.isHeld()) {
            settled.undecided.push_back(entry);
            continue;
        }
        // record has already written the outcome, so the entry is read again where its stored
        // state matters afterwards.
        const Resolution resolution = record(
            ctx, entry,
            entry.lastDocument
                ? resolveJournalEntry(entry, storage, claimsOf(ctx.sql(), entry, status.serial))
                : cannotAsk(kNoRecordedDocument));
        switch (resolution.outcome) {
        case Resolution::Outcome::Printed:
            if (const auto updated = journal::find(ctx.sql(), entry.id)) {
                settled.toFinish.push_back(*updated);
            }
            break;
        case Resolution::Outcome::NotPrinted:
            settled.neverSigned.push_back(entry);
            break;
        case Resolution::Outcome::CannotAsk:
            // An entry left open is reported as undecided only when it still blocks.
            if (const auto updated = journal::find(ctx.sql(), entry.id);
                updated && blocks(*updated)) {
                settled.undecided.push_back(*updated);
            }
            break;
        }
    }
    return settled;
}

// Handlers for never signed entries run before the finish handlers of closed and printed ones.
void PrintJournalResolver::runHandlers(ServerContext& ctx, const Settled& settled) {
    for (const journal::Entry& entry : settled.neverSigned) {
        if (const Handler* h = handler(entry.kind); h && h->notPrinted) {
            h->notPrinted(ctx, entry);
        }
    }
    for (const journal::Entry& entry : settled.toFinish) {
        finish(ctx, entry);
    }
}

// The recorded registrar comes first when it still exists, then every other registrar whose record
// shows the same storage serial. An empty or non-numeric serial converts to 0, so then only the
// recorded registrar is tried.
std::vector<int> PrintJournalResolver::candidates(ServerContext& ctx,
                                                  const journal::Entry& entry) const {
    std::vector<int> nums;
    if (findPos(ctx.sql(), entry.registrar)) {
        nums.push_back(entry.registrar);
    }
    const qint64 serial = entry.fiscalStorage.toLongLong();
    if (serial != 0) {
        for (const PosRecord& pos : loadAllPos(ctx.sql())) {
            if (pos.FN == serial && pos.num != entry.registrar) {
                nums.push_back(pos.num);
            }
        }
    }
    return nums;
}

// Candidates are tried in order and the first whose storage answers with the expected serial
// settles all entries of that storage, not just this one; reason keeps the last failure so the
// note says why no candidate served.
void PrintJournalResolver::resolveEntry(ServerContext& ctx, const journal::Entry& entry) {
    if (!entry.isOpen()) {
        finish(ctx, entry);
        return;
    }
    if (entry.isHeld()) {
        return; // the operator decides
    }
    if (!entry.lastDocument) {
        record(ctx, entry, cannotAsk(kNoRecordedDocument));
        return;
    }
    QString reason;
    for (int num : candidates(ctx, entry)) {
        Settled settled;
        {
            QString error;
            const std::unique_ptr<FiscalStorage> storage = openFiscalStorage(ctx, num, &error);
            if (!storage) {
                reason = error;
                continue;
            }
            const std::optional<FiscalStorageStatus> status = storage->status(&error);
            if (!status) {
                reason = error;
                continue;
            }
            if (!entry.fiscalStorage.isEmpty() && status->serial != entry.fiscalStorage) {
                reason = "на кассе № " + QString::number(num) + " ФН № " + status->serial +
                         ", документ отправлен в ФН № " + entry.fiscalStorage;
                continue;
            }
            settled = settleStorage(ctx, num, *storage, *status);
        } // the registrar is released before any handler runs
        runHandlers(ctx, settled);
        return;
    }
    // An empty reason here means no registrar was a candidate at all.
    if (reason.isEmpty()) {
        reason = "ФН № " + entry.fiscalStorage + " не найден ни на одной кассе";
    }
    noteUndecided(ctx, entry, reason);
}

// A first pass finishes closed entries, notes entries without a recorded number, and collects the
// storage serials of the open entries not held. Then each registrar is reached once, and the loop
// stops early when every pending storage has been settled.
void PrintJournalResolver::resolveAll(ServerContext& ctx) {
    const std::vector<journal::Entry> live = journal::liveEntries(ctx.sql());
    if (live.empty()) {
        return;
    }
    ctx.logLine("Проверка незавершённых документов в ФН");
    std::set<QString> pending; // storages with open entries to look up
    for (const journal::Entry& entry : live) {
        if (!entry.isOpen()) {
            finish(ctx, entry);
        } else if (!entry.lastDocument) {
            record(ctx, entry, cannotAsk(kNoRecordedDocument));
        } else if (!entry.isHeld()) {
            pending.insert(entry.fiscalStorage);
        }
    }
    // Each registrar is reached once and settles the entries of the storage it has now, which
    // need not be the one its record had when the entries were made.
    std::map<QString, QString> unreachable; // why a storage's entries stay open
    for (const PosRecord& pos : loadAllPos(ctx.sql())) {
        if (pending.empty()) {
            break;
        }
        Settled settled;
        {
            QString error;
            const std::unique_ptr<FiscalStorage> storage = openFiscalStorage(ctx, pos.num, &error);
            std::optional<FiscalStorageStatus> status;
            if (storage) {
                status = storage->status(&error);
            }
            if (!status) {
                // emplace keeps the first reason given for a storage, so a later unreachable
                // registrar does not overwrite it.
                for (const journal::Entry& entry : journal::liveEntries(ctx.sql(), pos.num)) {
                    unreachable.emplace(entry.fiscalStorage,
                                        "касса № " + QString::number(pos.num) + ": " + error);
                }
                continue;
            }
            if (!pending.count(status->serial)) {
                continue;
            }
            settled = settleStorage(ctx, pos.num, *storage, *status);
            pending.erase(status->serial);
        }
        runHandlers(ctx, settled);
    }
    // Entries whose storage stayed pending get the reason their registrar could not be reached, or
    // that the storage was found on no registrar.
    for (const journal::Entry& entry : journal::liveEntries(ctx.sql())) {
        if (!entry.isOpen() || entry.isHeld() || !pending.count(entry.fiscalStorage)) {
            continue;
        }
        const auto it = unreachable.find(entry.fiscalStorage);
        noteUndecided(ctx, entry,
                      it != unreachable.end()
                          ? it->second
                          : "ФН № " + entry.fiscalStorage + " не найден ни на одной кассе");
    }
}

// On not printed the entry is removed and the kind's notPrinted handler runs. On printed, a given
// document number must not already belong to another entry of the same storage, and is checked
// against the storage where it can be reached. The entry is then marked printed and finished.
bool PrintJournalResolver::settleByOperator(ServerContext& ctx, qint64 id, bool printed,
                                            std::optional<qint64> documentNumber, QString* done,
                                            QString* error) {
    const std::optional<journal::Entry> entry = journal::find(ctx.sql(), id);
    if (!entry) {
        *error = "нет записи журнала № " + QString::number(id);
        return false;
    }
    if (!entry->isOpen()) {
        *error = "запись № " + QString::number(id) + " уже решена (" +
                 journal::stateName(entry->state) + ")";
        return false;
    }
    const QString name = who(*entry, describe(*entry));
    if (!printed) {
        if (!journal::remove(ctx.sql(), id)) {
            *error = kJournalNotWritten;
            return false;
        }
        ctx.logLine(name + ": оператор отметил, что документ не пробит. Будет напечатан заново");
        if (const Handler* h = handler(entry->kind); h && h->notPrinted) {
            h->notPrinted(ctx, *entry);
        }
        *done = "Запись № " + QString::number(id) + " удалена: " + describe(*entry) +
                " будет напечатан заново.";
        return true;
    }
    journal::SignedDocument signedDocument;
    if (documentNumber) {
        if (const auto other =
                journal::findByDocument(ctx.sql(), entry->fiscalStorage, *documentNumber);
            other && other->id != id) {
            *error = "ФД № " + QString::number(*documentNumber) + " уже записан за записью № " +
                     QString::number(other->id) + " (" + describe(*other) + ")";
            return false;
        }
        signedDocument.documentNumber = *documentNumber;
        // Where the storage can be asked, the document named must be the entry's kind of
        // document; where it cannot (replaced, out of reach), the operator's word stands.
        for (int num : candidates(ctx, *entry)) {
            QString ignored;
            const std::unique_ptr<FiscalStorage> storage = openFiscalStorage(ctx, num, &ignored);
            if (!storage) {
                continue;
            }
            const std::optional<FiscalStorageStatus> status = storage->status(&ignored);
            if (!status || status->serial != entry->fiscalStorage) {
                continue;
            }
            const DocumentLookup lookup = storage->findDocument(*documentNumber);
            // An Unavailable answer passes through to the break: the number is accepted without
            // fiscal sign or time.
            if (lookup.outcome == DocumentLookup::Outcome::Missing) {
                *error = "в ФН № " + entry->fiscalStorage + " нет ФД № " +
                         QString::number(*documentNumber);
                return false;
            }
            if (lookup.outcome == DocumentLookup::Outcome::Found) {
                const FiscalDocument& d = lookup.document;
                // A held entry's document differs from what was sent by the very reason it is
                // held: the operator, who has seen both, may take it as long as it is of the kind.
                const bool acceptable =
                    entry->isHeld() ? d.kind == entry->documentKind : matches(*entry, d);
                if (!acceptable) {
                    *error = "ФД № " + QString::number(*documentNumber) + " - " + describeFound(d) +
                             ", а ожидался " + expected(*entry);
                    return false;
                }
                signedDocument.fiscalSign = d.fiscalSign;
                signedDocument.dateTime = d.dateTime;
            }
            break;
        }
    }
    if (!journal::markPrinted(ctx.sql(), id, signedDocument)) {
        *error = kJournalNotWritten;
        return false;
    }
    ctx.logLine(name + ": оператор отметил, что документ пробит" +
                (documentNumber ? " (ФД № " + QString::number(*documentNumber) + ")" : QString()) +
                ". Повторно не печатаем");
    // finish is given the entry as stored after markPrinted, not the copy read before.
    if (const auto updated = journal::find(ctx.sql(), id)) {
        finish(ctx, *updated);
    }
    *done = "Запись № " + QString::number(id) + " отмечена пробитой: " + describe(*entry) +
            " записан и отвечен.";
    return true;
}
