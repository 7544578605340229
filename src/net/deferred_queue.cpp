#include "net/deferred_queue.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "exchange/input_journal.h"
#include "exchange/receipt_rows.h"
#include "exchange/shtrih_receipt_steps.h"
#include "fiscal/registrar_connection.h"
#include "net/result_chk.h"

#include <exception>

namespace {

QString stamp() {
    return fmt::formatDateTime(nowLocal());
}

// A queued receipt is known by its queue row alone, which is never reused.
QString journalKey(const QueuedReceipt& queued) {
    return QString::number(queued.head.nn);
}
const QString kJournalHash = QStringLiteral("queue-row");

// The queued goods as the shared print steps take them.
QList<ReceiptGoodsLine> goodsLines(const QueuedReceipt& queued) {
    QList<ReceiptGoodsLine> lines;
    for (const QueuedGoodsRow& g : queued.goods) {
        ReceiptGoodsLine line;
        line.code = g.code;
        line.Naim = g.Naim;
        line.KolVo = g.KolVo;
        line.Price = g.Price;
        line.Otdel = g.Otdel;
        line.Nalog = g.Nalog.value_or(0);
        line.Summa_disc = g.Summa_disc;
        line.Summa_discAsWritten = fmt::formatMoney(g.Summa_disc);
        line.Summa = g.Summa;
        line.barcode = g.barcode;
        line.PriznakSposobaRacheta = g.PriznakSposobaRacheta;
        line.PriznakPredmetaRacheta = g.PriznakPredmetaRacheta;
        lines.append(line);
    }
    return lines;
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
        total += g.Summa_disc;
    }
    return total;
}

EndCheckRow endRow(const QueuedReceipt& queued) {
    EndCheckRow end;
    for (size_t k = 0; k < end.Sum.size(); ++k) {
        end.Sum[k] = queued.end.Sum[k].value_or(Money());
    }
    end.Summ_check = queued.end.Summ_check;
    end.Summ_discount = queued.end.Summ_discount;
    return end;
}

HeadCheckRow headRow(const QueuedReceipt& queued, int cashier) {
    const QueuedHeadRow& h = queued.head;
    HeadCheckRow head;
    head.NumPos = h.NumPos;
    head.TypeCheck = h.TypeCheck;
    head.NumDoc = h.NumDoc;
    head.EmailTelephone = h.EmailTelephone;
    head.typeTax = h.typeTax.value_or(0);
    head.eShop = h.eShop;
    head.cashier = cashier;
    head.INN = h.INN;
    head.Customer = h.Customer;
    return head;
}

} // namespace

bool storePrintedQueuedReceipt(ServerContext& ctx, const QueuedReceipt& queued,
                               const HeadCheckRow& head, std::optional<qint64> journalId) {
    // The answer first: should the transaction fail, the receipt is stored from the queue on
    // a later tick and the same file written again.
    Save_result_chk(ctx, queued, PrintedReceipt{head.NumCheck, head.NumSession, head.SummCheck});
    const QSqlDatabase db = ctx.sql();
    // Stored as a file's goods are, with their signs: they were printed with the items.
    return storeReceipt(db, head, goodsRowsFor(goodsLines(queued)), endRow(queued),
                        [&](qint64) {
                            QString error;
                            return deleteQueuedReceipt(db, queued.head.nn, &error) &&
                                   (!journalId || journal::remove(db, *journalId));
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
    if (journal::find(ctx.sql(), kQueuedReceiptJournalKind, journalKey(queued), kJournalHash)) {
        // The registrar may hold this receipt from an earlier attempt: never print it blind.
        ctx.logLine("Не удалось проверить, пробит ли отложенный чек №" + journalKey(queued) +
                    ". Повторим при следующем опросе.");
        return -1;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    ctx.logLine(" ");
    ctx.logLine("Нашли соотвествующую кассу - " + pos.NaimLogical);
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

    ctx.logLine(stamp());
    ctx.logLine("Клиент: " + h.EmailTelephone.trimmed());
    const int width = shtrih_steps::paperWidth(ctx, pos);
    shtrih_steps::registerItems(drv, goodsLines(queued), h.TypeCheck, cashier);
    const Money total = queuedTotal(queued);
    const Money discount = queuedDiscount(queued);
    for (size_t k = 0; k < p.Summ.size(); ++k) {
        p.Summ[k] = queued.end.Sum[k].value_or(Money());
    }

    HeadCheckRow head = headRow(queued, cashier);
    p.password = admin;
    drv.FNGetCurrentSessionParams();
    ctx.logLine("№ чека - " + QString::number(p.ReceiptNumber + 1));
    ctx.logLine("№ смены - " + QString::number(p.SessionNumber));
    head.NumCheck = p.ReceiptNumber + 1;
    head.NumSession = p.SessionNumber;
    head.DateCheck = nowLocal().date();
    head.SummCheck = total;
    head.TimeCheck = p.ECRTime;

    shtrih_steps::printDiscountSummary(drv, width, total, discount);
    shtrih_steps::sendCustomer(ctx, h.EmailTelephone.trimmed(), cashier, h.INN, h.Customer);

    // The journal learns of the receipt before the registrar can close it, so that a crash
    // after the close never leads to a second print.
    journal::Entry expected;
    expected.numPos = pos.num;
    expected.numSession = head.NumSession;
    expected.numCheck = head.NumCheck;
    expected.dateCheck = fmt::storageDate(head.DateCheck);
    expected.timeCheck = fmt::storageTime(head.TimeCheck);
    const auto journalId = journal::beginPrinting(ctx.sql(), kQueuedReceiptJournalKind,
                                                  journalKey(queued), kJournalHash, expected);
    if (!journalId) {
        ctx.logLine("Ошибка записи журнала входящих файлов. Чек не пробит.");
        drv.CancelCheck();
        shtrih_steps::endSession(drv);
        return -1;
    }

    p.StringforPrinting.clear();
    if (head.typeTax != 0) {
        p.TaxType = head.typeTax;
    }
    const int code = drv.FNCloseCheckEx();
    shtrih_steps::reportCloseResult(ctx, code);
    int result = code;
    if (code != 0) {
        journal::remove(ctx.sql(), *journalId);
    } else if (!storePrintedQueuedReceipt(ctx, queued, head, journalId)) {
        // Printed, and the journal entry stays open: the receipt is never printed again.
        ctx.logLine("Ошибка записи чека в базу данных. Чек будет записан при следующем опросе.");
        result = -1;
    }
    shtrih_steps::endSession(drv);
    return result;
}

int Print_queued_check(ServerContext& ctx, const QueuedReceipt& queued) {
    const int num = queued.head.NumPos;
    ctx.logLine("Пробиваем чек на кассе № " + QString::number(num));
    ctx.logLine("Количество позиций в чеке - " + QString::number(queued.goods.size()));
    const auto pos = findPos(ctx.sql(), num);
    if (!pos) {
        ctx.logLine("Не нашли соотвествующую кассу - №" + QString::number(num));
        return -1;
    }
    int result = -1;
    if (pos->type_pos == 1) {
        result = Print_queued_Shtrih(ctx, queued, *pos);
    } else if (pos->type_pos == 2) {
        // Waits for the ATOL print of queued receipts; reporting it printed would be a lie.
        ctx.logLine("Печать отложенных чеков на кассах Атол пока не поддерживается. Чек "
                    "остаётся в очереди - касса №" +
                    QString::number(num));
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

void Run_queue(ServerContext& ctx) {
    std::vector<qint64> keys;
    try {
        keys = queuedReceiptKeys(ctx.sql());
    } catch (const std::exception& e) {
        ctx.logLine("Ошибка чтения очереди отложенных чеков - " + QString::fromUtf8(e.what()));
        return;
    }
    for (const qint64 nn : keys) {
        int result = -1;
        try {
            const std::optional<QueuedReceipt> queued = loadQueuedReceipt(ctx.sql(), nn);
            if (!queued) {
                continue; // deleted by an operator since the pass began
            }
            result = Print_queued_check(ctx, *queued);
        } catch (const std::exception& e) {
            ctx.logLine("Ошибка печати отложенного чека - " + QString::fromUtf8(e.what()));
            try {
                if (ctx.shtrih) {
                    ctx.shtrih->Disconnect();
                }
            } catch (const std::exception&) {
                // the next Connect_Shtrih starts afresh
            }
        }
        if (result == 0) {
            ctx.logLine("Отложенный чек пробит успешно.");
        } else {
            ctx.logLine("Отложенный чек не пробит.");
            const int attempts = countQueueAttempt(ctx.sql(), nn);
            ctx.logLine("Отложенный чек №" + QString::number(nn) +
                        " остаётся в очереди, попыток печати - " + QString::number(attempts));
        }
        ctx.runWaitingJobs();
    }
}
