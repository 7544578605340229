/*
 * Builds the Shtrih-M and ATOL driver objects, unless an environment variable disables one make or
 * both. The context overload gives the router lookup callbacks that query the database only when
 * called. The two helpers downcast a ShtrihDriver to reach features that only the router or the
 * wire driver has, and do nothing for any other type.
 */
#include "fiscal/driver_factory.h"

#include "fiscal/emulator/atol_emulator.h"
#include "fiscal/emulator/shtrih_emulator.h"
#include "fiscal/wire/shtrih_wire_driver.h"

#include <QDir>

namespace {

bool disabled(const char* make) {
    // Trimmed and lowercased, so " ALL " or "Shtrih" match too. An unset variable reads as empty
    // and disables nothing.
    const QString value = qEnvironmentVariable("TAMBLO_CHECK_NO_DRIVER").trimmed().toLower();
    return value == "all" || value == QLatin1String(make);
}

} // namespace

std::unique_ptr<ShtrihDriver> createShtrihDriver(const QString& registrarsDir,
                                                 const QString& logsDir,
                                                 ShtrihDriverRouter::Records records,
                                                 QString* error) {
    if (disabled("shtrih")) {
        *error = "Shtrih-M driver is not installed";
        return nullptr;
    }
    auto router =
        std::make_unique<ShtrihDriverRouter>(registrarsDir, logsDir, std::move(records), error);
    // The router reports a failed construction through valid() and has already written *error. The
    // invalid router is destroyed on return.
    if (!router->valid()) {
        return nullptr;
    }
    return router;
}

std::unique_ptr<ShtrihDriver> createShtrihDriver(ServerContext& ctx, QString* error) {
    ShtrihDriverRouter::Records records;
    // The lambdas capture ctx by reference, so the context must outlive the driver. Each call runs
    // a fresh query.
    records.find = [&ctx](int num) { return findPos(ctx.sql(), num); };
    records.all = [&ctx] { return loadAllPos(ctx.sql()); };
    return createShtrihDriver(QDir(ctx.dataDir).filePath(QStringLiteral("registrars")),
                              QDir(ctx.dataDir).filePath(QStringLiteral("logs")),
                              std::move(records), error);
}

std::unique_ptr<AtolDriver> createAtolDriver(const QString& registrarsDir, QString* error) {
    if (disabled("atol")) {
        *error = "ATOL driver is not installed";
        return nullptr;
    }
    return makeEmulatedAtolDriver(registrarsDir, error);
}

void releaseIdleShtrihLine(ShtrihDriver* driver) {
    // dynamic_cast yields null for any other driver type, which makes this a no-op.
    if (auto* router = dynamic_cast<ShtrihDriverRouter*>(driver)) {
        router->releaseIdleLine();
    }
}

void forgetShtrihStatusAnswers(ShtrihDriver* driver) {
    if (auto* router = dynamic_cast<ShtrihDriverRouter*>(driver)) {
        router->forgetStatusAnswers();
    } else if (auto* wire = dynamic_cast<WireShtrihDriver*>(driver)) {
        wire->forgetStatusAnswers();
    }
}
