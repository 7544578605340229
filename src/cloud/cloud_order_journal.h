#pragma once

#include "cloud/cloud_orders.h"
#include "cloud/cloud_service.h"
#include "db/print_journal.h"
#include "fiscal/server_context.h"

#include <memory>
#include <vector>

// Cloud orders in the print journal (kind journal::kind::kCloudOrder, key
// journal::cloudOrderKey(account, id_order)). The payload keeps what the local receipt rows
// need, so a receipt found signed after a crash is stored without asking the cloud again.
// Work thread only.

// The payload of an order's entry.
QString cloudOrderPayload(const CloudOrder& order, const std::vector<CloudOrderLine>& goods);

// Finishes an order whose receipt the fiscal storage holds: stores its receipt rows with the
// entry's numbers unless they are stored (one transaction with the entry's note of them), then
// marks the order done in the cloud and archives the entry. A cloud that does not take the
// mark leaves the entry printed, to be finished again on the next tick (never printed again).
// True when the entry is archived.
bool finishCloudOrder(ServerContext& ctx, CloudConnection& conn, const journal::Entry& entry);

// Registers the kind with ctx.printJournal; server start-up does so before it settles the
// journal.
void registerCloudOrderJournal(ServerContext& ctx, std::shared_ptr<CloudService> cloud);
