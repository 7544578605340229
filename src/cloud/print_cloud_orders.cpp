#include "cloud/print_cloud_orders.h"

#include "cloud/cloud_account.h"
#include "cloud/cloud_order_journal.h"
#include "cloud/cloud_orders.h"
#include "common/clock.h"
#include "common/number_format.h"
#include "db/pos_record.h"
#include "db/receipt_counters.h"
#include "exchange/receipt_goods.h"
#include "exchange/shtrih_receipt_steps.h"
#include "fiscal/device_idle_wait.h"
#include "fiscal/document_readiness.h"
#include "fiscal/driver_error.h"
#include "fiscal/shtrih_fiscal_storage.h"

namespace {

constexpr int kCloseWaitMs = 2000;
constexpr int kNameInReceipt = 20;
constexpr int kTypeSale = 0;
constexpr int kTypeReturn = 2;

QString orderName(const CloudOrder& order) {
    return QStringLiteral("Заказ № %1 (id_order %2)").arg(order.num_doc).arg(order.id_order);
}

// Refuses an order that cannot make a whole receipt, before the registrar is touched.
QString orderFault(const std::vector<CloudOrderLine>& goods) {
    if (goods.empty()) {
        return QStringLiteral("в заказе нет товаров");
    }
    // Another writer of the cloud's tables may put amounts there whose products or totals
    // leave the currency range: printed, the receipt would carry a wrapped total.
    ReceiptSumsGuard sums;
    for (size_t i = 0; i < goods.size(); ++i) {
        const CloudOrderLine& line = goods[i];
        if (!line.Kolvo || !line.price) {
            return QStringLiteral("у товара %1 (%2) не указаны количество или цена")
                .arg(i + 1)
                .arg(line.code);
        }
        if (!sums.add(*line.Kolvo, *line.price, line.summ_discount.value_or(Money()),
                      line.summa.value_or(Money()))) {
            return QStringLiteral("у товара %1 (%2) суммы заказа вне допустимого диапазона")
                .arg(i + 1)
                .arg(line.code);
        }
    }
    return {};
}

// The total the fiscal storage will hold for the order's receipt.
Money registeredOrderTotal(const std::vector<CloudOrderLine>& goods) {
    QList<ReceiptGoodsLine> lines;
    for (const CloudOrderLine& g : goods) {
        ReceiptGoodsLine line;
        line.KolVo = g.Kolvo.value_or(Money());
        line.Price = g.price.value_or(Money());
        lines.append(line);
    }
    return registeredTotal(lines);
}

// What the journal says of a payable order.
enum class Earlier {
    None,    // no receipt: print it
    Settled, // its receipt was printed before: the order is finished, never printed again
    Unknown, // a receipt may have been signed: nothing is printed until the storage tells
};

Earlier settleEarlierReceipt(ServerContext& ctx, CloudConnection& conn, const QString& key,
                             const CloudOrder& order) {
    auto entry = journal::findLive(ctx.sql(), journal::kind::kCloudOrder, key);
    if (!entry) {
        return Earlier::None;
    }
    if (entry->isOpen()) {
        // Asks the fiscal storage it was sent to; an entry found signed is finished there.
        ctx.printJournal.resolveEntry(ctx, *entry);
        entry = journal::find(ctx.sql(), entry->id);
        if (!entry) {
            return Earlier::None; // never signed: printed afresh
        }
        if (entry->isOpen()) {
            ctx.logLine("Не удалось проверить в ФН, пробит ли " + orderName(order) +
                        ". Повторим при следующем опросе.");
            return Earlier::Unknown;
        }
        return Earlier::Settled;
    }
    ctx.logLine(orderName(order) + " уже пробит (№ чека - " +
                QString::number(entry->receiptNumber) + "), повторно не печатаем");
    finishCloudOrder(ctx, conn, *entry);
    return Earlier::Settled;
}

// Makes logical device num current (no password is set: the receipt goes out under the one
// the driver holds). False, with the line, when the registrar cannot be selected.
bool selectOrderRegistrar(ServerContext& ctx, int num) {
    bool selected = false;
    if (ctx.shtrih) {
        try {
            ctx.shtrih->props().LDNumber = num;
            selected = ctx.shtrih->SetActiveLD() == 0 && ctx.shtrih->GetParamLD() == 0;
        } catch (const DriverError&) {
            selected = false;
        }
    }
    if (!selected) {
        ctx.logLine("Ошибка. Не получилось установить связь с кассой. Логический номер №" +
                    QString::number(num));
    }
    return selected;
}

void logRefusal(ServerContext& ctx, ShtrihDriver& drv, const QString& raised) {
    auto& p = drv.props();
    if (raised.isEmpty()) {
        drv.ReadErrorDescription();
        ctx.logLine("Ошибка - " + p.ErrorDescription.trimmed());
        ctx.logLine("Ошибка - " + QString::number(p.ErrorCode));
    } else {
        ctx.logLine("Ошибка - " + raised);
    }
    ctx.logLine("Ошибка пробития чека - " + fmt::formatDateTime(nowLocal()));
}

// Registers the order's lines; false after a line the registrar refused.
bool registerLines(ServerContext& ctx, ShtrihDriver& drv, const PosRecord& pos,
                   const CloudOrder& order, const std::vector<CloudOrderLine>& goods) {
    auto& p = drv.props();
    for (const CloudOrderLine& line : goods) {
        p.StringforPrinting = pos.FormatCheck != 0
                                  ? "Код: " + line.code + "; " + line.naim.left(kNameInReceipt)
                                  : "Код: " + line.code;
        p.Quantity = *line.Kolvo;
        p.Price = *line.price;
        p.Department = 1;
        p.PaymentTypeSign = 4;
        p.PaymentItemSign = 1;
        p.Tax1 = 0; // the line's tax code is not sent; no rate left from another receipt
        const int code = order.isReturn ? drv.ReturnSale() : drv.Sale();
        if (code != 0) {
            logRefusal(ctx, drv, {});
            return false;
        }
        const Money discount = line.summ_discount.value_or(Money());
        if (!discount.isZero()) {
            p.StringforPrinting = "Скидка на позицию: " + fmt::formatMoney(discount);
            drv.PrintString();
            p.StringforPrinting.clear();
        }
    }
    return true;
}

// Builds the receipt up to its close: lines, payments, customer contact. False when the
// registrar refused a step or the driver failed (the receipt is cancelled then).
bool buildReceipt(ServerContext& ctx, ShtrihDriver& drv, const PosRecord& pos,
                  const CloudOrder& order, const std::vector<CloudOrderLine>& goods) {
    auto& p = drv.props();
    ctx.logLine("Клиент: " + order.naim_client);
    if (pos.width_check == 0) {
        ctx.logLine("Не указана ширина чековой ленты для текущей кассы.");
    }
    ctx.logLine("Количество позиций в заказе - " + QString::number(goods.size()));
    try {
        if (registerLines(ctx, drv, pos, order, goods)) {
            p.Summ.fill(Money());
            p.Summ[0] = order.summa_nal;
            p.Summ[3] = order.summa_card;
            p.CustomerEmail = order.num_phone ? QString::number(*order.num_phone) : order.email;
            drv.FNSendCustomerEmail();
            p.StringforPrinting.clear();
            return true;
        }
    } catch (const DriverError& e) {
        ctx.logLine("Ошибка - " + e.message());
    }
    return false; // the caller's OpenDocument cancels what was rung up
}

// The registrar's numbers the receipt is to get (read before the close, the shift open), and
// now. The questions need the system administrator; the receipt's own password is kept.
journal::Entry expectedNumbers(ServerContext& ctx, ShtrihDriver& drv) {
    auto& p = drv.props();
    const int held = p.password;
    p.password = ctx.adminPassword();
    journal::Entry numbers;
    if (drv.FNGetCurrentSessionParams() == 0) {
        numbers.shiftNumber = p.SessionNumber;
        numbers.receiptNumber = p.ReceiptNumber + 1;
    }
    p.password = held;
    const QDateTime now = nowLocal();
    numbers.documentDateTime =
        QDateTime(now.date(), QTime(now.time().hour(), now.time().minute(), now.time().second()));
    return numbers;
}

int closeReceipt(ShtrihDriver& drv, QString* raised) {
    try {
        return drv.CloseCheckEx();
    } catch (const DriverError& e) {
        *raised = e.message();
        return -1;
    }
}

// Whether the order was printed; nullopt when the cloud could not give its goods.
std::optional<bool> printOrder(ServerContext& ctx, CloudService& cloud, const CloudOrder& order,
                               const QString& key) {
    std::vector<CloudOrderLine> goods;
    try {
        goods = cloud::orderGoods(cloud.connection, order.id_order);
    } catch (const CloudError&) {
        return std::nullopt;
    }
    if (const QString fault = orderFault(goods); !fault.isEmpty()) {
        ctx.logLine("Ошибка. " + orderName(order) + ": " + fault + ". Чек не пробит.");
        cloud.turns.failed(order.id_order);
        return false;
    }
    const std::optional<PosRecord> found = findPos(ctx.sql(), order.num_pos);
    if (!found) {
        ctx.logLine("Ошибка. Не получилось установить связь с кассой. Логический номер №" +
                    QString::number(order.num_pos));
        cloud.turns.failed(order.id_order);
        return false;
    }
    const PosRecord& pos = *found;
    // Settles the storage's open entries and cancels what another path left open: a receipt
    // never gets lines of another.
    const Readiness ready = prepareForDocument(ctx, pos);
    if (!ready.ready()) {
        ctx.logLine(notReadyLine(order.num_pos, ready, QStringLiteral("Чек не пробит")));
        cloud.turns.failed(order.id_order);
        return false;
    }
    if (!selectOrderRegistrar(ctx, order.num_pos)) {
        cloud.turns.failed(order.id_order);
        return false;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    ShtrihFiscalStorage storage(drv, ctx.adminPassword());

    // From the first line on, every way out before the close cancels the receipt.
    OpenDocument opened = shtrih_steps::openedOnShtrih(ctx);
    if (!buildReceipt(ctx, drv, pos, order, goods)) {
        opened.cancel();
        cloud.turns.failed(order.id_order);
        device_idle::settleShtrih(drv, ctx.adminPassword(), kCloseWaitMs);
        return false;
    }

    // The journal learns of the receipt before the registrar can close it.
    journal::Entry entry = expectedNumbers(ctx, drv);
    entry.kind = journal::kind::kCloudOrder;
    entry.key = key;
    entry.registrar = order.num_pos;
    entry.make = pos.type_pos;
    entry.fiscalStorage = ready.storage.serial;
    entry.lastDocument = ready.storage.lastDocument;
    entry.documentKind = journal::document::kReceipt;
    entry.operationType = receiptOperationType(order.isReturn ? kTypeReturn : kTypeSale);
    entry.total = registeredOrderTotal(goods);
    entry.lines = int(goods.size());
    entry.payload = cloudOrderPayload(order, goods);
    const std::optional<qint64> journalId = journal::open(ctx.sql(), entry);
    if (!journalId) {
        ctx.logLine("Ошибка записи журнала печати. " + orderName(order) + " не пробит.");
        opened.cancel();
        cloud.turns.failed(order.id_order);
        return false;
    }
    entry.id = *journalId;
    opened.handedToClose();

    QString raised;
    const int code = closeReceipt(drv, &raised);
    ctx.logLine("Результат чека - " + QString::number(code));
    bool signedReceipt = code == 0;
    if (signedReceipt) {
        drv.ReadErrorDescription();
        journal::SignedDocument document;
        document.shiftNumber = entry.shiftNumber;
        document.receiptNumber = entry.receiptNumber;
        document.dateTime = entry.documentDateTime;
        // The registrar's word is not proof enough: the receipt must be the storage's document.
        // Unconfirmed, the order stays payable and its entry holds the registrar.
        signedReceipt = ctx.printJournal.confirm(ctx, entry, storage, document);
        if (!signedReceipt) {
            cloud.turns.failed(order.id_order);
        }
    } else {
        logRefusal(ctx, drv, raised);
        // A failed close proves nothing: the registrar may have signed the receipt and lost
        // the link before it answered. Only its fiscal storage can tell.
        const Resolution settled = ctx.printJournal.settle(ctx, entry, storage);
        signedReceipt = settled.outcome == Resolution::Outcome::Printed;
        if (!signedReceipt) {
            // The order stays payable, behind the others; an entry still open holds the
            // registrar until its storage can tell.
            shtrih_steps::cancelOpenDocument(ctx);
            cloud.turns.failed(order.id_order);
        }
    }
    if (signedReceipt) {
        ctx.logLine("Мобильный чек пробит успешно");
        ctx.logLine(fmt::formatDateTime(nowLocal()));
        if (const auto printed = journal::find(ctx.sql(), entry.id)) {
            finishCloudOrder(ctx, cloud.connection, *printed);
        }
    }
    device_idle::settleShtrih(drv, ctx.adminPassword(), kCloseWaitMs);
    return signedReceipt;
}

} // namespace

void Print_cloud_orders(ServerContext& ctx, CloudService& cloud) {
    CloudConnection& conn = cloud.connection;
    const SettingsRecord settings = ctx.settings();
    std::vector<CloudOrder> payable;
    const QDateTime foundAt = nowLocal();
    try {
        conn.open(ctx.sql());
        if (!cloud::accountActive(conn, settings.Num_dog_cloud, settings.password_cloud)) {
            return;
        }
        payable = cloud::payableOrders(conn, settings.Num_dog_cloud);
    } catch (const CloudError&) {
        return;
    }
    if (payable.empty()) {
        return;
    }
    // Orders are settled and printed from this thread, on any registrar: the lanes rest.
    const auto hold = ctx.holdLanes();
    ctx.logLine("Количество заказов для оплаты: " + QString::number(payable.size()) + " - " +
                fmt::formatDate(nowLocal().date()));

    std::vector<CloudOrder> unprinted;
    for (const CloudOrder& order : payable) {
        const QString key = journal::cloudOrderKey(settings.Num_dog_cloud, order.id_order);
        if (settleEarlierReceipt(ctx, conn, key, order) == Earlier::None) {
            unprinted.push_back(order);
        }
    }
    if (unprinted.empty()) {
        return;
    }
    const CloudOrder& order = cloud.turns.choose(unprinted);
    const std::optional<bool> printed = printOrder(
        ctx, cloud, order, journal::cloudOrderKey(settings.Num_dog_cloud, order.id_order));
    if (printed) {
        // The order reached this server when this pass found it payable.
        receipt_counters::count(ctx.sql(),
                                {receipt_counters::Source::Cloud, order.num_pos, *printed, foundAt},
                                nowLocal());
    }
}
