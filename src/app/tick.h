#pragma once

#include "app/tick_steps.h"
#include "fiscal/server_context.h"

#include <functional>

// One polling tick, steps in this order: tray hint, deferred queue, folder scan, probe, and
// with a reply and cloud exchange on, the payable cloud orders. Errors of the queue and the
// scan propagate (the engine stops polling); errors of the cloud step are swallowed.
void runTick(ServerContext& ctx, const TickSteps& steps,
             const std::function<void(const QString&)>& setTrayHint);

// "Чек сервер - вкл." plus the lines of the servers that are on, separated by CR.
QString trayHint(bool webActive, bool cloudActive);
