#pragma once

#include "fiscal/server_context.h"

#include <QStringList>

// "Синхронизировать в ФР": the cashier list and the operator table (table 2, rows 1 to 28) of
// every Shtrih-M logical device. A row with a cashier record is written to the device (field 1
// the password, field 2 the name) and the record's noSync cleared; a row without one is read
// from the device into a new cashier record. So the first device fills the missing cashiers and
// every later device receives the list as it then stands.
//
// One engine job: nothing else uses the driver while it switches the active logical device.
// Work thread only. Driver exceptions propagate (the rows handled so far stay stored).
struct CashierSyncResult {
    int devices = 0;      // logical devices synchronised
    int written = 0;      // cashier rows written to devices
    int created = 0;      // cashier records created from a device
    QStringList problems; // lines also written to the monitor log
};

inline constexpr int kSyncedCashierRows = 28;

CashierSyncResult synchroniseCashiers(ServerContext& ctx);
