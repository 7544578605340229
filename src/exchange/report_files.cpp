#include "exchange/report_files.h"

#include "common/number_format.h"
#include "common/safe_file.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/report_file_journal.h"
#include "exchange/input_file.h"
#include "exchange/receipt_file.h"
#include "exchange/report_lines.h"
#include "exchange/shift_report.h"
#include "exchange/tax_report.h"
#include "exchange/work_grid.h"
#include "exchange/z_report.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// A file read in this batch: deleted at its end, its journal entry with it.
struct TakenFile {
    QString name;
    report_files::Entry entry;
};

QString lineName(const QString& file, int row) {
    return "Строка " + QString::number(row + 1) + " файла отчётов - " + file;
}

void runLine(ServerContext& ctx, const WorkGrid& grid, int row, const ZReportOrigin& origin) {
    const std::optional<int> num = fmt::parseInt(grid.cell(kReportRegistrarColumn, row));
    if (!num) {
        ctx.logLine("Ошибка формата чека. Не определяется номер кассы");
        return;
    }
    ctx.logLine("Выполняется отчёт на кассе №" + QString::number(*num));
    const std::optional<PosRecord> pos = findPos(ctx.sql(), *num);
    if (!pos) {
        return;
    }
    const QString kind = grid.cell(kReportKindColumn, row);
    try {
        if (kind == u"Z") {
            ZReport(ctx, *num, origin);
        } else if (kind == u"X") {
            try {
                XReport(ctx, *num);
            } catch (const std::exception& e) {
                ctx.logLine("Не смогли снять X-отчёт. " + QString::fromUtf8(e.what()));
            }
        } else if (kind == u"TAX") {
            printTaxReport(ctx, *pos, grid.cell(kReportShiftColumn, row),
                           grid.cell(kReportDateColumn, row));
        }
    } catch (const std::exception& e) {
        // One line's failure ends that line only; the files are still deleted at the end.
        ctx.logLine("Касса № " + QString::number(*num) + ". Ошибка отчёта - " +
                    QString::fromUtf8(e.what()));
    }
}

enum class Resume { From, Wait };

// Where a file whose entry says `linesBegun` lines had begun goes on: the line at work when
// the process ended runs again only when it was a Z report the print journal never saw (it
// did nothing); one whose Z report is still unsettled makes the file wait.
Resume resumePoint(ServerContext& ctx, const QString& name, const WorkGrid& grid,
                   const report_files::Entry& entry, int* from) {
    *from = entry.linesBegun;
    if (entry.linesBegun == 0 || entry.linesBegun > grid.rowCount()) {
        return Resume::From;
    }
    const int interrupted = entry.linesBegun - 1;
    if (grid.cell(kReportKindColumn, interrupted) == u"Z") {
        const auto z = journal::findLatest(ctx.sql(), journal::kind::kZReport,
                                           reportLineOrigin(entry.id, interrupted));
        if (!z) {
            ctx.logLine(lineName(name, interrupted) +
                        ": Z-отчёт прерван до печати при прошлом запуске, выполняем");
            *from = interrupted;
            return Resume::From;
        }
        if (z->isOpen()) {
            ctx.logLine(lineName(name, interrupted) +
                        ": Z-отчёт не проверен в ФН. Файл ждёт следующего опроса");
            return Resume::Wait;
        }
        ctx.logLine(lineName(name, interrupted) + ": Z-отчёт выполнен при прошлом запуске");
        return Resume::From;
    }
    ctx.logLine(lineName(name, interrupted) +
                ": отчёт прерван при прошлом запуске, повторно не выполняем");
    return Resume::From;
}

const QString kJournalFailed =
    QStringLiteral("Ошибка записи журнала файлов отчётов. Отчёты из файла - %1 не выполнены");

// Reads and runs one file. The file to delete at the end of the batch, or nullopt when it
// stays for the next scan (not read, or waiting).
std::optional<TakenFile> processFile(ServerContext& ctx, const QString& name) {
    ctx.logLine("Считываем данные из файла - " + name);
    WorkTables tables; // cleared: nothing of the previous file survives
    ctx.logLine("прошло1");
    const QString path = QDir(ctx.settings().CatIN).filePath(name);
    QByteArray content;
    try {
        std::optional<QByteArray> taken = takeInputFile(ctx, name);
        if (!taken) {
            return std::nullopt; // gone, refused or put aside
        }
        content = std::move(*taken);
    } catch (const InputFileError& e) {
        // Nothing of it ran: it stays and is read at the next scan.
        ctx.logLine(e.message());
        return std::nullopt;
    }
    ctx.logLine("прошло2");
    WorkGrid& grid = tables.reportGrid;
    const int lineCount = fillReportTable(content, grid);
    ctx.logLine("Количество отчётов на выполнение - " + QString::number(lineCount));

    const QString identity = reportFileIdentity(content, path);
    std::optional<report_files::Entry> entry = report_files::find(ctx.sql(), name, identity);
    int from = 0;
    if (!entry) {
        entry = report_files::open(ctx.sql(), name, identity);
        if (!entry) {
            ctx.logLine(kJournalFailed.arg(name));
            return std::nullopt;
        }
    } else if (entry->done) {
        ctx.logLine("Отчёты из файла - " + name + " уже выполнены, повторно не выполняем");
        return TakenFile{name, *entry};
    } else if (resumePoint(ctx, name, grid, *entry, &from) == Resume::Wait) {
        return std::nullopt;
    }

    for (int row = from; row < grid.rowCount(); ++row) {
        // Recorded before the line runs: a line never runs twice, whatever happens to it.
        if (!report_files::setLinesBegun(ctx.sql(), entry->id, row + 1)) {
            ctx.logLine(kJournalFailed.arg(name));
            return std::nullopt; // the rest runs at the next scan
        }
        runLine(ctx, grid, row, reportLineOrigin(entry->id, row));
    }
    report_files::markDone(ctx.sql(), entry->id);
    return TakenFile{name, *entry};
}

// Whether the file under that name is no longer the one that ran: another content or time, or
// no regular file of a size that could be read. A file that is gone or cannot be read now is
// taken for the one that ran.
bool replacedSinceRead(ServerContext& ctx, const safefile::Folder& in, const TakenFile& file) {
    const safefile::Read now = safefile::readFile(in, file.name, inputSizeLimit(ctx));
    switch (now.outcome) {
    case safefile::Read::Outcome::Done:
        return reportFileIdentity(now.content, QDir(ctx.settings().CatIN).filePath(file.name)) !=
               file.entry.identity;
    case safefile::Read::Outcome::NotRegular:
    case safefile::Read::Outcome::TooLarge:
        return true;
    case safefile::Read::Outcome::Missing:
    case safefile::Read::Outcome::Failed:
        return false;
    }
    return false;
}

} // namespace

QString reportFileIdentity(const QByteArray& content, const QString& path) {
    return journal::contentHash(content) + u'@' +
           QFileInfo(path).lastModified().toUTC().toString(Qt::ISODateWithMs);
}

QString reportLineOrigin(qint64 fileEntry, int row) {
    return QStringLiteral("rep:%1:%2").arg(fileEntry).arg(row);
}

void Run_report_files(ServerContext& ctx, const QStringList& ListReportFiles) {
    std::vector<TakenFile> taken;
    for (const QString& name : ListReportFiles) {
        if (std::optional<TakenFile> file = processFile(ctx, name)) {
            taken.push_back(*file);
        }
        ctx.runWaitingJobs();
    }
    // Removed for good before its entry goes: a file that came back after a power cut would
    // find no entry and run again.
    const safefile::Folder in(ctx.settings().CatIN);
    for (const TakenFile& file : taken) {
        if (replacedSinceRead(ctx, in, file)) {
            // A sender wrote a new request under the same name while the batch ran: it stays
            // for the next scan, and the entry of the file that ran goes with that file.
            report_files::remove(ctx.sql(), file.entry.id);
            ctx.logLine("Файл отчётов - " + file.name +
                        " заменён новым, пока выполнялись отчёты. Новый выполним при следующем "
                        "опросе");
            continue;
        }
        QString error;
        if (safefile::removeFile(in, file.name, &error)) {
            report_files::remove(ctx.sql(), file.entry.id);
        } else {
            // Its entry stays: the file is never run again, only deleted once that works.
            ctx.logLine("Не удалось удалить файл отчётов - " + file.name +
                        ". Повторно не выполняем");
        }
    }
}
