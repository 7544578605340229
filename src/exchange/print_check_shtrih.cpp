/*
 * Prints one Shtrih-M receipt from the work tables under a print-journal entry and stores its
 * rows. The header, closing line and goods are all read and checked first. Then the registrar is
 * found, readied by prepareForDocument and connected, and waitForPendingPrint must succeed before
 * any item is registered. The OpenDocument guard cancels the receipt on early exits until
 * closeUnderJournal takes it. closeUnderJournal opens the entry, closes the receipt and settles
 * it. Only a result of 0 stores rows; when storing fails, rowsPending is set.
 */
#include "exchange/print_check_shtrih.h"

#include "common/clock.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/receipt_tables.h"
#include "exchange/input_journal.h"
#include "exchange/receipt_fields.h"
#include "exchange/receipt_goods.h"
#include "exchange/receipt_rows.h"
#include "exchange/shtrih_receipt_steps.h"
#include "fiscal/document_readiness.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/shtrih_fiscal_storage.h"

int Print_check_Shtrih(ServerContext& ctx, CheckJob& job, int num) {
    const auto log = [&ctx](const QString& line) { ctx.logLine(line); };
    const int admin = ctx.adminPassword();
    // The reader has already logged an empty type field, so this return adds no line of its own.
    const ReceiptHeader header = readReceiptHeader(job.tables.headGrid, admin, log);
    if (header.typeMissing) {
        return -1;
    }
    // Only a password actually written in field 6 gets a cashier line; the administrator fallback
    // stays silent.
    if (header.cashierGiven) {
        ctx.logLine(shtrih_steps::cashierLine(ctx, header.cashier));
    }
    const ReceiptClosing closing = readReceiptClosing(job.tables.endGrid, log);
    // Every goods field is converted before the registrar is touched, so a bad field can
    // neither leave a receipt half built nor turn up after the close.
    const ReceiptGoods goods = readReceiptGoods(job.tables.goodsGrid, job.goodsCount);
    if (!goods.ok()) {
        ctx.logLine(goods.error);
        job.errorMessage = goods.error;
        return -1;
    }

    if (!ctx.shtrih) {
        ctx.logLine("Ошибка. Не зарегистрирован драйвер Штрих-М");
        return -1;
    }
    const auto pos = findPos(ctx.sql(), num);
    if (!pos) {
        ctx.logLine("Не нашли соотвествующую кассу - №" + QString::number(num));
        // This is the only exit before connecting that also ends the driver session.
        shtrih_steps::endSession(*ctx.shtrih);
        return -1;
    }
    // Without a journal kind no entry could be opened for the close, so nothing is printed.
    if (job.journalKind.isEmpty()) {
        ctx.logLine("Ошибка. Чек без записи в журнале печати не печатаем");
        return -1;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    ctx.logLine(" ");
    ctx.logLine("Нашли соотвествующую кассу - " + pos->NaimLogical);
    // Settles the storage's open entries and cancels what another path left open.
    const Readiness ready = prepareForDocument(ctx, *pos);
    if (!ready.ready()) {
        ctx.logLine(notReadyLine(num, ready, QStringLiteral("Чек не пробит")));
        if (ready.outcome == Readiness::Outcome::Unsettled) {
            job.errorMessage = kUnsettledAnswer;
        }
        return -1;
    }
    if (!Connect_Shtrih(ctx, num)) {
        ctx.logLine("Не смогли установить кассу текущей - " + pos->NaimLogical);
        return -1;
    }
    ctx.logLine("Установили кассу текущей - " + pos->NaimLogical);

    if (pos->noCheck) {
        shtrih_steps::writePaperless(drv, admin);
    }

    // The status query runs under the administrator password.
    p.password = admin;
    drv.GetECRStatus();
    if (!waitForPendingPrint(ctx, num)) {
        ctx.logLine("Не смогли установить кассу текущей - " + pos->NaimLogical);
        shtrih_steps::endSession(drv);
        return -1;
    }

    ShtrihFiscalStorage storage(drv, admin);
    ctx.logLine("Клиент: " + header.EmailTelephone);
    const int width = shtrih_steps::paperWidth(ctx, *pos);

    // From the first item on, every way out before the close cancels the receipt.
    OpenDocument opened = shtrih_steps::openedOnShtrih(ctx);
    shtrih_steps::registerItems(drv, goods.lines, header.TypeCheck, header.cashier);
    const Money total = receiptTotal(goods.lines);
    const Money discount = discountTotal(goods.lines);
    // Sum1 to Sum16 from the closing line are handed to the driver as they are; fields that failed
    // to parse are 0.
    p.Summ = closing.sums;

    HeadCheckRow head = headRowFor(header, num);
    head.eShop = readEShop(job.tables.headGrid, log);

    // takeReceiptNumbers fills head's numbers before the close. On failure the guard is cancelled
    // explicitly and the session ended.
    if (!shtrih_steps::takeReceiptNumbers(ctx, head, total)) {
        opened.cancel();
        shtrih_steps::endSession(drv);
        return -1;
    }

    shtrih_steps::printDiscountSummary(drv, width, total, discount);
    shtrih_steps::sendCustomer(ctx, header.EmailTelephone, header.cashier, header.INNAsWritten,
                               header.CustomerAsWritten);

    journal::Entry entry;
    entry.kind = job.journalKind;
    entry.key = job.journalKey;
    entry.hash = job.contentHash;
    entry.payload = job.journalPayload;
    entry.lines = int(goods.lines.size());
    const shtrih_steps::ClosedReceipt closed =
        shtrih_steps::closeUnderJournal(ctx, storage, opened, entry, *pos, ready.storage,
                                        header.TypeCheck, registeredTotal(goods.lines), head);
    job.journalId = closed.journalId;
    // An empty journalId means the entry could not be opened; this exit leaves the session open.
    if (!closed.journalId) {
        return -1;
    }
    // The entry stays open, and the sender is told that the fiscal storage could not say whether
    // the receipt was signed.
    if (closed.unsettled) {
        job.errorMessage = kUnsettledAnswer;
    }
    const int result = closed.result;
    // Rows are stored only when the receipt is in the fiscal storage (result 0).
    if (result == 0 && !storePrintedReceipt(ctx.sql(), head, goods.lines, closing, job.journalId)) {
        // The receipt is in the fiscal storage: it is answered as printed, and the rows are
        // stored from the same input next time, without printing it again.
        ctx.logLine("Ошибка записи чека в базу данных. Чек будет записан при следующем опросе.");
        job.rowsPending = true;
    }
    shtrih_steps::endSession(drv);
    return result;
}
