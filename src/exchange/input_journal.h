#pragma once

#include "db/print_journal.h"
#include "fiscal/server_context.h"

#include <QString>
#include <functional>

// What the input files printed under the print journal share (receipt and correction files):
// a file whose document the journal knows is answered from the journal, never printed again.

// The file `name` with content hash `hash`, of journal kind `kind`. An open entry is settled by
// the fiscal storage it was sent to first (one found signed is finished there; one that cannot be
// settled answers -1 "Не удалось проверить в ФН, пробит ли чек"). A file whose document was
// printed already gets the log line alreadyPrinted gives and is finished by the handler its
// kind registered with the print journal (stores what is missing, answers 0, takes it out of
// the input folder, archives the entry). True when the file is done with for this scan; false
// when it is to be printed (no live entry, or its document was never signed).
bool answeredFromJournal(ServerContext& ctx, const QString& kind, const QString& name,
                         const QString& hash,
                         const std::function<QString(const journal::Entry&)>& alreadyPrinted);

// The answer to a sender when the fiscal storage could not tell whether a document was signed.
inline const QString kUnsettledAnswer = QStringLiteral("Не удалось проверить в ФН, пробит ли чек");
