#pragma once

#include "db/print_journal.h"
#include "fiscal/fiscal_storage.h"

#include <QString>
#include <functional>
#include <map>

struct ServerContext;

// Settling print-journal entries (db/print_journal.h) by the fiscal storage's own record.
//
// An entry left "printing" (the process died, the link dropped, the close failed or reported
// an error) is settled only by looking up, in the registrar's fiscal storage, the documents
// after the one the entry recorded before the close (resolveJournalEntry). One of them of the
// expected kind, operation type and total: the document was signed. None: it was not. The
// registrar cannot be asked (no link, another fiscal storage, a lookup failing): nothing is
// decided, the entry stays open, and nothing new is printed on that registrar until it is
// settled, because a new document would then sit among the ones looked up.
//
// How a print path plugs in:
//   1. Pick a journal kind (journal::kind) and a key for its input.
//   2. Right before the close: journal::open with the registrar, its make and fiscal storage
//      serial, the storage's last document number (FiscalStorage::status), the expected
//      document kind, operation type and total, and a payload with whatever it needs to
//      finish after a crash. No entry, no close.
//   3. Before anything goes to a registrar: ctx.printJournal.resolveRegistrar(ctx, num);
//      false means an earlier document there is still unsettled: do not print.
//   4. After the close: 0 → journal::markPrinted, store, answer, end the input, markArchived.
//      Non-zero, a thrown driver error or a lost link → ctx.printJournal.settle(...) with
//      the registrar still current, and act on its outcome; never take a failed close for
//      "not printed" without it.
//   5. At start-up register the kind (registerKind) with a Handler whose finish does what
//      step 4 does on success, from the entry alone (its payload, the storage's numbers),
//      for an entry that start-up or another path's resolveRegistrar found signed.
// Server start-up calls resolveAll before the first tick.
//
// Work thread only: it drives the registrars and the work database connection.

struct Resolution {
    enum class Outcome {
        Printed,    // `document` is the entry's document in the fiscal storage
        NotPrinted, // the storage holds no such document after the recorded one
        CannotAsk   // nothing decided; `reason` says why
    };
    Outcome outcome = Outcome::CannotAsk;
    FiscalDocument document;
    QString reason;
};

// Looks up, one by one, the documents after entry.lastDocument up to the storage's last one.
// The storage must be the one the entry recorded (same serial) and know every number in that
// range; otherwise, or when the entry recorded no last document, the answer is CannotAsk.
Resolution resolveJournalEntry(const journal::Entry& entry, FiscalStorage& storage);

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

    // Every live entry of every registrar, one registrar at a time (server start-up).
    void resolveAll(ServerContext& ctx);

    // The live entries of registrar num: open ones are looked up in its fiscal storage (the
    // registrar is reached for questions only and released before any handler runs), printed
    // ones finished. True when no open entry is left there, so a new document may be printed.
    // Entries without a recorded last document cannot be looked up and do not hold it back.
    bool resolveRegistrar(ServerContext& ctx, int num);

    // Settles one open entry right after its close, through the storage of the registrar the
    // path still has current: logs the outcome and updates the journal (printed with the
    // storage's numbers, or removed). The path acts on the outcome itself; no handler runs.
    Resolution settle(ServerContext& ctx, const journal::Entry& entry, FiscalStorage& storage);

    // A printed entry: the finish of the handler its kind registered, when there is one.
    void finish(ServerContext& ctx, const journal::Entry& entry) const;

private:
    QString describe(const journal::Entry& entry) const;
    // Logs the outcome and records it in the journal; a journal that cannot be written
    // leaves the entry open (CannotAsk).
    Resolution record(ServerContext& ctx, const journal::Entry& entry, Resolution resolution);
    const Handler* handler(const QString& kind) const;

    std::map<QString, Handler> m_handlers;
};
