#pragma once

#include "db/pos_record.h"
#include "fiscal/fiscal_storage.h"

#include <QString>

struct ServerContext;

// The one step every path takes before it opens a document on a registrar (receipt files of
// both makes, corrections, the queue, cloud orders, manual receipts, Z reports and the service
// actions that print), so that no path ever closes what it did not open:
//   1. the registrar is reached for questions and its fiscal storage asked for its serial and
//      last document (the registrar record learns the serial);
//   2. the open print-journal entries sent to that storage are settled by it (whatever
//      registrar record opened them);
//   3. a receipt or correction left open on the registrar (a path that died or failed before
//      its close, another program) is cancelled, with a line naming the registrar;
//   4. the registrar is released, and the handlers of the settled entries run.
// Work thread only.

enum class DocumentUse {
    Fiscal,  // the path signs a fiscal document: an undecided entry of the storage holds it back
    Service, // the path prints but signs nothing (X report, cash in and out): never held back
};

struct Readiness {
    enum class Outcome {
        Ready,
        Unreachable,      // the registrar or its storage did not answer; `reason` says why
        Unsettled,        // an entry of the storage is undecided; `reason` names it
        DocumentLeftOpen, // a document open on the registrar could not be cancelled
    };
    Outcome outcome = Outcome::Unreachable;
    // Ready: the storage's serial and its last document now, which the path's journal entry
    // records (a shift the path opens on its way comes before its document and is passed over
    // when the entry is settled).
    FiscalStorageStatus storage;
    QString reason;

    bool ready() const { return outcome == Outcome::Ready; }
};

Readiness prepareForDocument(ServerContext& ctx, const PosRecord& pos,
                             DocumentUse use = DocumentUse::Fiscal);

// The line of a registrar that is not ready, ending with what was not done ("Чек не пробит"):
// "Касса № N. Есть документ, не проверенный в ФН. Чек не пробит" for an undecided entry (its
// reason was logged when it arose), else "Касса № N. <reason>. Чек не пробит".
QString notReadyLine(int num, const Readiness& readiness, const QString& notDone);
