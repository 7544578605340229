/*
 * Turns a cloud order into a print-journal entry and back. cloudOrderPayload packs the order's
 * head and goods into compact JSON kept as the entry's payload. readPayload unpacks that JSON into
 * an OrderReceipt, and storeRows builds the local receipt head, goods and end rows from it, using
 * the entry's receipt and shift numbers. finishCloudOrder runs the steps in order: store the rows
 * once, mark the order done in the cloud, then archive the entry; it stops at the first step that
 * fails, so a later call resumes there. registerCloudOrderJournal hands finishCloudOrder to the
 * print journal for this entry kind.
 */
#include "cloud/cloud_order_journal.h"

#include "common/number_format.h"
#include "db/receipt_tables.h"
#include "exchange/receipt_goods.h"
#include "exchange/receipt_rows.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// TypeCheck values for the receipt head; storeRows chooses between only these two, by the
// payload's return flag.
constexpr int kTypeSale = 0;
constexpr int kTypeReturn = 2;

// Amounts go into the payload as decimal text, the form moneyOf reads back, so no amount passes
// through a JSON double.
QString money(Money m) {
    return fmt::sqlDecimal(m);
}

// A missing, non-text or unparsable value reads as a default Money rather than failing the whole
// payload.
Money moneyOf(const QJsonValue& value) {
    return fmt::parseSqlDecimal(value.toString()).value_or(Money());
}

// What the receipt rows of an order are made of.
struct OrderReceipt {
    qint64 idOrder = 0;
    int numPos = 0;
    QString numDoc;
    bool isReturn = false;
    QString contact;
    Money nal;
    Money card;
    QList<ReceiptGoodsLine> lines;
};

std::optional<OrderReceipt> readPayload(const QString& payload) {
    const QJsonObject json = QJsonDocument::fromJson(payload.toUtf8()).object();
    // fromJson gives an empty object for text that does not parse or is not an object, so a blank
    // or damaged payload yields nullopt. Any non-empty object passes, with its missing fields read
    // as zero or empty.
    if (json.isEmpty()) {
        return std::nullopt;
    }
    OrderReceipt r;
    // id_order is stored as a string (QString::number in cloudOrderPayload) so the 64-bit key
    // survives JSON; a numeric value here would read as an empty string and give 0.
    r.idOrder = json.value("id_order").toString().toLongLong();
    r.numPos = json.value("num_pos").toInt();
    r.numDoc = json.value("num_doc").toString();
    r.isReturn = json.value("return").toBool();
    r.contact = json.value("contact").toString();
    r.nal = moneyOf(json.value("summa_nal"));
    r.card = moneyOf(json.value("summa_card"));
    for (const QJsonValue& value : json.value("goods").toArray()) {
        const QJsonObject g = value.toObject();
        ReceiptGoodsLine line;
        line.code = g.value("code").toString();
        line.Naim = g.value("naim").toString();
        line.KolVo = moneyOf(g.value("Kolvo"));
        line.Price = moneyOf(g.value("price"));
        // Otdel is 1 for every line; the payload carries no value for it.
        line.Otdel = 1;
        line.Summa_disc = moneyOf(g.value("summ_discount"));
        line.Summa = moneyOf(g.value("summa"));
        r.lines.append(line);
    }
    return r;
}

// Builds the head and end rows and stores them with the goods through storeReceipt. The callback
// records nnHead in the journal entry, which the header describes as one transaction with the
// rows. Returns true when storeReceipt yields a value.
bool storeRows(ServerContext& ctx, const journal::Entry& entry, const OrderReceipt& r) {
    HeadCheckRow head;
    head.NumPos = r.numPos;
    head.NumDoc = r.numDoc;
    head.TypeCheck = r.isReturn ? kTypeReturn : kTypeSale;
    head.EmailTelephone = r.contact;
    // Receipt and shift numbers come from the journal entry, not from the payload.
    head.NumCheck = entry.receiptNumber;
    head.NumSession = entry.shiftNumber;
    head.DateCheck = entry.documentDateTime.date();
    head.TimeCheck = entry.documentDateTime.time();
    head.eShop = true;
    head.SummCheck = receiptTotal(r.lines);
    EndCheckRow end;
    // Cash goes to Sum[0] and card to Sum[3]; the other slots stay as EndCheckRow leaves them.
    end.Sum[0] = r.nal;
    end.Sum[3] = r.card;
    // Summ_check repeats the total computed from the lines, not the order's summa from the cloud.
    end.Summ_check = head.SummCheck;
    end.Summ_discount = discountTotal(r.lines);
    return storeReceipt(
               ctx.sql(), head, goodsRowsFor(r.lines), end,
               [&](qint64 nnHead) { return journal::setStored(ctx.sql(), entry.id, nnHead); })
        .has_value();
}

} // namespace

// Amounts that are nullopt in the cloud are written as zero. contact is the phone number when the
// order has one, otherwise the e-mail.
QString cloudOrderPayload(const CloudOrder& order, const std::vector<CloudOrderLine>& goods) {
    QJsonArray lines;
    for (const CloudOrderLine& g : goods) {
        lines.append(QJsonObject{{"code", g.code},
                                 {"naim", g.naim},
                                 {"Kolvo", money(g.Kolvo.value_or(Money()))},
                                 {"price", money(g.price.value_or(Money()))},
                                 {"summa", money(g.summa.value_or(Money()))},
                                 {"summ_discount", money(g.summ_discount.value_or(Money()))}});
    }
    const QJsonObject json{
        {"id_order", QString::number(order.id_order)},
        {"num_pos", order.num_pos},
        {"num_doc", order.num_doc},
        {"return", order.isReturn},
        {"contact", order.num_phone ? QString::number(*order.num_phone) : order.email},
        {"summa_nal", money(order.summa_nal)},
        {"summa_card", money(order.summa_card)},
        {"goods", lines},
    };
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

// Each step runs once. Rows are stored only while entry.nnHead is 0, and the entry is archived
// only after the cloud took the mark. A false return leaves the entry unarchived for the next
// tick.
bool finishCloudOrder(ServerContext& ctx, CloudConnection& conn, const journal::Entry& entry) {
    const std::optional<OrderReceipt> receipt = readPayload(entry.payload);
    // A payload that does not read still archives the entry. The receipt is then left out of the
    // local database and the cloud order is not marked; both facts are only logged.
    if (!receipt) {
        ctx.logLine("Заказ из облака - " + entry.key +
                    " пробит, но его строк нет в журнале печати: в базу данных не записан");
        journal::markArchived(ctx.sql(), entry.id);
        return true;
    }
    const QString name =
        QStringLiteral("Заказ № %1 (id_order %2)").arg(receipt->numDoc).arg(receipt->idOrder);
    if (entry.nnHead == 0 && !storeRows(ctx, entry, *receipt)) {
        ctx.logLine("Ошибка записи чека в базу данных. " + name +
                    " пробит, отметка в облаке будет сделана позже.");
        return false;
    }
    try {
        // open does nothing on an open connection. Both open and the mark throw CloudError, which
        // becomes a logged retry here.
        conn.open(ctx.sql());
        cloud::markOrderDone(conn, receipt->idOrder);
    } catch (const CloudError& e) {
        ctx.logLine("Не удалось отметить выполненным в облаке - " + name + ": " + e.message() +
                    ". Повторим при следующем опросе.");
        return false;
    }
    journal::markArchived(ctx.sql(), entry.id);
    return true;
}

void registerCloudOrderJournal(ServerContext& ctx, std::shared_ptr<CloudService> cloud) {
    PrintJournalResolver::Handler handler;
    handler.describe = [](const journal::Entry& entry) { return "Заказ из облака - " + entry.key; };
    // The bool from finishCloudOrder is dropped; whether the entry was archived is already
    // recorded in the journal.
    handler.finish = [cloud](ServerContext& c, const journal::Entry& entry) {
        finishCloudOrder(c, cloud->connection, entry);
    };
    ctx.printJournal.registerKind(journal::kind::kCloudOrder, handler);
}
