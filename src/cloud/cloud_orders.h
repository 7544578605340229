#pragma once

#include "cloud/cloud_connection.h"
#include "common/money.h"

#include <QDate>
#include <QString>
#include <optional>
#include <vector>

// The delivery orders of the cloud: one row of orders_head with its goods rows in
// orders_tovar. Members carry the column names; texts are read without their trailing blanks
// (the columns are fixed-length). A missing (NULL) amount reads as 0.
struct CloudOrder {
    qint64 id_order = 0;
    QString num_dog;
    QString num_doc;
    QDate date_doc;
    QString inn_client;
    QString naim_client;
    QString naim_poluch;
    std::optional<qint64> num_phone;
    QString email;
    std::optional<Money> summa;
    Money summa_nal;
    Money summa_card;
    int courier_id = 0;
    std::optional<qint64> courier_num_phone;
    bool success = false;
    bool pay = false;
    QString adress;
    int num_pos = 0;
    bool isReturn = false; // column return: printed as a sales return
    bool OrderPays = false;
    bool CancelOrder = false;
    QString info;
};

struct CloudOrderLine {
    qint64 id = 0;
    qint64 id_orders = 0;
    QString code;
    QString naim;
    std::optional<Money> Kolvo;
    std::optional<Money> price;
    std::optional<Money> summa;
    std::optional<Money> summ_discount;
    std::optional<int> nalog;
};

// Every query throws CloudError when the cloud does not answer or refuses it.
namespace cloud {

// The account's orders waiting to be printed (pay set), the oldest first.
std::vector<CloudOrder> payableOrders(CloudConnection& conn, const QString& numDog);
// Every order of the account (the orders view), the oldest first.
std::vector<CloudOrder> accountOrders(CloudConnection& conn, const QString& numDog);
// The goods lines of one order, in the order they were stored.
std::vector<CloudOrderLine> orderGoods(CloudConnection& conn, qint64 idOrder);

// The order's receipt is printed: success set, pay cleared, OrderPays set.
void markOrderDone(CloudConnection& conn, qint64 idOrder);

// A new key for an order, from the database's own sequence of id_order: the caller can record
// it before storing the order, and so tell later whether the order got into the cloud.
qint64 reserveOrderKey(CloudConnection& conn);
bool orderExists(CloudConnection& conn, qint64 idOrder);

// Stores an order with the key idOrder and its goods lines, all in one transaction: the order
// is in the cloud whole or not at all. The fields of order that order files do not give are
// stored as order holds them; pay, summa_nal, summa_card, date_success and date_cancel keep
// the database's defaults.
void storeOrder(CloudConnection& conn, qint64 idOrder, const CloudOrder& order,
                const std::vector<CloudOrderLine>& goods);

} // namespace cloud
