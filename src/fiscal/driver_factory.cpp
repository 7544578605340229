#include "fiscal/driver_factory.h"

#include "fiscal/emulator/atol_emulator.h"
#include "fiscal/emulator/shtrih_emulator.h"

namespace {

bool disabled(const char* make) {
    const QString value = qEnvironmentVariable("TAMBLO_CHECK_NO_DRIVER").trimmed().toLower();
    return value == "all" || value == QLatin1String(make);
}

} // namespace

std::unique_ptr<ShtrihDriver> createShtrihDriver(const QString& registrarsDir, QString* error) {
    if (disabled("shtrih")) {
        *error = "Shtrih-M driver is not installed";
        return nullptr;
    }
    return makeEmulatedShtrihDriver(registrarsDir, error);
}

std::unique_ptr<AtolDriver> createAtolDriver(const QString& registrarsDir, QString* error) {
    if (disabled("atol")) {
        *error = "ATOL driver is not installed";
        return nullptr;
    }
    return makeEmulatedAtolDriver(registrarsDir, error);
}
