/*
 * Gets a registrar ready before a document is opened on it. prepareForDocument opens the
 * registrar's fiscal storage in a block scope and reads its status. It stores the storage serial
 * on the registrar record, has the print journal settle that storage's entries, and cancels any
 * document left open. When the block ends the storage object is destroyed and the journal handlers
 * run. For fiscal use, an undecided entry then turns a Ready result into Unsettled. notReadyLine
 * turns a Readiness into a log line.
 */
#include "fiscal/document_readiness.h"

#include "db/print_journal.h"
#include "fiscal/server_context.h"

namespace {

// Prefix "Касса № N. " that begins every log line and not-ready line built here.
QString registrar(int num) {
    return "Касса № " + QString::number(num) + ". ";
}

// The record keeps the serial of the storage its registrar has, so that entries sent to a
// storage can find the registrar that reaches it later.
void noteSerial(ServerContext& ctx, const PosRecord& pos, const QString& serial) {
    // A serial that does not parse as a number, or that equals the stored FN, leaves the record as
    // it is. For example, serial "123" with FN 123 does nothing.
    bool ok = false;
    const qint64 fn = serial.toLongLong(&ok);
    if (!ok || fn == pos.FN) {
        return;
    }
    // A stored FN of 0 means no serial was known yet, so the first one is learned without a log
    // line. A different non-zero value logs the swap before it is stored.
    if (pos.FN != 0) {
        ctx.logLine(registrar(pos.num) + "В кассе ФН № " + serial + " вместо ФН № " +
                    QString::number(pos.FN));
    }
    setPosFiscalStorage(ctx.sql(), pos.num, fn);
}

// Cancels a document found open; false with *reason when one is still open afterwards.
bool cancelLeftOpen(ServerContext& ctx, int num, FiscalStorage& storage, QString* reason) {
    QString error;
    // nullopt means the query itself failed. An empty string means nothing is open. Any other text
    // describes the open document.
    std::optional<QString> open = storage.openDocument(&error);
    if (!open) {
        *reason = error;
        return false;
    }
    if (open->isEmpty()) {
        return true;
    }
    ctx.logLine(registrar(num) + "На кассе остался открытый документ (" + *open +
                "), отменяем его");
    if (!storage.cancelOpenDocument(&error)) {
        *reason = "не удалось отменить открытый документ - " + error;
        return false;
    }
    // The storage is asked again to confirm the cancel. The error text is appended only when that
    // second query fails; a document still open gets just the fixed text.
    open = storage.openDocument(&error);
    if (!open || !open->isEmpty()) {
        *reason = "документ на кассе остался открытым" + (open ? QString() : " - " + error);
        return false;
    }
    return true;
}

} // namespace

Readiness prepareForDocument(ServerContext& ctx, const PosRecord& pos, DocumentUse use) {
    Readiness ready;
    // Declared outside the block so it outlives the storage object and can be passed to
    // runHandlers.
    PrintJournalResolver::Settled settled;
    {
        QString error;
        // The storage's lifetime is this block. Its destruction at the closing brace is what
        // releases the registrar before the handlers run.
        const std::unique_ptr<FiscalStorage> storage = openFiscalStorage(ctx, pos.num, &error);
        if (!storage) {
            ready.reason = error;
            return ready;
        }
        const std::optional<FiscalStorageStatus> status = storage->status(&error);
        if (!status) {
            ready.reason = "Нет ответа ФН - " + error;
            return ready;
        }
        noteSerial(ctx, pos, status->serial);
        // Settling uses the status read before any cancel, and ready.storage keeps that same
        // status.
        settled = ctx.printJournal.settleStorage(ctx, pos.num, *storage, *status);
        ready.storage = *status;
        QString reason;
        // The outcome starts as Unreachable, so each early return above reports Unreachable with
        // the reason set there.
        if (!cancelLeftOpen(ctx, pos.num, *storage, &reason)) {
            ready.outcome = Readiness::Outcome::DocumentLeftOpen;
            ready.reason = reason;
        } else {
            ready.outcome = Readiness::Outcome::Ready;
        }
    } // the registrar is released before any handler runs
    // Handlers run for every outcome that reached this point, DocumentLeftOpen included.
    ctx.printJournal.runHandlers(ctx, settled);
    // Only a Ready fiscal use can become Unsettled. Just the first undecided entry is named; an
    // empty reason gets the fixed "не проверен в ФН" text.
    if (ready.outcome == Readiness::Outcome::Ready && use == DocumentUse::Fiscal &&
        !settled.undecided.empty()) {
        const journal::Entry& first = settled.undecided.front();
        ready.outcome = Readiness::Outcome::Unsettled;
        ready.reason =
            ctx.printJournal.describe(first) + " (запись журнала № " + QString::number(first.id) +
            "): " + (first.reason.isEmpty() ? QStringLiteral("не проверен в ФН") : first.reason);
    }
    return ready;
}

QString notReadyLine(int num, const Readiness& readiness, const QString& notDone) {
    // Unsettled gets a fixed text instead of its detailed reason.
    if (readiness.outcome == Readiness::Outcome::Unsettled) {
        return registrar(num) + "Есть документ, не проверенный в ФН. " + notDone;
    }
    return registrar(num) + readiness.reason + ". " + notDone;
}
