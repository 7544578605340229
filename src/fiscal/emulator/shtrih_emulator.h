#pragma once

#include "fiscal/shtrih_driver.h"

#include <QString>
#include <memory>

// The emulated Shtrih-M driver: registrars in software whose state lives under registrarsDir
// (DIR/registrars), one JSON file and one paper tape per logical device. When the folder holds
// no Shtrih-M device yet, logical device 1 on COM port 1 is created. Fails (nullptr, reason in
// *error) when the folder cannot be created or written.
std::unique_ptr<ShtrihDriver> makeEmulatedShtrihDriver(const QString& registrarsDir,
                                                       QString* error);

// The same emulator as the backend of another driver object, on that object's property set.
std::unique_ptr<ShtrihDriver> makeEmulatedShtrihBackend(const QString& registrarsDir,
                                                        ShtrihProperties* shared, QString* error);
