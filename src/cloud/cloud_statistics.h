#pragma once

#include "cloud/cloud_connection.h"
#include "fiscal/server_context.h"

// The statistics table run_users of the cloud: a row per registrar when the server starts, a
// row for the first registrar at each connection test. Each row carries the registrar's
// organisation name and taxpayer number, the local date and time and the event's text.
// Work thread only.

// Server start-up, when the cloud server answered the probe: opens the connection, writes one
// row per registrar ("Запущен сервер чеков") in one transaction, and closes the connection.
// A cloud that cannot take them is logged; start-up goes on. Never throws.
void writeStartupStatistics(ServerContext& ctx, CloudConnection& conn);

// The connection test's row ("Проверка связи с облаком") for the first registrar, on the open
// connection; nothing without registrars. Throws CloudError.
void writeConnectionTestStatistics(ServerContext& ctx, CloudConnection& conn);
