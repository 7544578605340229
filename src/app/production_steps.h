#pragma once

#include "app/tick_steps.h"

#include <memory>

class HttpServers;
struct CloudService;

// The start-up and tick steps of the running server, wired to the features that own them.
// servers: the HTTP servers that start-up starts and exit stops. cloud: the cloud road the
// steps use, for a caller whose windows use it too (through engine jobs); a new one when none
// is given.
TickSteps productionTickSteps(HttpServers* servers, std::shared_ptr<CloudService> cloud = {});
