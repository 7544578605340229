#include "exchange/check_files.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "db/pos_record.h"
#include "db/receipt_tables.h"
#include "exchange/archive_step.h"
#include "exchange/input_journal.h"
#include "exchange/print_check_shtrih.h"
#include "exchange/receipt_fields.h"
#include "exchange/receipt_file.h"
#include "exchange/receipt_goods.h"
#include "exchange/receipt_rows.h"
#include "exchange/result_log.h"
#include "fiscal/registrar_connection.h"

#include <QDir>
#include <QFile>

namespace {

const QString kPrintedText = "Чек пробит успешно";
const QString kFailedText = "Ошибка пробития чека";

// What a journal entry left open by a crash turned out to be.
enum class OpenEntry { Printed, NotPrinted, Unknown };

// The receipt of an open entry was closed when the registrar has moved past the number it
// was to get: a later shift, or this shift's last receipt at that number or beyond.
OpenEntry resolveOpenEntry(ServerContext& ctx, const journal::Entry& entry) {
    const auto pos = findPos(ctx.sql(), entry.numPos);
    if (!pos || pos->type_pos != 1 || !ctx.shtrih) {
        return OpenEntry::Unknown;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    Connect_Shtrih(ctx, entry.numPos);
    p.password = ctx.adminPassword();
    const int code = drv.FNGetCurrentSessionParams();
    OpenEntry result = OpenEntry::Unknown;
    if (code == 0) {
        const bool closed =
            p.SessionNumber > entry.numSession ||
            (p.SessionNumber == entry.numSession && p.ReceiptNumber >= entry.numCheck);
        result = closed ? OpenEntry::Printed : OpenEntry::NotPrinted;
    }
    drv.GetECRStatus();
    drv.Disconnect();
    return result;
}

// Stores the receipt of an entry found printed, from the same file, with the numbers the
// registrar gave it.
bool storeResolvedReceipt(ServerContext& ctx, CheckJob& job, const journal::Entry& entry) {
    const auto silent = [](const QString&) {};
    const ReceiptHeader header =
        readReceiptHeader(job.tables.headGrid, ctx.adminPassword(), silent);
    const ReceiptClosing closing = readReceiptClosing(job.tables.endGrid, silent);
    const ReceiptGoods goods = readReceiptGoods(job.tables.goodsGrid, job.goodsCount);
    HeadCheckRow head = headRowFor(header, entry.numPos);
    head.eShop = readEShop(job.tables.headGrid, silent);
    head.NumCheck = entry.numCheck;
    head.NumSession = entry.numSession;
    head.DateCheck = QDate::fromString(entry.dateCheck, Qt::ISODate);
    head.TimeCheck = QTime::fromString(entry.timeCheck, "HH:mm:ss");
    head.SummCheck = receiptTotal(goods.lines);
    return storePrintedReceipt(ctx.sql(), head, goods.lines, closing, entry.id);
}

// Answers a file whose receipt the journal knows; nullopt when it must be printed.
std::optional<int> answerFromJournal(ServerContext& ctx, CheckJob& job, const QString& name) {
    const auto entry = journal::find(ctx.sql(), kCheckFileJournalKind, name, job.contentHash);
    if (!entry) {
        return std::nullopt;
    }
    if (entry->state == journal::kPrinted) {
        ctx.logLine("Чек из файла - " + name + " уже пробит (№ чека - " +
                    QString::number(entry->numCheck) + "), повторно не печатаем");
        return 0;
    }
    switch (resolveOpenEntry(ctx, *entry)) {
    case OpenEntry::Printed:
        ctx.logLine("Чек из файла - " + name + " был пробит до перезапуска (№ чека - " +
                    QString::number(entry->numCheck) + "), повторно не печатаем");
        if (!storeResolvedReceipt(ctx, job, *entry)) {
            ctx.logLine("Ошибка записи чека в базу данных.");
            return -1;
        }
        return 0;
    case OpenEntry::NotPrinted:
        journal::remove(ctx.sql(), entry->id);
        return std::nullopt;
    case OpenEntry::Unknown:
        ctx.logLine("Не удалось проверить, пробит ли чек из файла - " + name +
                    ". Повторим при следующем опросе.");
        job.errorMessage = "Не удалось проверить состояние чека на кассе";
        return -1;
    }
    return -1;
}

void processCheckFile(ServerContext& ctx, const QString& name) {
    ctx.logLine("Считываем данные из файла - " + name);
    const QString path = QDir(ctx.settings().CatIN).filePath(name);
    if (!QFile::exists(path)) {
        return; // taken away by its sender since the scan
    }
    const QByteArray content = readInputFile(path);
    CheckJob job; // fresh work tables: nothing of the previous file survives
    job.fileName = name;
    job.contentHash = journal::contentHash(content);
    job.goodsCount = fillReceiptTables(receiptFileLines(content), job.tables);

    const std::optional<int> known = answerFromJournal(ctx, job, name);
    const int result = known ? *known : Print_check(ctx, job);
    if (result != 0) {
        Save_result_log(ctx, name, result,
                        job.errorMessage.isEmpty() ? kFailedText : job.errorMessage);
        return;
    }
    Save_result_log(ctx, name, 0, kPrintedText);
    archiveInputFile(ctx, name, receiptArchiveTexts());
}

} // namespace

int Print_check(ServerContext& ctx, CheckJob& job) {
    const int num = readRegistrarNumber(job.tables.headGrid,
                                        [&ctx](const QString& line) { ctx.logLine(line); });
    ctx.logLine("Пробиваем чек на кассе № " + QString::number(num));
    ctx.logLine("Количество позиций в чеке - " + QString::number(job.goodsCount));
    const auto pos = findPos(ctx.sql(), num);
    if (!pos) {
        ctx.logLine("Не нашли соотвествующую кассу - №" + QString::number(num));
        return -1;
    }
    int result = -1;
    if (pos->type_pos == 1) {
        result = Print_check_Shtrih(ctx, job, num);
    } else if (pos->type_pos == 2) {
        ctx.logLine("Печать чеков на кассах Атол пока не поддерживается. Чек не пробит - касса №" +
                    QString::number(num));
    } else {
        // Reporting such a receipt as printed would tell the sender a lie.
        ctx.logLine("Неизвестный производитель кассы - " + QString::number(pos->type_pos) +
                    ". Чек не пробит - касса №" + QString::number(num));
    }
    if (result != 0) {
        return result;
    }
    ctx.logLine(kPrintedText);
    ctx.logLine(fmt::formatDateTime(nowLocal()));
    return 0;
}

void Run_check_files(ServerContext& ctx, const QStringList& ListCheckFiles) {
    for (const QString& name : ListCheckFiles) {
        processCheckFile(ctx, name);
        ctx.runWaitingJobs();
    }
}
