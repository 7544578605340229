#pragma once

#include "fiscal/server_context.h"

// Sets every Shtrih-M registrar's clock to this computer's date and time where its shift is
// closed; logs what it could not do.
void synchronizeClocks(ServerContext& ctx);
