#pragma once

#include "app/tick_steps.h"

// The start-up and tick steps of the running server, wired to the features that own them.
TickSteps productionTickSteps();
