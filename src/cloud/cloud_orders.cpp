/*
 * Reads and writes the cloud's delivery orders over a CloudConnection. Order heads come from
 * orders_head through one shared column list and readOrder, which maps each column by position
 * into a CloudOrder; goods lines come from orders_tovar, one order at a time. The writes are the
 * done mark and storing an order with its lines in one transaction. reserveOrderKey and
 * orderExists support a pattern: reserve a key, record it, store the order, and later check
 * whether the store reached the cloud.
 */
#include "cloud/cloud_orders.h"

#include "cloud/cloud_values.h"

namespace cloud {
namespace {

// readOrder reads these columns by index in this order. Adding, removing or reordering a column
// needs the same change in readOrder.
const QString kOrderColumns = QStringLiteral(
    "id_order, num_dog, num_doc, date_doc, inn_client, naim_client, naim_poluch, num_phone, "
    "email, summa, summa_nal, summa_card, courier_id, courier_num_phone, success, pay, adress, "
    "num_pos, return, orderpays, cancelorder, info");

// Texts lose their trailing blanks through text. summa stays nullopt when NULL, while summa_nal
// and summa_card read NULL as a default Money. num_phone and courier_num_phone keep NULL apart
// from 0.
CloudOrder readOrder(const QSqlQuery& q) {
    CloudOrder o;
    o.id_order = q.value(0).toLongLong();
    o.num_dog = text(q.value(1));
    o.num_doc = text(q.value(2));
    o.date_doc = q.value(3).toDate();
    o.inn_client = text(q.value(4));
    o.naim_client = text(q.value(5));
    o.naim_poluch = text(q.value(6));
    o.num_phone = optionalInt64(q.value(7));
    o.email = text(q.value(8));
    o.summa = optionalMoney(q.value(9));
    o.summa_nal = optionalMoney(q.value(10)).value_or(Money());
    o.summa_card = optionalMoney(q.value(11)).value_or(Money());
    o.courier_id = q.value(12).toInt();
    o.courier_num_phone = optionalInt64(q.value(13));
    o.success = q.value(14).toBool();
    o.pay = q.value(15).toBool();
    o.adress = text(q.value(16));
    o.num_pos = q.value(17).toInt();
    o.isReturn = q.value(18).toBool();
    o.OrderPays = q.value(19).toBool();
    o.CancelOrder = q.value(20).toBool();
    o.info = text(q.value(21));
    return o;
}

// Takes the query by value and walks it from before its first row, where exec leaves it.
std::vector<CloudOrder> readOrders(QSqlQuery q) {
    std::vector<CloudOrder> orders;
    while (q.next()) {
        orders.push_back(readOrder(q));
    }
    return orders;
}

} // namespace

// Only rows with pay true are returned. ORDER BY id_order puts the oldest first, which
// CloudOrderTurns::choose relies on to break ties.
std::vector<CloudOrder> payableOrders(CloudConnection& conn, const QString& numDog) {
    return readOrders(conn.exec(QStringLiteral("SELECT ") + kOrderColumns +
                                    QStringLiteral(" FROM orders_head WHERE num_dog = ? AND "
                                                   "pay = true ORDER BY id_order"),
                                {numDog}));
}

// Same columns and ordering as payableOrders, without the pay filter.
std::vector<CloudOrder> accountOrders(CloudConnection& conn, const QString& numDog) {
    return readOrders(conn.exec(QStringLiteral("SELECT ") + kOrderColumns +
                                    QStringLiteral(" FROM orders_head WHERE num_dog = ? "
                                                   "ORDER BY id_order"),
                                {numDog}));
}

// Columns are read by position: 0 is id and 8 is nalog. Every amount keeps NULL as nullopt, unlike
// the head's payment sums.
std::vector<CloudOrderLine> orderGoods(CloudConnection& conn, qint64 idOrder) {
    QSqlQuery q = conn.exec(
        QStringLiteral("SELECT id, id_orders, code, naim, kolvo, price, summa, summ_discount, "
                       "nalog FROM orders_tovar WHERE id_orders = ? ORDER BY id"),
        {idOrder});
    std::vector<CloudOrderLine> lines;
    while (q.next()) {
        CloudOrderLine line;
        line.id = q.value(0).toLongLong();
        line.id_orders = q.value(1).toLongLong();
        line.code = text(q.value(2));
        line.naim = text(q.value(3));
        line.Kolvo = optionalMoney(q.value(4));
        line.price = optionalMoney(q.value(5));
        line.summa = optionalMoney(q.value(6));
        line.summ_discount = optionalMoney(q.value(7));
        line.nalog = optionalInt(q.value(8));
        lines.push_back(line);
    }
    return lines;
}

// One statement sets all three flags together, so the order is never left half marked.
void markOrderDone(CloudConnection& conn, qint64 idOrder) {
    conn.exec(QStringLiteral("UPDATE orders_head SET success = true, pay = false, "
                             "orderpays = true WHERE id_order = ?"),
              {idOrder});
}

// nextval draws from the sequence behind orders_head.id_order, so a key is never handed out twice,
// even if the order is never stored. An empty result is turned into a CloudError like a failed
// statement.
qint64 reserveOrderKey(CloudConnection& conn) {
    QSqlQuery q = conn.exec(
        QStringLiteral("SELECT nextval(pg_get_serial_sequence('orders_head', 'id_order'))"));
    if (!q.next()) {
        throw CloudError(QStringLiteral("Облако не выдало номер заказа"));
    }
    return q.value(0).toLongLong();
}

// True when the row exists. Together with a key from reserveOrderKey, this tells whether an
// earlier storeOrder got through.
bool orderExists(CloudConnection& conn, qint64 idOrder) {
    QSqlQuery q =
        conn.exec(QStringLiteral("SELECT 1 FROM orders_head WHERE id_order = ?"), {idOrder});
    return q.next();
}

void storeOrder(CloudConnection& conn, qint64 idOrder, const CloudOrder& o,
                const std::vector<CloudOrderLine>& goods) {
    // The head and every goods line run inside transaction, so a CloudError on any insert rolls
    // all of them back and propagates to the caller.
    conn.transaction([&] {
        // Nineteen placeholders, bound in the order of the column list. Optional values go through
        // int64Value and moneyValue, so nullopt binds as a typed NULL.
        conn.exec(QStringLiteral(
                      "INSERT INTO orders_head (id_order, num_dog, num_pos, num_doc, date_doc, "
                      "inn_client, naim_client, naim_poluch, num_phone, email, adress, "
                      "courier_num_phone, summa, orderpays, info, success, cancelorder, "
                      "courier_id, return) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
                  {idOrder, o.num_dog, o.num_pos, o.num_doc, o.date_doc, o.inn_client,
                   o.naim_client, o.naim_poluch, int64Value(o.num_phone), o.email, o.adress,
                   int64Value(o.courier_num_phone), moneyValue(o.summa), o.OrderPays, o.info,
                   o.success, o.CancelOrder, o.courier_id, o.isReturn});
        for (const CloudOrderLine& line : goods) {
            // id_orders takes the same idOrder, tying each line to the head inserted just before.
            conn.exec(QStringLiteral("INSERT INTO orders_tovar (id_orders, code, naim, kolvo, "
                                     "price, nalog, summ_discount, summa) "
                                     "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                      {idOrder, line.code, line.naim, moneyValue(line.Kolvo),
                       moneyValue(line.price), intValue(line.nalog), moneyValue(line.summ_discount),
                       moneyValue(line.summa)});
        }
    });
}

} // namespace cloud
