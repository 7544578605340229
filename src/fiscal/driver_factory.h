#pragma once

#include "fiscal/atol_driver.h"
#include "fiscal/shtrih_driver.h"

#include <QString>
#include <memory>

// Creates the driver objects. On this platform both are the emulated registrars whose state
// lives under registrarsDir (DIR/registrars). A backend that cannot be created returns
// nullptr with the reason in *error; the caller logs "Ошибка. Не зарегистрирован драйвер …".
// TAMBLO_CHECK_NO_DRIVER=shtrih|atol|all makes creation fail, as on a machine without the
// maker's driver.
std::unique_ptr<ShtrihDriver> createShtrihDriver(const QString& registrarsDir, QString* error);
std::unique_ptr<AtolDriver> createAtolDriver(const QString& registrarsDir, QString* error);
