#include "exchange/print_check_shtrih.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "common/wait.h"
#include "db/cashier_guard.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/receipt_tables.h"
#include "exchange/receipt_fields.h"
#include "exchange/receipt_goods.h"
#include "exchange/receipt_rows.h"
#include "fiscal/driver_error.h"
#include "fiscal/error_text.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/shtrih_fiscal_storage.h"

#include <algorithm>

namespace {

constexpr int kDefaultPaperWidth = 36;
constexpr int kMaxRuleWidth = 50;
constexpr int kMarkingTypeDataMatrix = 17485;
constexpr int kCloseWaitMs = 2000;

const QString kUnsettledText = QStringLiteral("Не удалось проверить в ФН, пробит ли чек");

void printLine(ShtrihDriver& drv, const QString& text) {
    drv.props().StringforPrinting = text;
    drv.PrintString();
}

// Names the cashier without the password, which never goes to the log.
QString cashierLine(const ServerContext& ctx, int password) {
    for (const CashierRecord& c : loadCashiers(ctx.sql())) {
        if (c.password == password) {
            return "Кассир - №" + QString::number(c.nn) + " " + c.FIO;
        }
    }
    return "Кассир - не найден в списке кассиров";
}

constexpr int kTagCustomerInn = 1228;
constexpr int kTagCustomerName = 1227;
constexpr int kTagTypeString = 7;

// A customer detail goes to the fiscal data only when the header gives it; the log shows it
// as written.
void sendCustomerTag(ServerContext& ctx, int tag, const QString& asWritten, const QString& value) {
    if (asWritten.isEmpty()) {
        return;
    }
    ctx.logLine(asWritten);
    auto& p = ctx.shtrih->props();
    p.TagNumber = tag;
    p.TagType = kTagTypeString;
    p.TagValueStr = value;
    ctx.shtrih->FNSendTag();
}

void endSession(ShtrihDriver& drv) {
    drv.GetECRStatus();
    drv.Disconnect();
}

// Cancels the receipt still open on the registrar, if any; after a lost link the cancel may
// fail too, which changes nothing: a receipt never closed is no fiscal document.
void cancelOpenReceipt(ServerContext& ctx) {
    try {
        ctx.shtrih->props().password = ctx.adminPassword();
        ctx.shtrih->SysAdminCancelCheck();
    } catch (const DriverError&) {
    }
}

// Runs the close; a driver error counts as a failed close (-1) with its text in *raised.
int closeReceipt(ShtrihDriver& drv, QString* raised) {
    try {
        return drv.FNCloseCheckEx();
    } catch (const DriverError& e) {
        *raised = e.message();
        return -1;
    }
}

journal::SignedDocument expectedNumbers(const HeadCheckRow& head) {
    journal::SignedDocument d;
    d.shiftNumber = head.NumSession;
    d.receiptNumber = head.NumCheck;
    d.dateTime = QDateTime(head.DateCheck, head.TimeCheck);
    return d;
}

} // namespace

int Print_check_Shtrih(ServerContext& ctx, CheckJob& job, int num) {
    const auto log = [&ctx](const QString& line) { ctx.logLine(line); };
    const int admin = ctx.adminPassword();
    const ReceiptHeader header = readReceiptHeader(job.tables.headGrid, admin, log);
    if (header.typeMissing) {
        return -1;
    }
    if (header.cashierGiven) {
        ctx.logLine(cashierLine(ctx, header.cashier));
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
        endSession(*ctx.shtrih);
        return -1;
    }
    if (job.journalKind.isEmpty()) {
        ctx.logLine("Ошибка. Чек без записи в журнале печати не печатаем");
        return -1;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    ctx.logLine(" ");
    ctx.logLine("Нашли соотвествующую кассу - " + pos->NaimLogical);
    // A document of this registrar whose fate is unknown would sit among the documents that
    // settle it: nothing new is printed there before it is settled.
    if (!ctx.printJournal.resolveRegistrar(ctx, num)) {
        ctx.logLine("Касса № " + QString::number(num) +
                    ". Есть документ, не проверенный в ФН. Чек не пробит");
        job.errorMessage = kUnsettledText;
        return -1;
    }
    if (!Connect_Shtrih(ctx, num)) {
        ctx.logLine("Не смогли установить кассу текущей - " + pos->NaimLogical);
        return -1;
    }
    ctx.logLine("Установили кассу текущей - " + pos->NaimLogical);

    if (pos->noCheck) {
        drv.GetFieldStruct();
        p.password = admin;
        p.TableNumber = 17;
        p.RowNumber = 1;
        p.FieldNumber = 7;
        p.ValueOfFieldInteger = 1;
        drv.WriteTable();
    }

    p.password = admin;
    drv.GetECRStatus();
    if (!waitForPendingPrint(ctx, num)) {
        ctx.logLine("Не смогли установить кассу текущей - " + pos->NaimLogical);
        endSession(drv);
        return -1;
    }

    // Where the fiscal storage stands before this receipt: what settles it after a failed
    // close. Without it the receipt is not printed at all.
    ShtrihFiscalStorage storage(drv, admin);
    QString storageError;
    const std::optional<FiscalStorageStatus> before = storage.status(&storageError);
    if (!before) {
        ctx.logLine("Касса № " + QString::number(num) + ". Нет ответа ФН - " + storageError +
                    ". Чек не пробит");
        endSession(drv);
        return -1;
    }

    ctx.logLine("Клиент: " + header.EmailTelephone);
    int width = pos->width_check;
    if (width == 0) {
        ctx.logLine("Не указана ширина чековой ленты для текущей кассы.");
        width = kDefaultPaperWidth;
    }

    for (const ReceiptGoodsLine& line : goods.lines) {
        p.StringforPrinting = "Код товара: " + line.code + "; " + line.Naim;
        p.Quantity = line.KolVo;
        p.Price = line.Price;
        p.Department = line.Otdel;
        p.Tax1 = line.Nalog;
        p.PaymentTypeSign = line.PriznakSposobaRacheta;
        p.PaymentItemSign = line.PriznakPredmetaRacheta;
        p.CheckType = header.TypeCheck;
        p.password = header.cashier;
        drv.FNOperation();
        if (!line.barcode.isEmpty()) {
            p.MarkingType = kMarkingTypeDataMatrix;
            p.BarCode = line.barcode.left(31).trimmed();
            drv.FNSendItemBarcode();
        }
        if (!line.Summa_disc.isZero()) {
            printLine(drv, "Скидка на позицию: " + line.Summa_discAsWritten.trimmed());
            p.StringforPrinting.clear();
        }
    }
    const Money total = receiptTotal(goods.lines);
    const Money discount = discountTotal(goods.lines);
    p.Summ = closing.sums;

    HeadCheckRow head = headRowFor(header, num);
    head.eShop = readEShop(job.tables.headGrid, log);

    p.password = admin;
    drv.FNGetCurrentSessionParams();
    ctx.logLine("№ чека - " + QString::number(p.ReceiptNumber + 1));
    ctx.logLine("№ смены - " + QString::number(p.SessionNumber));
    head.NumCheck = p.ReceiptNumber + 1;
    head.NumSession = p.SessionNumber;
    head.DateCheck = nowLocal().date();
    head.SummCheck = total;
    head.TimeCheck = p.ECRTime;

    if (!discount.isZero()) {
        const QString rule(std::min(width, kMaxRuleWidth), QChar('='));
        printLine(drv, rule);
        printLine(drv, "Итого скидка: " + fmt::formatMoney(discount));
        printLine(drv, "Сумма без скидки: " + fmt::formatMoney(total + discount));
        printLine(drv, rule);
        p.StringforPrinting.clear();
    }

    p.CustomerEmail = header.EmailTelephone;
    p.password = header.cashier;
    drv.FNSendCustomerEmail();
    sendCustomerTag(ctx, kTagCustomerInn, header.INNAsWritten, header.INN);
    sendCustomerTag(ctx, kTagCustomerName, header.CustomerAsWritten, header.Customer);

    // The journal learns of the receipt before the registrar can close it: whatever happens
    // to the close, the fiscal storage can then tell whether this receipt was signed.
    journal::Entry entry;
    entry.kind = job.journalKind;
    entry.key = job.journalKey;
    entry.hash = job.contentHash;
    entry.registrar = num;
    entry.make = pos->type_pos;
    entry.fiscalStorage = before->serial;
    entry.lastDocument = before->lastDocument;
    entry.documentKind = journal::document::kReceipt;
    entry.operationType = receiptOperationType(header.TypeCheck);
    entry.total = registeredTotal(goods.lines);
    entry.shiftNumber = head.NumSession;
    entry.receiptNumber = head.NumCheck;
    entry.documentDateTime = QDateTime(head.DateCheck, head.TimeCheck);
    entry.payload = job.journalPayload;
    job.journalId = journal::open(ctx.sql(), entry);
    if (!job.journalId) {
        ctx.logLine("Ошибка записи журнала печати. Чек не пробит.");
        cancelOpenReceipt(ctx);
        endSession(drv);
        return -1;
    }
    entry.id = *job.journalId;

    p.StringforPrinting.clear();
    if (head.typeTax != 0) {
        p.TaxType = head.typeTax;
    }
    QString raised;
    const int code = closeReceipt(drv, &raised);
    ctx.logLine("Результат пробития - " + QString::number(code) + " - " + Error_text(code));
    wait::sleepScaled(kCloseWaitMs);

    int result = code;
    if (code == 0) {
        drv.ReadErrorDescription();
        journal::SignedDocument signedDocument = expectedNumbers(head);
        // The document the close made is the storage's last one; a failed query leaves the
        // number to be learnt from the storage later.
        if (const auto after = storage.status(&storageError)) {
            signedDocument.documentNumber = after->lastDocument;
        }
        journal::markPrinted(ctx.sql(), entry.id, signedDocument);
    } else {
        if (raised.isEmpty()) {
            drv.ReadErrorDescription();
            drv.ReadErrorDescription();
            ctx.logLine("Ошибка - " + p.ErrorDescription.trimmed());
            ctx.logLine("Ошибка - " + QString::number(p.ErrorCode));
        } else {
            ctx.logLine("Ошибка - " + raised);
        }
        ctx.logLine(" ");
        ctx.logLine("Ошибка пробития чека - " + fmt::formatDateTime(nowLocal()));
        // A failed close proves nothing: the registrar may have signed the receipt and lost
        // the link before it answered. Only its fiscal storage can tell.
        const Resolution settled = ctx.printJournal.settle(ctx, entry, storage);
        switch (settled.outcome) {
        case Resolution::Outcome::Printed:
            head.DateCheck = settled.document.dateTime.date();
            head.TimeCheck = settled.document.dateTime.time();
            result = 0;
            break;
        case Resolution::Outcome::NotPrinted:
            // A refused receipt left open would make the next receipt on this registrar fail
            // while Connect_Shtrih cancels it; the file is printed afresh on the next scan.
            cancelOpenReceipt(ctx);
            break;
        case Resolution::Outcome::CannotAsk:
            // Cancelling is safe either way: a receipt still open is no fiscal document.
            cancelOpenReceipt(ctx);
            job.errorMessage = kUnsettledText;
            result = -1;
            break;
        }
    }
    if (result == 0 && !storePrintedReceipt(ctx.sql(), head, goods.lines, closing, job.journalId)) {
        // The receipt is in the fiscal storage: it is answered as printed, and the rows are
        // stored from the same input next time, without printing it again.
        ctx.logLine("Ошибка записи чека в базу данных. Чек будет записан при следующем опросе.");
        job.rowsPending = true;
    }
    try {
        endSession(drv);
    } catch (const DriverError&) {
        // The link went with the close; the outcome above stands.
    }
    return result;
}
