#pragma once

#include "db/print_journal.h"
#include "fiscal/fiscal_storage.h"

#include <QString>
#include <functional>
#include <map>
#include <set>
#include <vector>

struct ServerContext;

// Settling print-journal entries (db/print_journal.h) by the fiscal storage's own record.
//
// A path opens its entry right before the close, with the number of the storage's last
// document. The document the close makes is the next one the storage signs: a shift opening
// may come first (a path may open the shift on its way), nothing else can, since the path holds
// the registrar from then to its close. So the first document after the recorded one that is
// not a shift opening decides: of the expected kind, operation type and total, and named by no
// other entry → the entry's document was signed; anything else, or nothing → it was not. When
// the storage cannot be asked (no link, another fiscal storage in the registrar, a lookup
// failing) nothing is decided and the entry stays open. Counters of the registrar are never
// evidence: other documents move them.
//
// Open entries belong to the fiscal storage they were sent to: while one is undecided, no
// registrar record that reaches that storage prints a new fiscal document there, since it
// would sit among the documents that settle the entry. An entry the storage cannot decide for
// good (the storage was replaced, the registrar signed something else in its place) waits for
// the operator's decision (settleByOperator, `tamblo-checkd journal settle`).
//
// How a print path plugs in:
//   1. Pick a journal kind (journal::kind) and a key for its input.
//   2. Before anything goes to the registrar: prepareForDocument (document_readiness.h), which
//      settles the storage's open entries, cancels what another path left open and gives the
//      storage's last document. Not ready: do not print.
//   3. Right before the close: journal::open with the registrar, its make, the storage's serial
//      and last document, the expected document kind, operation type and total, and a payload
//      with whatever the path needs to finish after a crash. No entry, no close.
//   4. After a close the registrar reports done: confirm(); only when it says printed, store,
//      answer, end the input, markArchived. A failed or raised close, or a lost link:
//      settle(), with the registrar still current, and act on its outcome; never take a
//      failed close for "not printed" without it.
//   5. At start-up register the kind (registerKind) with a Handler whose finish does what
//      step 4 does on success, from the entry alone (its payload, the storage's numbers).
// Server start-up calls resolveAll before the first tick.
//
// Work thread only: it drives the registrars and the work database connection.

struct Resolution {
    enum class Outcome {
        Printed,    // `document` is the entry's document in the fiscal storage
        NotPrinted, // the storage signed no such document after the recorded one; `reason`
                    // names what stands in its place, if anything
        CannotAsk   // nothing decided; `reason` says why
    };
    Outcome outcome = Outcome::CannotAsk;
    FiscalDocument document;
    QString reason;
};

// True when another entry names fiscal document `number` of the storage.
using ClaimCheck = std::function<bool(qint64 number)>;

// After a crash, a lost link or a failed close: asks the storage its serial and last document,
// then looks at the documents after entry.lastDocument as said above. CannotAsk when the entry
// recorded no last document, the storage is another one or does not give a document.
Resolution resolveJournalEntry(const journal::Entry& entry, FiscalStorage& storage,
                               const ClaimCheck& claimedElsewhere = {});

// Right after a close the registrar reported done, in the same session: the documents after
// entry.lastDocument are looked up directly; none there is NotPrinted.
Resolution confirmJournalEntry(const journal::Entry& entry, FiscalStorage& storage,
                               const ClaimCheck& claimedElsewhere = {});

// "чек, приход, 1507" — a document as the operator reads it in a log line.
QString describeDocument(int kind, int operationType, const std::optional<Money>& total);

class PrintJournalResolver {
public:
    struct Handler {
        // Names the entry's input in log lines, e.g. "Чек из файла - ch_3.txt".
        std::function<QString(const journal::Entry&)> describe;
        // The entry is printed (its document is in the fiscal storage; the entry carries the
        // storage's numbers): store what the path stores, answer the sender, end the input and
        // journal::markArchived it. An entry left printed is finished again next time.
        std::function<void(ServerContext&, const journal::Entry&)> finish;
        // Optional: the document was never signed and the entry is already removed.
        std::function<void(ServerContext&, const journal::Entry&)> notPrinted;
    };

    // Registers (or replaces) the handler of a journal kind.
    void registerKind(const QString& kind, Handler handler);
    // Names the entry's input, e.g. "Чек из файла - ch_3.txt".
    QString describe(const journal::Entry& entry) const;

    // Server start-up: printed entries are finished; open ones are settled through every
    // registrar record, each reached once, by the storage it has now.
    void resolveAll(ServerContext& ctx);

    // One entry, found by the input it names: a printed one is finished; an open one is settled
    // through the registrar that reaches its storage (its own record, else one whose fiscal
    // storage has that serial), with the handlers run. Held entries wait for the operator.
    void resolveEntry(ServerContext& ctx, const journal::Entry& entry);

    // What settling a storage's entries decided, for handlers that run once the registrar is
    // released.
    struct Settled {
        std::vector<journal::Entry> toFinish;    // printed: finish
        std::vector<journal::Entry> neverSigned; // removed: notPrinted
        std::vector<journal::Entry> undecided;   // still open and holding the storage back
    };
    // Decides the open entries sent to the storage with `status` (and the entries of registrar
    // num that name no storage) through `storage`, which the caller holds current, and collects
    // the printed ones. No handler runs here.
    Settled settleStorage(ServerContext& ctx, int num, FiscalStorage& storage,
                          const FiscalStorageStatus& status);
    // The handlers of what settleStorage decided; the registrar must be released.
    void runHandlers(ServerContext& ctx, const Settled& settled);

    // Settles one open entry right after a failed close, through the storage of the registrar
    // the path still has current: logs the outcome and updates the journal (printed with the
    // storage's numbers, or removed). The path acts on the outcome itself; no handler runs.
    Resolution settle(ServerContext& ctx, const journal::Entry& entry, FiscalStorage& storage);

    // Right after a close the registrar reported done: the document is looked up and compared
    // with the entry. The entry's document → marked printed with `known` (the path's numbers)
    // and the storage's number and fiscal sign; true. Another document in its place (or none)
    // → an error line, and the entry is held for the operator; the storage cannot be asked →
    // the entry stays open for a later lookup. False in both: nothing may be answered printed.
    bool confirm(ServerContext& ctx, const journal::Entry& entry, FiscalStorage& storage,
                 const journal::SignedDocument& known);

    // A printed entry: the finish of the handler its kind registered, when there is one.
    void finish(ServerContext& ctx, const journal::Entry& entry) const;

    // The operator's decision on entry id after checking the device's own report: printed
    // (with the fiscal document's number when given: it must be free in the journal and, when
    // the storage can be asked, be the entry's document — of its kind at least, for an entry
    // held because the storage showed a document that differs) → marked printed and finished
    // as the path's finish does; not printed → removed, and its input prints afresh. False
    // with *error when it cannot be recorded; *done says what was done.
    bool settleByOperator(ServerContext& ctx, qint64 id, bool printed,
                          std::optional<qint64> documentNumber, QString* done, QString* error);

    // Whether an entry holds its fiscal storage back from new fiscal documents.
    static bool blocks(const journal::Entry& entry);

private:
    // Logs the outcome and records it in the journal; a journal that cannot be written leaves
    // the entry open (CannotAsk).
    Resolution record(ServerContext& ctx, const journal::Entry& entry, Resolution resolution);
    // Notes why an entry stays undecided: logged when the reason is new.
    void noteUndecided(ServerContext& ctx, const journal::Entry& entry, const QString& reason);
    const Handler* handler(const QString& kind) const;
    // Registrars that may reach the storage of entry: its own, then those whose record names
    // that fiscal storage.
    std::vector<int> candidates(ServerContext& ctx, const journal::Entry& entry) const;

    std::map<QString, Handler> m_handlers;
};
