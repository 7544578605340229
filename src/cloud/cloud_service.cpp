#include "cloud/cloud_service.h"

#include "cloud/cloud_orders.h"

#include <set>

const CloudOrder& CloudOrderTurns::choose(const std::vector<CloudOrder>& payable) {
    // Orders no longer payable are forgotten, so the memory never outgrows the list.
    std::set<qint64> ids;
    for (const CloudOrder& order : payable) {
        ids.insert(order.id_order);
    }
    std::erase_if(m_lastFailure, [&ids](const auto& entry) { return !ids.contains(entry.first); });

    const CloudOrder* best = &payable.front();
    quint64 bestTurn = ~quint64(0);
    for (const CloudOrder& order : payable) {
        const auto failure = m_lastFailure.find(order.id_order);
        const quint64 turn = failure == m_lastFailure.end() ? 0 : failure->second;
        if (turn < bestTurn) { // payable comes oldest first: ties keep the older order
            best = &order;
            bestTurn = turn;
        }
    }
    return *best;
}

void CloudOrderTurns::failed(qint64 idOrder) {
    m_lastFailure[idOrder] = ++m_failures;
}
