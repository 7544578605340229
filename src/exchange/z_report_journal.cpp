// The Z report in the print journal: its entry, the counters it keeps, and recording the row
// from them, right after the report or after the fiscal storage has settled the entry.

#include "common/clock.h"
#include "common/number_format.h"
#include "common/wait.h"
#include "db/settings_record.h"
#include "exchange/shift_export.h"
#include "exchange/shift_report.h"
#include "exchange/z_report.h"
#include "fiscal/device_idle_wait.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

constexpr int kAtolMake = 2;

// The registrar prints the report on after it answered: the wait ends when it has finished.
void settleAfterReport(ServerContext& ctx, const PosRecord& pos) {
    if (pos.type_pos == kAtolMake) {
        if (ctx.atol) {
            device_idle::settleAtol(*ctx.atol, kReportDoneWaitMs);
        } else {
            wait::sleepScaled(kReportDoneWaitMs);
        }
        return;
    }
    if (ctx.shtrih) {
        device_idle::settleShtrih(*ctx.shtrih, ctx.adminPassword(), kReportDoneWaitMs);
    } else {
        wait::sleepScaled(kReportDoneWaitMs);
    }
}

// The payload keeps every value of the row by its column name: counts as numbers, money in
// ten-thousandths, the date and time in their storage forms. Unset values are left out.
struct Field {
    const char* name;
    std::optional<qint64> ShiftReportRow::*count = nullptr;
    std::optional<Money> ShiftReportRow::*money = nullptr;
};

const Field kFields[] = {
    {"idPos", &ShiftReportRow::idPos},
    {"NumSession", &ShiftReportRow::NumSession},
    {"KolCheck", &ShiftReportRow::KolCheck},
    {"nSumBegin", nullptr, &ShiftReportRow::nSumBegin},
    {"nSumEnd", nullptr, &ShiftReportRow::nSumEnd},
    {"Kol_check_prih", &ShiftReportRow::Kol_check_prih},
    {"Kol_check_rash", &ShiftReportRow::Kol_check_rash},
    {"Kol_check_vozv_prih", &ShiftReportRow::Kol_check_vozv_prih},
    {"Kol_check_vozv_rash", &ShiftReportRow::Kol_check_vozv_rash},
    {"Viruchka", nullptr, &ShiftReportRow::Viruchka},
    {"Summ_prih_nal", nullptr, &ShiftReportRow::Summ_prih_nal},
    {"Summ_prih_bn", nullptr, &ShiftReportRow::Summ_prih_bn},
    {"Summ_rash_nal", nullptr, &ShiftReportRow::Summ_rash_nal},
    {"Summ_rash_bn", nullptr, &ShiftReportRow::Summ_rash_bn},
    {"Summ_vozv_prih_nal", nullptr, &ShiftReportRow::Summ_vozv_prih_nal},
    {"Summ_vozv_prih_bn", nullptr, &ShiftReportRow::Summ_vozv_prih_bn},
};

const QString kDate = QStringLiteral("date");
const QString kTime = QStringLiteral("time");

QString encodePayload(const ShiftReportRow& row) {
    QJsonObject json;
    json.insert(kDate, fmt::storageDate(row.date));
    json.insert(kTime, fmt::storageTime(row.time));
    for (const Field& f : kFields) {
        const QString name = QString::fromLatin1(f.name);
        if (f.count && row.*f.count) {
            json.insert(name, *(row.*f.count));
        } else if (f.money && row.*f.money) {
            json.insert(name, qint64((row.*f.money)->units()));
        }
    }
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<ShiftReportRow> decodePayload(const QString& payload) {
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8());
    if (!doc.isObject()) {
        return std::nullopt;
    }
    const QJsonObject json = doc.object();
    ShiftReportRow row;
    row.date = fmt::parseStorageDate(json.value(kDate).toString());
    row.time = fmt::parseStorageTime(json.value(kTime).toString());
    for (const Field& f : kFields) {
        const QJsonValue value = json.value(QString::fromLatin1(f.name));
        if (value.isUndefined()) {
            continue;
        }
        const auto number = qint64(value.toDouble());
        if (f.count) {
            row.*f.count = number;
        } else {
            row.*f.money = Money::fromUnits(number);
        }
    }
    if (!row.idPos || !row.NumSession || !row.date.isValid()) {
        return std::nullopt;
    }
    return row;
}

QString describeEntry(const journal::Entry& entry) {
    return "Z-отчёт смены № " + QString::number(entry.shiftNumber);
}

void exportShiftReport(ServerContext& ctx, qint64 nn, int registrar) {
    const SettingsRecord settings = ctx.settings();
    if (!settings.UpLoadZ) {
        return;
    }
    QString error;
    if (ZUpLoad(ctx.sql(), nn, settings.CatZ, &error).isEmpty()) {
        // The line a failing Z report gives, as the operators know it; the report itself stays
        // recorded, and the export can be repeated ("export z").
        if (const std::optional<PosRecord> pos = findPos(ctx.sql(), registrar)) {
            ctx.logLine(shiftNotClosedLine(*pos));
        }
        ctx.logLine("Ошибка выгрузки Z-отчёта - " + error);
    }
}

// Records the row of a printed entry and ends the entry, in one transaction. The new row's nn.
std::optional<qint64> recordRow(ServerContext& ctx, qint64 entryId, const ShiftReportRow& row) {
    return recordShiftReport(ctx.sql(), row,
                             [&ctx, entryId] { return journal::markArchived(ctx.sql(), entryId); });
}

const QString kNotRecorded =
    QStringLiteral("Ошибка записи Z-отчёта в базу данных. Z-отчёт будет записан при следующей "
                   "проверке документов в ФН.");

void finishZReport(ServerContext& ctx, const journal::Entry& entry) {
    const std::optional<ShiftReportRow> row = decodePayload(entry.payload);
    const QString who = "Касса № " + QString::number(entry.registrar) + ". " + describeEntry(entry);
    if (!row) {
        // Nothing to record it from; the report itself is in the fiscal storage.
        ctx.logLine(who + " выполнен, но его счётчиков нет в журнале: в базу данных не записан");
        journal::markArchived(ctx.sql(), entry.id);
        return;
    }
    const std::optional<qint64> nn = recordRow(ctx, entry.id, *row);
    if (!nn) {
        ctx.logLine(kNotRecorded);
        return;
    }
    ctx.logLine(who + " записан в базу данных по счётчикам, снятым до отчёта");
    exportShiftReport(ctx, *nn, entry.registrar);
}

// The report went through: marks the entry printed with what is known of the document, then
// records the row and ends the entry in one transaction, and runs the shift export when
// UpLoadZ is set. A row the database refuses stays with the printed entry and is recorded
// when the journal is next settled (logged).
void recordZReport(ServerContext& ctx, qint64 entryId, const ShiftReportRow& row,
                   const journal::SignedDocument& document) {
    // Printed first, on its own: should the row fail, the entry is finished from its payload
    // without asking the storage again.
    const auto entry = journal::find(ctx.sql(), entryId);
    if (entry && entry->isOpen()) {
        journal::markPrinted(ctx.sql(), entryId, document);
    }
    const std::optional<qint64> nn = recordRow(ctx, entryId, row);
    if (!nn) {
        ctx.logLine(kNotRecorded);
        return;
    }
    exportShiftReport(ctx, *nn, int(row.idPos.value_or(0)));
}

} // namespace

ShiftReportRow beginShiftReport(const PosRecord& pos) {
    const QDateTime now = nowLocal();
    ShiftReportRow row;
    row.idPos = pos.num;
    row.date = now.date();
    row.time = QTime(now.time().hour(), now.time().minute(), now.time().second());
    return row;
}

std::optional<journal::Entry> openZReportEntry(ServerContext& ctx, const PosRecord& pos,
                                               const ShiftReportRow& row,
                                               const QString& fiscalStorage,
                                               std::optional<qint64> lastDocument,
                                               const ZReportOrigin& origin) {
    journal::Entry entry;
    entry.kind = journal::kind::kZReport;
    entry.key = journal::zReportKey(pos.num, int(row.NumSession.value_or(0)));
    entry.hash = origin;
    entry.registrar = pos.num;
    entry.make = pos.type_pos;
    entry.fiscalStorage = fiscalStorage;
    entry.lastDocument = lastDocument;
    entry.documentKind = journal::document::kShiftClosing;
    entry.shiftNumber = int(row.NumSession.value_or(0));
    entry.payload = encodePayload(row);
    const std::optional<qint64> id = journal::open(ctx.sql(), entry);
    if (!id) {
        ctx.logLine("Ошибка записи журнала печати. Z-отчёт не выполнен.");
        return std::nullopt;
    }
    entry.id = *id;
    return entry;
}

void recordClosedZReport(ServerContext& ctx, const PosRecord& pos, const journal::Entry& entry,
                         const ShiftReportRow& row, FiscalStorage& storage) {
    journal::SignedDocument document;
    document.shiftNumber = entry.shiftNumber;
    if (!ctx.printJournal.confirm(ctx, entry, storage, document)) {
        return; // the entry keeps the counters until the storage or the operator decides
    }
    logReportDone(ctx, pos);
    recordZReport(ctx, entry.id, row, document);
}

void settleZReport(ServerContext& ctx, const PosRecord& pos, const journal::Entry& entry,
                   const ShiftReportRow& row, FiscalStorage& storage) {
    const Resolution settled = ctx.printJournal.settle(ctx, entry, storage);
    if (settled.outcome != Resolution::Outcome::Printed) {
        return;
    }
    journal::SignedDocument document;
    document.shiftNumber = entry.shiftNumber;
    document.documentNumber = settled.document.number;
    document.fiscalSign = settled.document.fiscalSign;
    document.dateTime = settled.document.dateTime;
    logReportDone(ctx, pos);
    recordZReport(ctx, entry.id, row, document);
}

void logReportDone(ServerContext& ctx, const PosRecord& pos) {
    const QDateTime now = nowLocal();
    ctx.logLine("Выполнен Z-отчёт. " + pos.NaimLogical + " - " + fmt::formatDate(now.date()) +
                " - " + fmt::formatTime(now.time()));
    settleAfterReport(ctx, pos);
}

QString shiftNotClosedLine(const PosRecord& pos) {
    return "Не смогли закрыть смену, возможна смена закрыта. " + pos.NaimLogical;
}

void registerZReportJournal(ServerContext& ctx) {
    PrintJournalResolver::Handler handler;
    handler.describe = &describeEntry;
    handler.finish = &finishZReport;
    ctx.printJournal.registerKind(journal::kind::kZReport, handler);
}
