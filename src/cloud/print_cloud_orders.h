#pragma once

#include "cloud/cloud_service.h"
#include "fiscal/server_context.h"

// Prints the payable cloud orders of the account (Num_dog_cloud), one order per call: the
// polling tick calls it after the queue and the folder scan while the cloud answers and cloud
// exchange is on.
//
// The order is printed as a receipt on the Shtrih-M logical device named by its num_pos,
// stored in HeadCheck/goodsCheck/EndCheck and marked done in the cloud. A print-journal entry
// keyed by account and id_order is opened before the close; the receipt rows and the entry's
// note of them are one local transaction; the cloud's mark comes after. An order whose entry
// says printed is only marked done (on each call until the cloud takes it), never printed
// again; an entry left open is settled by the registrar's fiscal storage before anything else
// is printed there. A refused receipt is cancelled and the order stays payable, behind the
// other payable orders.
//
// Work thread only. Cloud faults end the call quietly (the next tick tries again); it never
// throws a CloudError.
void Print_cloud_orders(ServerContext& ctx, CloudService& cloud);
