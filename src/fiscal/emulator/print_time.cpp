/*
 * Starts a print by storing its host end time, and derives the time left from it, capped at the
 * device's longest print.
 */
#include "fiscal/emulator/print_time.h"

#include <QDateTime>
#include <algorithm>

namespace fiscal_emu {

qint64 PrintTime::now() {
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 PrintTime::leftMs(qint64 nowMs) const {
    if (busyUntil <= 0 || deviceTimeMs <= 0) {
        return 0;
    }
    // At a device time of 2000 ms, at most 10000 ms is left, however far ahead busyUntil lies.
    const qint64 longest = qint64(deviceTimeMs) * kReportFactor;
    return std::clamp<qint64>(busyUntil - nowMs, 0, longest);
}

void PrintTime::start(qint64 ms) {
    busyUntil = ms > 0 ? now() + ms : 0;
}

} // namespace fiscal_emu
