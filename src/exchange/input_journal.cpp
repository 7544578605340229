/*
 * Decides from the print journal whether an input file still needs printing: an open entry is
 * settled first, and a signed one gets its log line and is finished.
 */
#include "exchange/input_journal.h"

#include "exchange/result_log.h"

#include <QDir>
#include <QFile>

bool answeredFromJournal(ServerContext& ctx, const QString& kind, const QString& name,
                         const QString& hash,
                         const std::function<QString(const journal::Entry&)>& alreadyPrinted) {
    auto entry = journal::findLive(ctx.sql(), kind, name, hash);
    if (!entry) {
        return false;
    }
    if (entry->isOpen()) {
        // Settles the entry; one found signed is finished (stored, answered, archived) there.
        ctx.printJournal.resolveEntry(ctx, *entry);
        // resolveEntry may already have archived the entry, so it is looked up again; with none
        // live, the file is done only once it has left the input folder.
        entry = journal::findLive(ctx.sql(), kind, name, hash);
        if (!entry) {
            return !QFile::exists(QDir(ctx.settings().CatIN).filePath(name));
        }
        if (entry->isOpen()) {
            Save_result_log(ctx, name, -1, kUnsettledAnswer);
            return true;
        }
    }
    ctx.logLine(alreadyPrinted(*entry));
    ctx.printJournal.finish(ctx, *entry);
    return true;
}
