#pragma once

#include "cloud/cloud_service.h"
#include "exchange/work_grid.h"
#include "fiscal/server_context.h"

#include <QStringList>

// One order file at work: its work tables and where it came from.
struct OrderFileJob {
    WorkTables tables;
    int goodsCount = 0;
    QString fileName;
    QString contentHash; // with the name, the key of the order-file journal
    QString refusal;     // why the order was refused (the answer to the sender)
    qint64 idOrder = 0;  // the stored order's key
};

enum class OrderSaved {
    Stored,  // in the cloud (now, or already before)
    Refused, // the file is wrong; job.refusal says why
    Later,   // not stored now (the local journal could not be written); the file waits
};

// Stores the order of the work tables (head row 0, goods rows 1 to goodsCount) in the cloud:
// the head row and every goods row in one transaction under a key the cloud gave it, or
// nothing. Every field is converted first. A file whose order the order-file journal knows is
// not stored again. Throws CloudError when the cloud cannot take it now (the file waits).
OrderSaved Save_order_cloud(ServerContext& ctx, CloudConnection& conn, OrderFileJob& job);

// Processes the order files the folder scan found, one at a time: stores each order in the
// cloud, answers with a result file (0 "Заказ успешно сохранён в облаке", or -1 with the
// refusal) and archives a stored one. A file the cloud cannot take now is left for the next
// scan without an answer. Jobs that wait run between two files. A cloud error never ends the
// batch; an input file that cannot be read does (InputFileError), as for receipt files.
void Run_order_files(ServerContext& ctx, CloudService& cloud, const QStringList& ListOrder);
