#pragma once

#include "fiscal/server_context.h"

// What server start-up says about how the data folder's secrets and the cloud link are kept,
// right after the database is open (work thread): secrets stored again in the current form or
// refused (stored_secrets.h), a key file inside the data folder, where every copy of the
// folder would hold the key beside the values it enciphers, and a cloud link weaker than
// verify-full. Logged at every start while it lasts.
void logSecurityReview(ServerContext& ctx);
