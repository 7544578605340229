#include "exchange/check_files.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "common/safe_file.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/receipt_counters.h"
#include "db/receipt_tables.h"
#include "exchange/archive_step.h"
#include "exchange/check_file_journal.h"
#include "exchange/input_file.h"
#include "exchange/input_journal.h"
#include "exchange/print_check_atol.h"
#include "exchange/print_check_shtrih.h"
#include "exchange/receipt_fields.h"
#include "exchange/receipt_file.h"
#include "exchange/receipt_goods.h"
#include "exchange/receipt_rows.h"
#include "exchange/result_log.h"
#include "fiscal/registrar_connection.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kPrintedText = "Чек пробит успешно";
const QString kFailedText = "Ошибка пробития чека";

void countAnswer(ServerContext& ctx, const CheckJob& job, bool printed, const QDateTime& written) {
    receipt_counters::count(
        ctx.sql(), {receipt_counters::Source::File, job.registrar, printed, written}, nowLocal());
}

const FormatLog kQuiet = [](const QString&) {};

// The registrar a receipt's content names; 0 when it names none that can be read.
int namedRegistrar(const QByteArray& content) {
    WorkTables tables;
    fillReceiptTables(receiptFileLines(content), tables);
    return readRegistrarNumber(tables.headGrid, kQuiet);
}

void processCheckFile(ServerContext& ctx, const QString& name, std::optional<int> registrar) {
    ctx.logLine("Считываем данные из файла - " + name);
    // When the sender wrote it: the start of its answer time.
    const QDateTime written = QFileInfo(QDir(ctx.settings().CatIN).filePath(name)).lastModified();
    const std::optional<QByteArray> taken = takeInputFile(ctx, name);
    if (!taken) {
        return; // gone, refused or put aside
    }
    const QByteArray& content = *taken;
    const QString hash = journal::contentHash(content);
    const auto alreadyPrinted = [&name](const journal::Entry& entry) {
        return "Чек из файла - " + name + " уже пробит (№ чека - " +
               QString::number(entry.receiptNumber) + "), повторно не печатаем";
    };
    if (answeredFromJournal(ctx, journal::kind::kCheckFile, name, hash, alreadyPrinted)) {
        return;
    }
    CheckJob job; // fresh work tables: nothing of the previous file survives
    job.journalKind = journal::kind::kCheckFile;
    job.journalKey = name;
    job.contentHash = hash;
    job.journalPayload = checkFilePayload(content);
    bool fromCp1251 = false;
    job.goodsCount = fillReceiptTables(receiptFileLines(content, &fromCp1251), job.tables);
    if (registrar && readRegistrarNumber(job.tables.headGrid, kQuiet) != *registrar) {
        // Rewritten by its sender since the scan: it goes where it now says at the next one.
        ctx.logLine("Файл - " + name +
                    " изменён после опроса папки, обработаем при следующем "
                    "опросе");
        return;
    }
    if (fromCp1251) {
        ctx.logLine("Файл - " + name + " не в кодировке UTF-8, читаем в кодировке Windows-1251");
    }

    const int result = Print_check(ctx, job);
    countAnswer(ctx, job, result == 0, written);
    if (result != 0) {
        Save_result_log(ctx, name, result,
                        job.errorMessage.isEmpty() ? kFailedText : job.errorMessage);
        return;
    }
    if (job.rowsPending || !job.journalId) {
        // In the fiscal storage but not in the database yet: the file waits for its rows.
        Save_result_log(ctx, name, 0, kPrintedText);
        return;
    }
    answerPrintedCheckFile(ctx, name, *job.journalId);
}

} // namespace

std::optional<PosRecord> receiptRegistrar(ServerContext& ctx, int num, qsizetype goodsCount) {
    ctx.logLine("Пробиваем чек на кассе № " + QString::number(num));
    ctx.logLine("Количество позиций в чеке - " + QString::number(goodsCount));
    std::optional<PosRecord> pos = findPos(ctx.sql(), num);
    if (!pos) {
        ctx.logLine("Не нашли соотвествующую кассу - №" + QString::number(num));
    }
    return pos;
}

int Print_check(ServerContext& ctx, CheckJob& job) {
    const int num = readRegistrarNumber(job.tables.headGrid,
                                        [&ctx](const QString& line) { ctx.logLine(line); });
    job.registrar = num;
    const auto pos = receiptRegistrar(ctx, num, job.goodsCount);
    if (!pos) {
        return -1;
    }
    int result = -1;
    if (pos->type_pos == 1) {
        result = Print_check_Shtrih(ctx, job, num);
    } else if (pos->type_pos == 2) {
        result = Print_check_Atol(ctx, job, num);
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

QString checkFileItem(const QString& name) {
    return QStringLiteral("file:") + name;
}

int checkFileRegistrar(ServerContext& ctx, const QString& name) {
    const safefile::Read read =
        safefile::readFile(safefile::Folder(ctx.settings().CatIN), name, inputSizeLimit(ctx));
    return read.outcome == safefile::Read::Outcome::Done ? namedRegistrar(read.content) : 0;
}

void Run_check_file(ServerContext& ctx, const QString& name, std::optional<int> registrar) {
    const MonitorLog::Group lines(*ctx.log);
    processCheckFile(ctx, name, registrar);
}

void Run_check_files(ServerContext& ctx, const QStringList& ListCheckFiles) {
    for (const QString& name : ListCheckFiles) {
        if (ctx.lanes) {
            const QString item = checkFileItem(name);
            if (ctx.lanes->inHand(item)) {
                continue; // its lane has it still
            }
            const int num = checkFileRegistrar(ctx, name);
            if (ctx.lanes->hand(num, item, [name, num](ServerContext& lane) {
                    Run_check_file(lane, name, num);
                })) {
                continue;
            }
        }
        // No lanes, or a file naming no registrar or not readable: answered here, after the
        // files handed out before it and with the lanes at rest, in case the record appeared or
        // the file changed since.
        const auto hold = ctx.holdLanes(true);
        Run_check_file(ctx, name, std::nullopt);
        ctx.runWaitingJobs();
    }
}
