#include "common/clock.h"

std::atomic<const Clock*> Clock::s_installed{nullptr};

const Clock& Clock::current() {
    static const SystemClock system;
    const Clock* installed = s_installed.load();
    return installed ? *installed : system;
}

void Clock::install(const Clock* clock) {
    s_installed.store(clock);
}
