#include "exchange/shtrih_receipt_steps.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "common/wait.h"
#include "db/cashier_guard.h"
#include "fiscal/error_text.h"

#include <algorithm>

namespace shtrih_steps {
namespace {

constexpr int kMarkingTypeDataMatrix = 17485;
constexpr int kMarkingCodeLength = 31;
constexpr int kTagCustomerInn = 1228;
constexpr int kTagCustomerName = 1227;
constexpr int kTagTypeString = 7;

void printLine(ShtrihDriver& drv, const QString& text) {
    drv.props().StringforPrinting = text;
    drv.PrintString();
}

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

QString cashierLine(const ServerContext& ctx, int password) {
    if (const auto c = findCashierByPassword(ctx.sql(), password)) {
        return "Кассир - №" + QString::number(c->nn) + " " + c->FIO;
    }
    return "Кассир - не найден в списке кассиров";
}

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
    if (pos.width_check != 0) {
        return pos.width_check;
    }
    ctx.logLine("Не указана ширина чековой ленты для текущей кассы.");
    return kDefaultPaperWidth;
}

void registerItems(ShtrihDriver& drv, const QList<ReceiptGoodsLine>& lines, int checkType,
                   int cashier) {
    auto& p = drv.props();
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
            p.BarCode = line.barcode.left(kMarkingCodeLength).trimmed();
            drv.FNSendItemBarcode();
        }
        if (!line.Summa_disc.isZero()) {
            printLine(drv, "Скидка на позицию: " + line.Summa_discAsWritten.trimmed());
            p.StringforPrinting.clear();
        }
    }
}

void printDiscountSummary(ShtrihDriver& drv, int width, Money total, Money discount) {
    if (discount.isZero()) {
        return;
    }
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
    p.password = cashier;
    ctx.shtrih->FNSendCustomerEmail();
    sendTag(ctx, kTagCustomerInn, innAsWritten);
    sendTag(ctx, kTagCustomerName, customerAsWritten);
}

void reportCloseResult(ServerContext& ctx, int code) {
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    ctx.logLine("Результат пробития - " + QString::number(code) + " - " + Error_text(code));
    wait::sleepScaled(kCloseWaitMs);
    drv.ReadErrorDescription();
    if (code == 0) {
        return;
    }
    drv.ReadErrorDescription();
    ctx.logLine("Ошибка - " + p.ErrorDescription.trimmed());
    ctx.logLine("Ошибка - " + QString::number(p.ErrorCode));
    ctx.logLine(" ");
    ctx.logLine("Ошибка пробития чека - " + fmt::formatDateTime(nowLocal()));
    // A refused receipt left open would make the next receipt on this registrar fail while
    // Connect_Shtrih cancels it.
    p.password = ctx.adminPassword();
    drv.SysAdminCancelCheck();
}

void endSession(ShtrihDriver& drv) {
    drv.GetECRStatus();
    drv.Disconnect();
}

} // namespace shtrih_steps
