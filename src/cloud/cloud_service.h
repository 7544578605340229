#pragma once

#include "cloud/cloud_connection.h"

#include <QtGlobal>
#include <map>
#include <vector>

struct CloudOrder;

// Which payable order a tick prints: one that failed is put behind the others, so an order
// the registrar refuses on every tick (both payment sums 0, say) never holds back the orders
// after it. Among orders never tried, or tried equally long ago, the oldest goes first.
class CloudOrderTurns {
public:
    // The order to print now; payable must not be empty.
    const CloudOrder& choose(const std::vector<CloudOrder>& payable);
    // Printing it failed; it waits behind the others.
    void failed(qint64 idOrder);

private:
    std::map<qint64, quint64> m_lastFailure; // id_order -> failure count at that moment
    quint64 m_failures = 0;
};

// The cloud road between jobs: the one connection to the cloud database, shared by the
// start-up steps, the payable orders, the order files, the statistics and the support
// requests, and the turns of the payable orders.
//
// Made by the program's wiring and handed to the engine's steps and to the windows' jobs;
// every member is used on the engine's work thread only. Close the connection on that thread
// before the object goes away (the engine's shutdown does it).
struct CloudService {
    CloudConnection connection;
    CloudOrderTurns turns;
};
