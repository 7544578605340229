#pragma once

#include "db/print_journal.h"
#include "fiscal/server_context.h"

#include <QByteArray>
#include <QString>

// Receipt files in the print journal (kind journal::kind::kCheckFile: key the file name, hash
// its content, payload the content itself, so the receipt can be stored even when the file is
// gone). Work thread only.

// Registers the kind with ctx.printJournal: server start-up does so before it settles the
// journal.
void registerCheckFileJournal(ServerContext& ctx);

QString checkFilePayload(const QByteArray& content);

// Finishes a receipt file whose receipt is in the fiscal storage: stores its rows with the
// registrar's numbers when they are not stored yet (a failure is logged and the entry stays
// printed), then, while the file still waits in the input folder with the same content,
// answers 0 and archives it. The entry is archived once the file has left the input folder;
// a file gone already, or replaced by other content, ends the entry without an answer.
void finishCheckFile(ServerContext& ctx, const journal::Entry& entry);

// Answers a printed receipt file with 0 and takes it out of the input folder; the entry is
// archived when that worked. A file that cannot be archived stays, and so does its entry.
void answerPrintedCheckFile(ServerContext& ctx, const QString& name, qint64 entryId);
