#pragma once

#include "fiscal/atol_driver.h"
#include "fiscal/server_context.h"
#include "fiscal/shtrih_driver.h"
#include "fiscal/shtrih_driver_router.h"

#include <QString>
#include <memory>

// Creates the driver objects. The Shtrih-M one routes each registrar record to its backend
// (shtrih_driver_router.h): the emulator, whose state lives under registrarsDir
// (DIR/registrars), or the wire driver for a record that is a device, with its protocol trace
// under logsDir. ATOL registrars are all emulated. A backend that cannot be created returns
// nullptr with the reason in *error; the caller logs "Ошибка. Не зарегистрирован драйвер …".
// TAMBLO_CHECK_NO_DRIVER=shtrih|atol|all makes creation fail, as on a machine without the
// maker's driver.
std::unique_ptr<ShtrihDriver> createShtrihDriver(const QString& registrarsDir,
                                                 const QString& logsDir,
                                                 ShtrihDriverRouter::Records records,
                                                 QString* error);
// The Shtrih-M driver of a work context: registrars and traces under its data folder, the
// registrar records read from its database when a registrar is made current.
std::unique_ptr<ShtrihDriver> createShtrihDriver(ServerContext& ctx, QString* error);

// Frees a device line the Shtrih-M driver kept open after its last Disconnect (nothing for
// a driver that keeps none).
void releaseIdleShtrihLine(ShtrihDriver* driver);
// Makes the Shtrih-M driver's next status query ask the device rather than give a recent
// answer again (nothing for a driver that keeps none).
void forgetShtrihStatusAnswers(ShtrihDriver* driver);

std::unique_ptr<AtolDriver> createAtolDriver(const QString& registrarsDir, QString* error);
