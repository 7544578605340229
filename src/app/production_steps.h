#pragma once

#include "app/tick_steps.h"

#include <memory>

struct CloudService;

// The start-up and tick steps of the running server, wired to the features that own them.
// cloud: the cloud road the steps use, for a caller whose windows use it too (through engine
// jobs); a new one when none is given.
TickSteps productionTickSteps(std::shared_ptr<CloudService> cloud = {});
