#include "exchange/correction_files.h"

#include "common/number_format.h"
#include "db/pos_record.h"
#include "exchange/archive_step.h"
#include "exchange/correction_fields.h"
#include "exchange/input_file.h"
#include "exchange/input_journal.h"
#include "exchange/receipt_file.h"
#include "exchange/result_log.h"
#include "exchange/shtrih_receipt_steps.h"
#include "fiscal/document_readiness.h"
#include "fiscal/driver_error.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/shtrih_fiscal_storage.h"

#include <QDir>
#include <QFile>
#include <algorithm>

namespace {

const QString kPrintedText = QStringLiteral("Чек пробит успешно");

QString describe(const journal::Entry& entry) {
    return "Чек коррекции из файла - " + entry.key;
}

bool fileWaits(ServerContext& ctx, const journal::Entry& entry) {
    const QString path = QDir(ctx.settings().CatIN).filePath(entry.key);
    if (!QFile::exists(path)) {
        return false;
    }
    try {
        return journal::contentHash(readInputFile(path, inputSizeLimit(ctx))) == entry.hash;
    } catch (const InputFileError& e) {
        ctx.logLine(e.message());
        return false;
    }
}

// Answers a printed correction file with 0 and takes it out of the input folder; the entry is
// archived when that worked.
void answerPrinted(ServerContext& ctx, const QString& name, qint64 entryId) {
    Save_result_log(ctx, name, 0, kPrintedText);
    if (archiveInputFile(ctx, name, correctionArchiveTexts())) {
        journal::markArchived(ctx.sql(), entryId);
    }
}

void finishCorrectionFile(ServerContext& ctx, const journal::Entry& entry) {
    if (fileWaits(ctx, entry)) {
        answerPrinted(ctx, entry.key, entry.id);
    } else {
        journal::markArchived(ctx.sql(), entry.id); // the file has gone: nothing to answer
    }
}

// Refuses the file with code and text: the answer, the log line, and the file stays.
void refuse(ServerContext& ctx, const QString& name, int code, const QString& text) {
    ctx.logLine(text);
    Save_result_log(ctx, name, code, text);
}

void printCorrection(ServerContext& ctx, const QString& name, const QByteArray& content,
                     const CorrectionFields& f, const PosRecord& pos) {
    const int num = f.num;
    const auto alreadyPrinted = [](const journal::Entry& entry) {
        return describe(entry) + " уже пробит, повторно не печатаем";
    };
    const QString hash = journal::contentHash(content);
    if (answeredFromJournal(ctx, journal::kind::kCorrectionFile, name, hash, alreadyPrinted)) {
        return;
    }
    // Settles the storage's open entries and cancels what another path left open.
    const Readiness ready = prepareForDocument(ctx, pos);
    if (!ready.ready()) {
        const QString line = notReadyLine(num, ready, QStringLiteral("Чек коррекции не пробит"));
        ctx.logLine(line);
        Save_result_log(ctx, name, -1,
                        ready.outcome == Readiness::Outcome::Unsettled ? kUnsettledAnswer : line);
        return;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    // When GetActiveLD fails, LDNumber is an earlier call's: the registrar is selected anyway.
    const bool activeKnown = drv.GetActiveLD() == 0;
    drv.GetParamLD();
    if (activeKnown) {
        ctx.logLine("Логический номер текущей кассы - " + QString::number(p.LDNumber));
    }
    if (!activeKnown || p.LDNumber != num) {
        // A selection the driver refused leaves another device active: the correction would
        // be signed there.
        QString error;
        bool selected = false;
        try {
            selected = selectRegistrarChecked(ctx, pos, &error);
        } catch (const DriverError& e) {
            error = e.message();
        }
        if (!selected) {
            ctx.logLine("Не смогли установить кассу текущей - " + pos.NaimLogical);
            ctx.logLine(error);
            return;
        }
    }

    const int admin = ctx.adminPassword();
    ShtrihFiscalStorage storage(drv, admin);

    // The property set may hold anything of an earlier device or document.
    p.password = admin;
    drv.FNBeginCorrectionReceipt();
    // From here on every way out before the build cancels the correction.
    OpenDocument opened = shtrih_steps::openedOnShtrih(ctx);
    p.password = admin;
    p.CorrectionType = f.CorrectionType;
    p.CalculationSign = f.CalculationSign;
    for (size_t i = 0; i < f.Summ.size(); ++i) {
        p.Summ[i] = f.Summ[i];
    }
    p.TaxType = f.TaxType;

    journal::Entry entry;
    entry.kind = journal::kind::kCorrectionFile;
    entry.key = name;
    entry.hash = hash;
    entry.registrar = num;
    entry.make = pos.type_pos;
    entry.fiscalStorage = ready.storage.serial;
    entry.lastDocument = ready.storage.lastDocument;
    entry.documentKind = journal::document::kCorrectionReceipt;
    entry.operationType = f.CalculationSign; // the calculation signs are tag 1054's values
    entry.total = f.Summ[0];
    const std::optional<qint64> id = journal::open(ctx.sql(), entry);
    if (!id) {
        refuse(ctx, name, -1, "Ошибка записи журнала печати. Чек коррекции не пробит.");
        return;
    }
    entry.id = *id;
    opened.handedToClose();

    QString raised;
    int code = -1;
    try {
        code = drv.FNBuildCorrectionReceipt2();
    } catch (const DriverError& e) {
        raised = e.message();
    }
    ctx.logLine("Результат чека - " + QString::number(code));
    if (code == 0) {
        // The registrar's word is not proof enough: the correction must be the storage's
        // document.
        if (ctx.printJournal.confirm(ctx, entry, storage, {})) {
            answerPrinted(ctx, name, entry.id);
        } else {
            Save_result_log(ctx, name, -1, kUnsettledAnswer);
        }
        return;
    }
    QString description = raised;
    if (raised.isEmpty()) {
        drv.ReadErrorDescription();
        description = p.ErrorDescription.trimmed();
        ctx.logLine("Ошибка - " + description);
        ctx.logLine("Ошибка - " + QString::number(p.ErrorCode));
    } else {
        ctx.logLine("Ошибка - " + raised);
    }
    // A failed build proves nothing: only the fiscal storage can tell.
    const Resolution settled = ctx.printJournal.settle(ctx, entry, storage);
    switch (settled.outcome) {
    case Resolution::Outcome::Printed:
        answerPrinted(ctx, name, entry.id);
        break;
    case Resolution::Outcome::NotPrinted:
        shtrih_steps::cancelOpenDocument(ctx); // a refused correction left open blocks the next
        Save_result_log(ctx, name, code, description);
        break;
    case Resolution::Outcome::CannotAsk:
        shtrih_steps::cancelOpenDocument(ctx); // never built, it is no fiscal document
        Save_result_log(ctx, name, -1, kUnsettledAnswer);
        break;
    }
}

void processCorrectionFile(ServerContext& ctx, const QString& name) {
    ctx.logLine("Считываем данные из файла - " + name);
    const std::optional<QByteArray> taken = takeInputFile(ctx, name);
    if (!taken) {
        return; // gone, refused or put aside
    }
    const QByteArray& content = *taken;
    WorkTables tables;
    fillCorrectionTable(receiptFileLines(content), tables.corrGrid);
    const CorrectionFields f =
        readCorrectionFields(tables.corrGrid, [&ctx](const QString& line) { ctx.logLine(line); });
    ctx.logLine("Пробивается чек коррекции на кассе №" + QString::number(f.num));
    const auto pos = findPos(ctx.sql(), f.num);
    if (!pos) {
        return; // the file waits for its registrar
    }
    ctx.logLine("Нашли соотвествующую кассу - " + pos->NaimLogical);
    if (pos->type_pos != 1) {
        // Correction receipts go through the Shtrih-M driver, which cannot reach this one.
        const QString make = pos->type_pos == 2 ? QStringLiteral("Атол")
                                                : "производителя " + QString::number(pos->type_pos);
        refuse(ctx, name, -1,
               "Чеки коррекции на кассах " + make +
                   " не печатаются. Чек коррекции не пробит - "
                   "касса №" +
                   QString::number(f.num));
        return;
    }
    if (!f.error.isEmpty()) {
        refuse(ctx, name, -1, f.error);
        return;
    }
    if (!ctx.shtrih) {
        refuse(ctx, name, -1, QStringLiteral("Ошибка. Не зарегистрирован драйвер Штрих-М"));
        return;
    }
    printCorrection(ctx, name, content, f, *pos);
}

} // namespace

void Run_correction_files(ServerContext& ctx, const QStringList& ListCrrFiles) {
    if (!ListCrrFiles.isEmpty()) {
        processCorrectionFile(ctx, ListCrrFiles.first());
    }
}

void registerCorrectionFileJournal(ServerContext& ctx) {
    PrintJournalResolver::Handler handler;
    handler.describe = &describe;
    handler.finish = &finishCorrectionFile;
    ctx.printJournal.registerKind(journal::kind::kCorrectionFile, handler);
}
