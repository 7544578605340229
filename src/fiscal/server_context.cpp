#include "fiscal/server_context.h"

#include "db/deployment_settings.h"

int ServerContext::adminPassword() const {
    return ::adminPassword(db->connection());
}
