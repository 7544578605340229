#include "cloud/print_cloud_orders.h"

#include "cloud/cloud_account.h"
#include "cloud/cloud_orders.h"
#include "common/clock.h"
#include "common/number_format.h"
#include "common/wait.h"
#include "db/pos_record.h"
#include "db/receipt_tables.h"
#include "exchange/input_journal.h"
#include "exchange/receipt_goods.h"
#include "exchange/receipt_rows.h"
#include "fiscal/driver_error.h"

namespace {

constexpr int kCloseWaitMs = 2000;
constexpr int kNameInReceipt = 20;
constexpr int kTypeSale = 0;
constexpr int kTypeReturn = 2;

QString journalKey(const QString& numDog, qint64 idOrder) {
    return numDog + QLatin1Char('/') + QString::number(idOrder);
}

// An order has no file content; its entries carry this in place of the hash.
const QString kNoContent = QStringLiteral("-");

// The customer contact of the receipt: the phone number, else the e-mail.
QString contactOf(const CloudOrder& order) {
    return order.num_phone ? QString::number(*order.num_phone) : order.email;
}

QString orderName(const CloudOrder& order) {
    return QStringLiteral("Заказ № %1 (id_order %2)").arg(order.num_doc).arg(order.id_order);
}

// The goods lines as receipt lines: the receipt total and the goodsCheck rows are then made
// exactly as for receipt files.
QList<ReceiptGoodsLine> receiptLines(const std::vector<CloudOrderLine>& goods) {
    QList<ReceiptGoodsLine> lines;
    for (const CloudOrderLine& g : goods) {
        ReceiptGoodsLine line;
        line.code = g.code;
        line.Naim = g.naim;
        line.KolVo = g.Kolvo.value_or(Money());
        line.Price = g.price.value_or(Money());
        line.Otdel = 1;
        line.Summa_disc = g.summ_discount.value_or(Money());
        line.Summa = g.summa.value_or(Money());
        lines.append(line);
    }
    return lines;
}

// Refuses an order that cannot make a whole receipt, before the registrar is touched.
QString orderFault(const std::vector<CloudOrderLine>& goods) {
    if (goods.empty()) {
        return QStringLiteral("в заказе нет товаров");
    }
    for (size_t i = 0; i < goods.size(); ++i) {
        if (!goods[i].Kolvo || !goods[i].price) {
            return QStringLiteral("у товара %1 (%2) не указаны количество или цена")
                .arg(i + 1)
                .arg(goods[i].code);
        }
    }
    return {};
}

// Stores the printed order's receipt and closes its journal entry, in one transaction.
bool storeOrderReceipt(ServerContext& ctx, const CloudOrder& order,
                       const std::vector<CloudOrderLine>& goods, const journal::Entry& numbers,
                       qint64 journalId) {
    const QList<ReceiptGoodsLine> lines = receiptLines(goods);
    HeadCheckRow head;
    head.NumPos = order.num_pos;
    head.NumDoc = order.num_doc;
    head.TypeCheck = order.isReturn ? kTypeReturn : kTypeSale;
    head.EmailTelephone = contactOf(order);
    head.NumCheck = numbers.numCheck;
    head.NumSession = numbers.numSession;
    head.DateCheck = fmt::parseStorageDate(numbers.dateCheck);
    head.TimeCheck = fmt::parseStorageTime(numbers.timeCheck);
    head.eShop = true;
    head.SummCheck = receiptTotal(lines);
    EndCheckRow end;
    end.Sum[0] = order.summa_nal;
    end.Sum[3] = order.summa_card;
    end.Summ_check = head.SummCheck;
    end.Summ_discount = discountTotal(lines);
    return storeReceipt(
               ctx.sql(), head, goodsRowsFor(lines), end,
               [&](qint64 nnHead) { return journal::markPrinted(ctx.sql(), journalId, nnHead); })
        .has_value();
}

// Marks the order done in the cloud and ends its journal entry. False when the cloud did not
// take the mark: the entry stays, and the next call marks the order without printing it.
bool finishOrder(ServerContext& ctx, CloudConnection& conn, const CloudOrder& order,
                 qint64 journalId) {
    try {
        cloud::markOrderDone(conn, order.id_order);
    } catch (const CloudError& e) {
        ctx.logLine("Не удалось отметить выполненным в облаке - " + orderName(order) + ": " +
                    e.message() + ". Повторим при следующем опросе.");
        return false;
    }
    journal::remove(ctx.sql(), journalId);
    return true;
}

// What the journal says of a payable order.
enum class Earlier {
    None,    // no receipt yet: print it
    Settled, // printed before: marked done now (or the mark waits for the cloud)
    Unknown, // a receipt may have been closed: not printed until that is known
};

Earlier settleEarlierReceipt(ServerContext& ctx, CloudConnection& conn, const QString& key,
                             const CloudOrder& order) {
    const auto entry = journal::find(ctx.sql(), kCloudOrderJournalKind, key, kNoContent);
    if (!entry) {
        return Earlier::None;
    }
    if (entry->state == journal::kPrinted) {
        ctx.logLine(orderName(order) + " уже пробит (№ чека - " + QString::number(entry->numCheck) +
                    "), повторно не печатаем");
        finishOrder(ctx, conn, order, entry->id);
        return Earlier::Settled;
    }
    ctx.logLine("Не удалось проверить, пробит ли " + orderName(order) +
                ". Повторим при следующем опросе.");
    return Earlier::Unknown;
}

// The registrar refused: the receipt is cancelled so that nothing of it reaches the next one.
void refuseReceipt(ServerContext& ctx, ShtrihDriver& drv) {
    auto& p = drv.props();
    drv.ReadErrorDescription();
    ctx.logLine("Ошибка - " + p.ErrorDescription.trimmed());
    ctx.logLine("Ошибка - " + QString::number(p.ErrorCode));
    ctx.logLine("Ошибка пробития чека - " + fmt::formatDateTime(nowLocal()));
    p.password = ctx.adminPassword();
    drv.SysAdminCancelCheck();
}

// Registers the order's lines; false after a line the registrar refused (cancelled then).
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
            refuseReceipt(ctx, drv);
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

// The numbers this receipt gets (read before the close, when the shift is open), and today.
std::optional<journal::Entry> expectedNumbers(ServerContext& ctx, ShtrihDriver& drv, int num) {
    auto& p = drv.props();
    const int cashier = p.password;
    p.password = ctx.adminPassword();
    const int code = drv.FNGetCurrentSessionParams();
    p.password = cashier;
    if (code != 0) {
        return std::nullopt;
    }
    const QDateTime now = nowLocal();
    journal::Entry numbers;
    numbers.numPos = num;
    numbers.numSession = p.SessionNumber;
    numbers.numCheck = p.ReceiptNumber + 1;
    numbers.dateCheck = fmt::storageDate(now.date());
    numbers.timeCheck = fmt::storageTime(now.time());
    return numbers;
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

// Builds the receipt up to its close: lines, payments, customer contact. False when the
// registrar refused a step or the driver failed (the receipt is cancelled then).
bool buildReceipt(ServerContext& ctx, ShtrihDriver& drv, const CloudOrder& order,
                  const std::vector<CloudOrderLine>& goods) {
    const PosRecord pos = findPos(ctx.sql(), order.num_pos).value_or(PosRecord{});
    auto& p = drv.props();
    ctx.logLine("Клиент: " + order.naim_client);
    if (pos.width_check == 0) {
        ctx.logLine("Не указана ширина чековой ленты для текущей кассы.");
    }
    ctx.logLine("Количество позиций в заказе - " + QString::number(goods.size()));
    try {
        if (!registerLines(ctx, drv, pos, order, goods)) {
            return false;
        }
        p.Summ.fill(Money());
        p.Summ[0] = order.summa_nal;
        p.Summ[3] = order.summa_card;
        p.CustomerEmail = contactOf(order);
        drv.FNSendCustomerEmail();
        p.StringforPrinting.clear();
        return true;
    } catch (const DriverError& e) {
        ctx.logLine("Ошибка - " + e.message());
        try {
            p.password = ctx.adminPassword();
            drv.SysAdminCancelCheck();
        } catch (const DriverError&) {
        }
        return false;
    }
}

void printOrder(ServerContext& ctx, CloudService& cloud, const CloudOrder& order,
                const QString& key) {
    std::vector<CloudOrderLine> goods;
    try {
        goods = cloud::orderGoods(cloud.connection, order.id_order);
    } catch (const CloudError&) {
        return;
    }
    if (const QString fault = orderFault(goods); !fault.isEmpty()) {
        ctx.logLine("Ошибка. " + orderName(order) + ": " + fault + ". Чек не пробит.");
        cloud.turns.failed(order.id_order);
        return;
    }
    if (!selectOrderRegistrar(ctx, order.num_pos)) {
        cloud.turns.failed(order.id_order);
        return;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    if (!buildReceipt(ctx, drv, order, goods)) {
        cloud.turns.failed(order.id_order);
        wait::sleepScaled(kCloseWaitMs);
        return;
    }

    // The journal learns of the receipt before the registrar can close it.
    const std::optional<journal::Entry> numbers = expectedNumbers(ctx, drv, order.num_pos);
    const std::optional<qint64> journalId =
        numbers
            ? journal::beginPrinting(ctx.sql(), kCloudOrderJournalKind, key, kNoContent, *numbers)
            : std::nullopt;
    if (!journalId) {
        ctx.logLine("Ошибка записи журнала заказов. " + orderName(order) + " не пробит.");
        drv.props().password = ctx.adminPassword();
        drv.SysAdminCancelCheck();
        cloud.turns.failed(order.id_order);
        return;
    }

    const int code = drv.CloseCheckEx();
    ctx.logLine("Результат чека - " + QString::number(code));
    drv.ReadErrorDescription();
    if (code != 0) {
        refuseReceipt(ctx, drv);
        journal::remove(ctx.sql(), *journalId);
        cloud.turns.failed(order.id_order);
        wait::sleepScaled(kCloseWaitMs);
        return;
    }
    ctx.logLine("Мобильный чек пробит успешно");
    ctx.logLine(fmt::formatDateTime(nowLocal()));
    if (storeOrderReceipt(ctx, order, goods, *numbers, *journalId)) {
        finishOrder(ctx, cloud.connection, order, *journalId);
    } else {
        // The receipt is on the registrar; the entry stays open and is settled, never printed
        // again, before the order is touched once more.
        ctx.logLine("Ошибка записи чека в базу данных. " + orderName(order) +
                    " пробит, отметка в облаке будет сделана позже.");
    }
    wait::sleepScaled(kCloseWaitMs);
}

} // namespace

void Print_cloud_orders(ServerContext& ctx, CloudService& cloud) {
    CloudConnection& conn = cloud.connection;
    const SettingsRecord settings = ctx.settings();
    std::vector<CloudOrder> payable;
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
    ctx.logLine("Количество заказов для оплаты: " + QString::number(payable.size()) + " - " +
                fmt::formatDate(nowLocal().date()));

    std::vector<CloudOrder> unprinted;
    for (const CloudOrder& order : payable) {
        const QString key = journalKey(settings.Num_dog_cloud, order.id_order);
        if (settleEarlierReceipt(ctx, conn, key, order) == Earlier::None) {
            unprinted.push_back(order);
        }
    }
    if (unprinted.empty()) {
        return;
    }
    const CloudOrder& order = cloud.turns.choose(unprinted);
    printOrder(ctx, cloud, order, journalKey(settings.Num_dog_cloud, order.id_order));
}
