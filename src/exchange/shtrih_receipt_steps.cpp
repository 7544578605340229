/*
 * Holds the registrar-side steps of a Shtrih-M receipt, all working through the one driver object
 * in ctx and its shared property set. Each step fills properties and then calls a driver command,
 * so a value left by an earlier step stays set for the next. closeUnderJournal ties the close to a
 * print-journal entry and to the fiscal storage, endSession ends the link, and cancelOpenDocument
 * backs out a document left open.
 */
#include "exchange/shtrih_receipt_steps.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "db/cashier_guard.h"
#include "fiscal/device_idle_wait.h"
#include "fiscal/driver_error.h"
#include "fiscal/error_text.h"
#include "fiscal/fiscal_tags.h"
#include "fiscal/journal_resolution.h"
#include "fiscal/registrar_connection.h"

#include <algorithm>

namespace shtrih_steps {
namespace {

// Values set into MarkingType and TagType; a marking code is cut to kMarkingCodeLength characters.
constexpr int kMarkingTypeDataMatrix = 17485;
constexpr int kMarkingCodeLength = 31;
constexpr int kTagTypeString = 7;

// The text stays in StringforPrinting after printing; the callers here clear it when they are
// done.
void printLine(ShtrihDriver& drv, const QString& text) {
    drv.props().StringforPrinting = text;
    drv.PrintString();
}

// An empty value sends nothing. The value is logged as written but sent trimmed, so one made of
// spaces only goes out as an empty text.
void sendTag(ServerContext& ctx, int tag, const QString& asWritten) {
    if (asWritten.isEmpty()) {
        return;
    }
    ctx.logLine(asWritten);
    auto& p = ctx.shtrih->props();
    p.TagNumber = tag;
    p.TagType = kTagTypeString;
    p.TagValueStr = asWritten.trimmed();
    ctx.shtrih->FNSendTag();
}

} // namespace

// Only DriverError is swallowed; any other exception leaves the function.
void cancelOpenDocument(ServerContext& ctx) {
    try {
        ctx.shtrih->props().password = ctx.adminPassword();
        ctx.shtrih->SysAdminCancelCheck();
    } catch (const DriverError&) {
    }
}

// The OpenDocument keeps a reference to ctx, so it must not outlive it.
OpenDocument openedOnShtrih(ServerContext& ctx) {
    return OpenDocument([&ctx] { cancelOpenDocument(ctx); });
}

// The password serves only as the lookup key; the line carries the cashier's nn and FIO.
QString cashierLine(const ServerContext& ctx, int password) {
    if (const auto c = findCashierByPassword(ctx.sql(), password)) {
        return "Кассир - №" + QString::number(c->nn) + " " + c->FIO;
    }
    return "Кассир - не найден в списке кассиров";
}

// After GetFieldStruct, sets the administrator's password and the field's address, then writes the
// value with WriteTable.
void writePaperless(ShtrihDriver& drv, int adminPassword) {
    auto& p = drv.props();
    drv.GetFieldStruct();
    p.password = adminPassword;
    p.TableNumber = 17;
    p.RowNumber = 1;
    p.FieldNumber = 7;
    p.ValueOfFieldInteger = 1;
    drv.WriteTable();
}

int paperWidth(ServerContext& ctx, const PosRecord& pos) {
    // A width of 0 counts as unset; any other value, even a negative one, is returned as it
    // stands.
    if (pos.width_check != 0) {
        return pos.width_check;
    }
    ctx.logLine("Не указана ширина чековой ленты для текущей кассы.");
    return kDefaultPaperWidth;
}

void registerItems(ShtrihDriver& drv, const QList<ReceiptGoodsLine>& lines, int checkType,
                   int cashier) {
    auto& p = drv.props();
    // Each line refills the shared properties before its FNOperation, including the password,
    // which is the cashier's and not the administrator's.
    for (const ReceiptGoodsLine& line : lines) {
        p.StringforPrinting = "Код товара: " + line.code + "; " + line.Naim;
        p.Quantity = line.KolVo;
        p.Price = line.Price;
        p.Department = line.Otdel;
        p.Tax1 = line.Nalog;
        p.PaymentTypeSign = line.PriznakSposobaRacheta;
        p.PaymentItemSign = line.PriznakPredmetaRacheta;
        p.CheckType = checkType;
        p.password = cashier;
        drv.FNOperation();
        if (!line.barcode.isEmpty()) {
            p.MarkingType = kMarkingTypeDataMatrix;
            // The code is cut before it is trimmed: a 40-character code sends its first 31, with
            // the trailing spaces of those dropped.
            p.BarCode = line.barcode.left(kMarkingCodeLength).trimmed();
            drv.FNSendItemBarcode();
        }
        // The discount line prints the text as written in the input, not the Money value.
        if (!line.Summa_disc.isZero()) {
            printLine(drv, "Скидка на позицию: " + line.Summa_discAsWritten.trimmed());
            p.StringforPrinting.clear();
        }
    }
}

bool takeReceiptNumbers(ServerContext& ctx, HeadCheckRow& head, Money total) {
    auto& p = ctx.shtrih->props();
    // The shift query uses the administrator's password, which stays set after the call.
    p.password = ctx.adminPassword();
    if (const int code = ctx.shtrih->FNGetCurrentSessionParams(); code != 0) {
        ctx.logLine("Касса № " + QString::number(head.NumPos) + ". Номер чека не получен - " +
                    shtrihFailureText(*ctx.shtrih, code) + ". Чек не пробит");
        return false;
    }
    ctx.logLine("№ чека - " + QString::number(p.ReceiptNumber + 1));
    ctx.logLine("№ смены - " + QString::number(p.SessionNumber));
    // Example: a ReceiptNumber of 41 stores this receipt as 42.
    head.NumCheck = p.ReceiptNumber + 1; // the number this receipt will get
    head.NumSession = p.SessionNumber;
    // The date comes from the server's clock, the time from the registrar's ECRTime.
    head.DateCheck = nowLocal().date();
    head.SummCheck = total;
    head.TimeCheck = p.ECRTime;
    return true;
}

void printDiscountSummary(ShtrihDriver& drv, int width, Money total, Money discount) {
    if (discount.isZero()) {
        return;
    }
    // Example: width 36 gives 36 "=" signs and width 80 gives 50; a total of 900 with a discount
    // of 100 prints 1000 as the sum without discount.
    const QString rule(std::min(width, kMaxRuleWidth), QChar('='));
    printLine(drv, rule);
    printLine(drv, "Итого скидка: " + fmt::formatMoney(discount));
    printLine(drv, "Сумма без скидки: " + fmt::formatMoney(total + discount));
    printLine(drv, rule);
    drv.props().StringforPrinting.clear();
}

void sendCustomer(ServerContext& ctx, const QString& emailTelephone, int cashier,
                  const QString& innAsWritten, const QString& customerAsWritten) {
    auto& p = ctx.shtrih->props();
    p.CustomerEmail = emailTelephone;
    // The e-mail goes out under the cashier's password; the tags follow only when their texts are
    // given.
    p.password = cashier;
    ctx.shtrih->FNSendCustomerEmail();
    sendTag(ctx, fiscal_tag::kBuyerInn, innAsWritten);
    sendTag(ctx, fiscal_tag::kBuyerName, customerAsWritten);
}

ClosedReceipt closeUnderJournal(ServerContext& ctx, ShtrihFiscalStorage& storage,
                                OpenDocument& opened, journal::Entry entry, const PosRecord& pos,
                                const FiscalStorageStatus& before, int checkType, Money total,
                                HeadCheckRow& head) {
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    ClosedReceipt closed;
    // The journal learns of the receipt before the registrar can close it: whatever happens
    // to the close, the fiscal storage can then tell whether this receipt was signed.
    entry.registrar = pos.num;
    entry.make = pos.type_pos;
    entry.fiscalStorage = before.serial;
    entry.lastDocument = before.lastDocument;
    entry.documentKind = journal::document::kReceipt;
    entry.operationType = receiptOperationType(checkType);
    entry.total = total;
    entry.shiftNumber = head.NumSession;
    entry.receiptNumber = head.NumCheck;
    entry.documentDateTime = QDateTime(head.DateCheck, head.TimeCheck);
    // journal::open gets the filled entry; its id becomes the handle that confirm and settle use.
    closed.journalId = journal::open(ctx.sql(), entry);
    // With no journal entry, the document is cancelled, the session ended, and result stays -1
    // with no journalId.
    if (!closed.journalId) {
        ctx.logLine("Ошибка записи журнала печати. Чек не пробит.");
        opened.cancel();
        endSession(drv);
        return closed;
    }
    entry.id = *closed.journalId;
    // Called only once the entry exists, just before the close.
    opened.handedToClose();

    p.StringforPrinting.clear();
    // A typeTax of 0 leaves TaxType as the driver holds it.
    if (head.typeTax != 0) {
        p.TaxType = head.typeTax;
    }
    QString raised;
    // The code stays -1 when FNCloseCheckEx throws; raised then holds the driver's message.
    int code = -1;
    try {
        code = drv.FNCloseCheckEx();
    } catch (const DriverError& e) {
        raised = e.message(); // a failed close, like a refusal
    }
    ctx.logLine("Результат пробития - " + QString::number(code) + " - " + Error_text(code));
    // The wait runs after every close attempt, signed or not, before the journal is asked.
    device_idle::settleShtrih(drv, ctx.adminPassword(), kCloseWaitMs);

    closed.result = code;
    // A signed close is checked against the storage by shift, receipt number and the head's date
    // and time.
    if (code == 0) {
        drv.ReadErrorDescription();
        journal::SignedDocument signedDocument;
        signedDocument.shiftNumber = head.NumSession;
        signedDocument.receiptNumber = head.NumCheck;
        signedDocument.dateTime = QDateTime(head.DateCheck, head.TimeCheck);
        // The registrar's word is not proof enough: the receipt must be the storage's document.
        if (!ctx.printJournal.confirm(ctx, entry, storage, signedDocument)) {
            closed.result = -1;
            closed.unsettled = true;
        }
        return closed;
    }
    // An empty raised means the registrar answered with a refusal code, so its description is read
    // from the driver; otherwise the exception's text is logged.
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
    // A failed close proves nothing: the registrar may have signed the receipt and lost the
    // link before it answered. Only its fiscal storage can tell.
    const Resolution settled = ctx.printJournal.settle(ctx, entry, storage);
    switch (settled.outcome) {
    // The storage holds the receipt: head takes the storage's date and time, replacing the ones
    // set before the close.
    case Resolution::Outcome::Printed:
        head.DateCheck = settled.document.dateTime.date();
        head.TimeCheck = settled.document.dateTime.time();
        closed.result = 0;
        break;
    case Resolution::Outcome::NotPrinted:
        // A refused receipt left open would make the next receipt on this registrar fail
        // while Connect_Shtrih cancels it; the input is printed afresh next time.
        cancelOpenDocument(ctx);
        // Here result keeps the refusal code, or -1 after a thrown close.
        break;
    case Resolution::Outcome::CannotAsk:
        // Cancelling is safe either way: a receipt still open is no fiscal document.
        cancelOpenDocument(ctx);
        closed.unsettled = true;
        closed.result = -1;
        break;
    }
    return closed;
}

// Both calls share one try: a DriverError from either ends the session quietly.
void endSession(ShtrihDriver& drv) {
    try {
        drv.GetECRStatus();
        drv.Disconnect();
    } catch (const DriverError&) {
        // The link went with the close; the outcome stands.
    }
}

} // namespace shtrih_steps
