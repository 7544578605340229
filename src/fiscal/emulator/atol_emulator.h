#pragma once

#include "fiscal/atol_driver.h"

#include <QString>
#include <memory>

// The emulated ATOL driver: network registrars in software, addressed by IP address and port
// (default 5555) through the settings, whose state lives under registrarsDir (DIR/registrars)
// as "atol-<ip>-<port>.json" with a paper tape "atol-<ip>-<port>.tape" beside it. Every call
// re-reads the device's state from disk and writes it back atomically, so the
// tamblo-registrar tool can change a device while the server uses it. Devices are created by
// atol_emu::addDevice; open() on an address without a device fails with "нет связи".
// Fails (nullptr, reason in *error) when the folder cannot be created.
std::unique_ptr<AtolDriver> makeEmulatedAtolDriver(const QString& registrarsDir, QString* error);
