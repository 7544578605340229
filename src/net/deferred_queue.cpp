#include "net/deferred_queue.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "db/print_journal.h"
#include "db/receipt_counters.h"
#include "exchange/atol_check.h"
#include "exchange/check_files.h"
#include "exchange/input_journal.h"
#include "exchange/print_check_atol.h"
#include "exchange/receipt_rows.h"
#include "exchange/shtrih_receipt_steps.h"
#include "fiscal/document_readiness.h"
#include "fiscal/journal_resolution.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/shtrih_fiscal_storage.h"
#include "net/queued_rows.h"
#include "net/result_chk.h"

#include <exception>

namespace {

QString stamp() {
    return fmt::formatDateTime(nowLocal());
}

// A queued receipt is known by its queue row alone, which is never reused.
QString journalKey(qint64 nn) {
    return QString::number(nn);
}

// Each product of price and quantity rounded to four decimals, then added up.
Money queuedTotal(const QueuedReceipt& queued) {
    Money total;
    for (const QueuedGoodsRow& g : queued.goods) {
        total += Money::multiply(g.Price, g.KolVo);
    }
    return total;
}

Money queuedDiscount(const QueuedReceipt& queued) {
    Money total;
    for (const QueuedGoodsRow& g : queued.goods) {
        total += g.Summa_disc.value_or(Money());
    }
    return total;
}

void countAnswer(ServerContext& ctx, const QueuedHeadRow& head, bool printed) {
    using receipt_counters::Source;
    receipt_counters::count(ctx.sql(),
                            {head.mobileCheck ? Source::Mobile : Source::Web, head.NumPos, printed,
                             QDateTime(head.DateCheck, head.TimeCheck)},
                            nowLocal());
}

// What the journal says of a queued receipt before it is printed.
enum class Known {
    No,       // no live entry: print it
    Finished, // printed earlier and now stored, answered and out of the queue
    Waiting,  // printed or perhaps printed, not finished yet: never print it again
};

// A queued receipt the journal knows is finished from it and never printed again: an open
// entry is settled by the registrar's fiscal storage first.
Known knownToTheJournal(ServerContext& ctx, qint64 nn) {
    const QString key = journalKey(nn);
    auto entry = journal::findLive(ctx.sql(), journal::kind::kQueuedReceipt, key);
    if (!entry) {
        return Known::No;
    }
    if (entry->isOpen()) {
        // Settles the entry; one found signed is finished there by the journal's handler.
        ctx.printJournal.resolveEntry(ctx, *entry);
        entry = journal::findLive(ctx.sql(), journal::kind::kQueuedReceipt, key);
        if (!entry) {
            return isQueued(ctx.sql(), nn) ? Known::No : Known::Finished;
        }
        if (entry->isOpen()) {
            ctx.logLine("Не удалось проверить в ФН, пробит ли отложенный чек №" + key +
                        ". Повторим при следующем опросе.");
            return Known::Waiting;
        }
    }
    ctx.logLine("Отложенный чек №" + key + " уже пробит (№ чека - " +
                QString::number(entry->receiptNumber) + "), повторно не печатаем");
    finishQueuedReceipt(ctx, *entry);
    return isQueued(ctx.sql(), nn) ? Known::Waiting : Known::Finished;
}

} // namespace

void finishQueuedReceipt(ServerContext& ctx, const journal::Entry& entry) {
    const std::optional<QueuedReceipt> queued =
        loadQueuedReceipt(ctx.sql(), entry.key.toLongLong());
    if (!queued) {
        ctx.logLine("Отложенный чек №" + entry.key +
                    " пробит, но его строк нет в очереди: в базу данных не записан");
        journal::markArchived(ctx.sql(), entry.id);
        return;
    }
    HeadCheckRow head = queuedHeadRow(*queued, queued->head.cashier.value_or(ctx.adminPassword()));
    takeSignedNumbers(head, entry);
    head.SummCheck = queuedTotal(*queued);
    if (!storePrintedQueuedReceipt(ctx, *queued, head, entry.id)) {
        ctx.logLine("Ошибка записи чека в базу данных. Чек будет записан при следующем опросе.");
    }
}

void registerQueuedReceiptJournal(ServerContext& ctx) {
    PrintJournalResolver::Handler handler;
    handler.describe = [](const journal::Entry& entry) { return "Отложенный чек №" + entry.key; };
    handler.finish = &finishQueuedReceipt;
    ctx.printJournal.registerKind(journal::kind::kQueuedReceipt, handler);
}

bool storePrintedQueuedReceipt(ServerContext& ctx, const QueuedReceipt& queued,
                               const HeadCheckRow& head, std::optional<qint64> journalId) {
    // The answer first: should the transaction fail, the receipt is stored from the queue on
    // a later tick and the same file written again.
    Save_result_chk(ctx, queued, PrintedReceipt{head.NumCheck, head.NumSession, head.SummCheck});
    const QSqlDatabase db = ctx.sql();
    // Stored as a file's goods are, with their signs: they were printed with the items.
    return storeReceipt(db, head, goodsRowsFor(queuedGoodsLines(queued)), queuedEndRow(queued),
                        [&](qint64 nnHead) {
                            QString error;
                            return deleteQueuedReceipt(db, queued.head.nn, &error) &&
                                   (!journalId || (journal::setStored(db, *journalId, nnHead) &&
                                                   journal::markArchived(db, *journalId)));
                        })
        .has_value();
}

int Print_queued_Shtrih(ServerContext& ctx, const QueuedReceipt& queued, const PosRecord& pos) {
    const QueuedHeadRow& h = queued.head;
    const int admin = ctx.adminPassword();
    const int cashier = h.cashier.value_or(admin);
    if (h.cashier) {
        ctx.logLine(shtrih_steps::cashierLine(ctx, cashier));
    }
    if (!ctx.shtrih) {
        ctx.logLine("Ошибка. Не зарегистрирован драйвер Штрих-М");
        return -1;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    ctx.logLine(" ");
    ctx.logLine("Нашли соотвествующую кассу - " + pos.NaimLogical);
    // Settles the storage's open entries and cancels what another path left open.
    const Readiness ready = prepareForDocument(ctx, pos);
    if (!ready.ready()) {
        ctx.logLine(notReadyLine(pos.num, ready, QStringLiteral("Чек не пробит")));
        return -1;
    }
    if (!Connect_Shtrih(ctx, pos.num)) {
        ctx.logLine("Не смогли установить кассу текущей - " + pos.NaimLogical);
        return -1;
    }
    ctx.logLine("Установили кассу текущей - " + pos.NaimLogical);

    if (pos.noCheck || h.eShop) {
        shtrih_steps::writePaperless(drv, admin);
    }
    p.password = admin;
    drv.GetECRStatus();
    if (!waitForPendingPrint(ctx, pos.num)) {
        ctx.logLine("Не смогли установить кассу текущей - " + pos.NaimLogical);
        shtrih_steps::endSession(drv);
        return -1;
    }
    ShtrihFiscalStorage storage(drv, admin);

    ctx.logLine(stamp());
    ctx.logLine("Клиент: " + h.EmailTelephone.trimmed());
    const int width = shtrih_steps::paperWidth(ctx, pos);
    // From the first item on, every way out before the close cancels the receipt.
    OpenDocument opened = shtrih_steps::openedOnShtrih(ctx);
    shtrih_steps::registerItems(drv, queuedGoodsLines(queued), h.TypeCheck, cashier);
    const Money total = queuedTotal(queued);
    const Money discount = queuedDiscount(queued);
    for (size_t k = 0; k < p.Summ.size(); ++k) {
        p.Summ[k] = queued.end.Sum[k].value_or(Money());
    }

    HeadCheckRow head = queuedHeadRow(queued, cashier);
    if (!shtrih_steps::takeReceiptNumbers(ctx, head, total)) {
        opened.cancel();
        shtrih_steps::endSession(drv);
        return -1;
    }

    shtrih_steps::printDiscountSummary(drv, width, total, discount);
    shtrih_steps::sendCustomer(ctx, h.EmailTelephone.trimmed(), cashier, h.INN, h.Customer);

    journal::Entry entry;
    entry.kind = journal::kind::kQueuedReceipt;
    entry.key = journalKey(h.nn);
    entry.lines = int(queued.goods.size());
    const shtrih_steps::ClosedReceipt closed = shtrih_steps::closeUnderJournal(
        ctx, storage, opened, entry, pos, ready.storage, h.TypeCheck, total, head);
    if (!closed.journalId) {
        return -1;
    }
    if (closed.result == 0 && !storePrintedQueuedReceipt(ctx, queued, head, closed.journalId)) {
        // In the fiscal storage: the entry stays printed and the queue row waits, so the
        // receipt is stored and answered next time, without printing it again.
        ctx.logLine("Ошибка записи чека в базу данных. Чек будет записан при следующем опросе.");
    }
    const int result = closed.result;
    shtrih_steps::endSession(drv);
    return result;
}

int Print_queued_Atol(ServerContext& ctx, const QueuedReceipt& queued) {
    const QueuedHeadRow& h = queued.head;
    const int cashier = h.cashier.value_or(ctx.adminPassword());
    if (h.cashier) {
        ctx.logLine(shtrih_steps::cashierLine(ctx, cashier));
    }
    QString error;
    const std::optional<AtolCheck> receipt = queuedAtolCheck(queued, cashier, &error);
    if (!receipt) {
        ctx.logLine(error);
        return -1;
    }
    CheckJob job;
    job.journalKind = journal::kind::kQueuedReceipt;
    job.journalKey = journalKey(h.nn);
    // Stored, answered and taken out of the queue as a Shtrih-M one is, in one transaction.
    return printAtolCheck(ctx, job, *receipt,
                          [&](const HeadCheckRow& head, std::optional<qint64> journalId) {
                              return storePrintedQueuedReceipt(ctx, queued, head, journalId);
                          });
}

int Print_queued_check(ServerContext& ctx, const QueuedReceipt& queued) {
    const int num = queued.head.NumPos;
    const auto pos = receiptRegistrar(ctx, num, qsizetype(queued.goods.size()));
    if (!pos) {
        return -1;
    }
    int result = -1;
    if (pos->type_pos == 1) {
        result = Print_queued_Shtrih(ctx, queued, *pos);
    } else if (pos->type_pos == 2) {
        result = Print_queued_Atol(ctx, queued);
    } else {
        ctx.logLine("Неизвестный производитель кассы - " + QString::number(pos->type_pos) +
                    ". Чек не пробит - касса №" + QString::number(num));
    }
    ctx.logLine(stamp());
    if (result != 0) {
        return result;
    }
    ctx.logLine("Чек из интернет сервиса, пробит успешно");
    ctx.logLine(stamp());
    return 0;
}

void Run_queued_receipt(ServerContext& ctx, qint64 nn) {
    const MonitorLog::Group lines(*ctx.log);
    int result = -1;
    Known known = Known::No;
    std::optional<QueuedReceipt> queued; // set when it is printed now
    try {
        known = knownToTheJournal(ctx, nn);
        if (known == Known::Finished) {
            result = 0;
        } else if (known == Known::No) {
            queued = loadQueuedReceipt(ctx.sql(), nn);
            if (!queued) {
                return; // deleted by an operator since the pass began
            }
            result = Print_queued_check(ctx, *queued);
        }
    } catch (const std::exception& e) {
        ctx.logLine("Ошибка печати отложенного чека - " + QString::fromUtf8(e.what()));
        try {
            if (ctx.shtrih) {
                ctx.shtrih->Disconnect();
            }
            if (ctx.atol) {
                ctx.atol->close();
            }
        } catch (const std::exception&) {
            // the next connection starts afresh
        }
    }
    if (queued) {
        countAnswer(ctx, queued->head, result == 0);
    }
    if (result == 0) {
        ctx.logLine("Отложенный чек пробит успешно.");
    } else {
        if (known != Known::Waiting) {
            ctx.logLine("Отложенный чек не пробит.");
        }
        const int attempts = countQueueAttempt(ctx.sql(), nn);
        ctx.logLine("Отложенный чек №" + QString::number(nn) +
                    " остаётся в очереди, попыток печати - " + QString::number(attempts));
    }
}

void Run_queue(ServerContext& ctx) {
    std::vector<QueuedKey> keys;
    try {
        keys = queuedReceiptRegistrars(ctx.sql());
    } catch (const std::exception& e) {
        ctx.logLine("Ошибка чтения очереди отложенных чеков - " + QString::fromUtf8(e.what()));
        return;
    }
    for (const QueuedKey& key : keys) {
        const qint64 nn = key.nn;
        if (ctx.lanes) {
            const QString item = QStringLiteral("queue:") + QString::number(nn);
            if (ctx.lanes->inHand(item) ||
                ctx.lanes->hand(key.registrar, item,
                                [nn](ServerContext& lane) { Run_queued_receipt(lane, nn); })) {
                continue;
            }
        }
        // No lanes, or no registrar of that number: printed here, after what the lanes were
        // handed before it and with them at rest.
        const auto hold = ctx.holdLanes(true);
        Run_queued_receipt(ctx, nn);
        ctx.runWaitingJobs();
    }
}
