/*
 * Holds the installed clock in an atomic pointer, so install and current may run on different
 * threads. Also sets TZ once, so that local-time conversions stop rereading the zone file.
 */
#include "common/clock.h"

#include <cstdlib>
#include <ctime>

std::atomic<const Clock*> Clock::s_installed{nullptr};

const Clock& Clock::current() {
    static const SystemClock system;
    const Clock* installed = s_installed.load();
    return installed ? *installed : system;
}

void Clock::install(const Clock* clock) {
    s_installed.store(clock);
}

void loadLocalTimeZoneOnce() {
    if (!std::getenv("TZ"))
        ::setenv("TZ", ":/etc/localtime", 0);
    ::tzset();
}
