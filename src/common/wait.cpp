/*
 * Reads the scale from the environment on every call; an unparsable, negative or non-finite value
 * falls back to 1.
 */
#include "common/wait.h"

#include <QThread>
#include <QtGlobal>
#include <cmath>

namespace wait {

double scale() {
    bool ok = false;
    const double value = qEnvironmentVariable("TAMBLO_CHECK_WAIT_SCALE").toDouble(&ok);
    return ok && value >= 0 && std::isfinite(value) ? value : 1.0;
}

int scaled(int ms) {
    // Rounded to the nearest: 150 ms at scale 0.5 gives 75; scale 0 gives 0, which sleepScaled
    // skips.
    return static_cast<int>(std::lround(ms * scale()));
}

void sleepScaled(int ms) {
    const int actual = scaled(ms);
    if (actual > 0) {
        QThread::msleep(static_cast<unsigned long>(actual));
    }
}

} // namespace wait
