/*
 * Lets the print journal finish receipt files whose receipt reached the fiscal storage but was not
 * fully answered. The file content rides in the entry's payload as base64 JSON, so storeRows can
 * parse it again, in the layout of the registrar's make, even when the file is gone.
 * finishCheckFile weighs whether rows are stored and whether the same file still waits, then
 * stores, answers, archives the file or just archives the entry.
 */
#include "exchange/check_file_journal.h"

#include "exchange/archive_step.h"
#include "exchange/atol_check.h"
#include "exchange/input_file.h"
#include "exchange/receipt_fields.h"
#include "exchange/receipt_file.h"
#include "exchange/receipt_goods.h"
#include "exchange/receipt_rows.h"
#include "exchange/result_log.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kContent = QStringLiteral("content");

// Invalid JSON or a missing content key yields an empty array, which finishCheckFile treats as
// having no rows.
QByteArray payloadContent(const QString& payload) {
    const QJsonObject json = QJsonDocument::fromJson(payload.toUtf8()).object();
    return QByteArray::fromBase64(json.value(kContent).toString().toLatin1());
}

// Stores the rows of a signed receipt from the file's content, with the numbers the entry
// holds (the fiscal storage's date and time once it was asked).
bool storeRows(ServerContext& ctx, const journal::Entry& entry, const QByteArray& content) {
    WorkTables tables;
    const int goodsCount = fillReceiptTables(receiptFileLines(content), tables);
    // Every reader gets this sink, which drops their log lines, so reading the file again logs no
    // format faults.
    const auto silent = [](const QString&) {};
    if (entry.make == 2) {
        // A receipt of an ATOL registrar: the file is in the ATOL layout.
        const AtolCheckReading reading =
            readAtolCheck(tables, goodsCount, entry.registrar, ctx.adminPassword(), silent);
        HeadCheckRow head = reading.receipt.head;
        takeSignedNumbers(head, entry);
        // The total is recomputed from the lines as quantity times price, not taken from the file.
        head.SummCheck = reading.receipt.total();
        return storePrintedAtolCheck(ctx.sql(), reading.receipt, head, entry.id);
    }
    const ReceiptHeader header = readReceiptHeader(tables.headGrid, ctx.adminPassword(), silent);
    const ReceiptClosing closing = readReceiptClosing(tables.endGrid, silent);
    const ReceiptGoods goods = readReceiptGoods(tables.goodsGrid, goodsCount);
    HeadCheckRow head = headRowFor(header, entry.registrar);
    head.eShop = readEShop(tables.headGrid, silent);
    takeSignedNumbers(head, entry);
    head.SummCheck = receiptTotal(goods.lines);
    return storePrintedReceipt(ctx.sql(), head, goods.lines, closing, entry.id);
}

} // namespace

QString checkFilePayload(const QByteArray& content) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{kContent, QString::fromLatin1(content.toBase64())}})
            .toJson(QJsonDocument::Compact));
}

// The answer is written before the move, so the sender sees success even when the file cannot be
// archived and stays.
void answerPrintedCheckFile(ServerContext& ctx, const QString& name, qint64 entryId) {
    Save_result_log(ctx, name, 0, QStringLiteral("Чек пробит успешно"));
    if (archiveInputFile(ctx, name, receiptArchiveTexts())) {
        journal::markArchived(ctx.sql(), entryId);
    }
}

void finishCheckFile(ServerContext& ctx, const journal::Entry& entry) {
    const QString& name = entry.key;
    const QString path = QDir(ctx.settings().CatIN).filePath(name);
    QByteArray waiting;
    if (QFile::exists(path)) {
        try {
            waiting = readInputFile(path, inputSizeLimit(ctx));
        } catch (const InputFileError& e) {
            // Whether it is this receipt's file cannot be told: finish it next time.
            ctx.logLine(e.message());
            return;
        }
    }
    // The file counts as this receipt's only when its content hash equals the entry's; a file
    // rewritten since printing gets no answer.
    const bool fileWaits = QFile::exists(path) && journal::contentHash(waiting) == entry.hash;
    // nnHead 0 means the rows are not stored yet; the payload is preferred, and the waiting file
    // serves only when the entry has none.
    if (entry.nnHead == 0) {
        const QByteArray content =
            entry.payload.isEmpty() ? waiting : payloadContent(entry.payload);
        if (content.isEmpty()) {
            ctx.logLine("Чек из файла - " + name +
                        " пробит, но его строк нет ни в журнале, ни в папке: в базу данных не "
                        "записан");
            // The entry is archived even so, ending it without stored rows.
            journal::markArchived(ctx.sql(), entry.id);
            return;
        }
        if (!storeRows(ctx, entry, content)) {
            ctx.logLine("Ошибка записи чека в базу данных. Чек будет записан при следующем "
                        "опросе.");
            if (fileWaits) {
                // The receipt is in the fiscal storage: the sender must not print it again.
                Save_result_log(ctx, name, 0, QStringLiteral("Чек пробит успешно"));
            }
            return;
        }
    }
    if (!fileWaits) {
        journal::markArchived(ctx.sql(), entry.id);
        return;
    }
    // Answers 0 and archives the file; the entry stays unarchived if the move fails.
    answerPrintedCheckFile(ctx, name, entry.id);
}

void registerCheckFileJournal(ServerContext& ctx) {
    PrintJournalResolver::Handler handler;
    handler.describe = [](const journal::Entry& entry) { return "Чек из файла - " + entry.key; };
    handler.finish = &finishCheckFile;
    ctx.printJournal.registerKind(journal::kind::kCheckFile, handler);
}
