#pragma once

#include "db/pos_record.h"
#include "fiscal/server_context.h"

#include <QString>
#include <functional>

// Runs `work` on Shtrih-M registrar pos for a report, and releases the registrar afterwards.
// The registrar is opened with Connect_Shtrih, whose readiness is not asked: a report runs on
// a shift past its 24 hours too. `failed` is called instead of or after `work`: with an empty
// text when the driver is missing (logged) or the registrar did not answer (Connect_Shtrih
// logged why), with the error's text when a driver or database error ended the work.
// Work thread only.
void runOnShtrihRegistrar(ServerContext& ctx, const PosRecord& pos,
                          const std::function<void(ShtrihDriver&)>& work,
                          const std::function<void(const QString& error)>& failed);
