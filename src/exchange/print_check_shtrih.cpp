#include "exchange/print_check_shtrih.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "common/wait.h"
#include "db/cashier_guard.h"
#include "db/pos_record.h"
#include "db/receipt_tables.h"
#include "exchange/input_journal.h"
#include "exchange/receipt_fields.h"
#include "exchange/receipt_goods.h"
#include "exchange/receipt_rows.h"
#include "fiscal/error_text.h"
#include "fiscal/registrar_connection.h"

#include <algorithm>

namespace {

constexpr int kDefaultPaperWidth = 36;
constexpr int kMaxRuleWidth = 50;
constexpr int kMarkingTypeDataMatrix = 17485;
constexpr int kCloseWaitMs = 2000;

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
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    ctx.logLine(" ");
    ctx.logLine("Нашли соотвествующую кассу - " + pos->NaimLogical);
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

    // The journal learns of the receipt before the registrar can close it: should the
    // process die after the close, the receipt is found printed and not printed again.
    std::optional<qint64> journalId;
    if (!job.fileName.isEmpty()) {
        journal::Entry expected;
        expected.numPos = num;
        expected.numSession = head.NumSession;
        expected.numCheck = head.NumCheck;
        expected.dateCheck = fmt::storageDate(head.DateCheck);
        expected.timeCheck = fmt::storageTime(head.TimeCheck);
        journalId = journal::beginPrinting(ctx.sql(), kCheckFileJournalKind, job.fileName,
                                           job.contentHash, expected);
        if (!journalId) {
            ctx.logLine("Ошибка записи журнала входящих файлов. Чек не пробит.");
            drv.CancelCheck();
            endSession(drv);
            return -1;
        }
    }

    p.StringforPrinting.clear();
    if (head.typeTax != 0) {
        p.TaxType = head.typeTax;
    }
    const int code = drv.FNCloseCheckEx();
    ctx.logLine("Результат пробития - " + QString::number(code) + " - " + Error_text(code));
    wait::sleepScaled(kCloseWaitMs);
    drv.ReadErrorDescription();

    int result = code;
    if (code != 0) {
        drv.ReadErrorDescription();
        ctx.logLine("Ошибка - " + p.ErrorDescription.trimmed());
        ctx.logLine("Ошибка - " + QString::number(p.ErrorCode));
        ctx.logLine(" ");
        ctx.logLine("Ошибка пробития чека - " + fmt::formatDateTime(nowLocal()));
        // A refused receipt left open would make the next receipt on this registrar fail
        // while Connect_Shtrih cancels it; the file is printed afresh on the next scan.
        p.password = admin;
        drv.SysAdminCancelCheck();
        if (journalId) {
            journal::remove(ctx.sql(), *journalId);
        }
    } else {
        if (!storePrintedReceipt(ctx.sql(), head, goods.lines, closing, journalId)) {
            // The receipt is on the registrar; the journal entry stays open and the next
            // scan stores it from the same file without printing it again.
            ctx.logLine("Ошибка записи чека в базу данных. Чек будет записан при следующем "
                        "опросе.");
            job.errorMessage = "Чек пробит, но не записан в базу данных";
            result = -1;
        }
    }
    endSession(drv);
    return result;
}
