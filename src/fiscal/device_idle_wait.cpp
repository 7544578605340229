#include "fiscal/device_idle_wait.h"

#include "common/wait.h"
#include "fiscal/atol_driver.h"
#include "fiscal/driver_error.h"
#include "fiscal/driver_factory.h"
#include "fiscal/shtrih_driver.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>
#include <functional>

namespace device_idle {

namespace {

// Shtrih-M modes in which the device is not at rest: a document open (8), a test run (10),
// reports and slip documents being printed (11-15).
bool restingMode(int mode) {
    return mode != 8 && mode < 10;
}

// Asks `finished` at once and then every kPollMs until it says yes or the bound has passed.
Outcome poll(int boundMs, const std::function<bool()>& finished) {
    Outcome outcome;
    if (boundMs <= 0) {
        return outcome;
    }
    const QDeadlineTimer deadline(boundMs);
    for (;;) {
        ++outcome.polls;
        if (finished()) {
            outcome.done = true;
            return outcome;
        }
        const qint64 left = deadline.remainingTime();
        if (left <= 0) {
            return outcome;
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kPollMs, left)));
    }
}

} // namespace

Outcome pollShtrih(ShtrihDriver& drv, int password, int boundMs, Done what) {
    ShtrihProperties& p = drv.props();
    const ShtrihProperties before = p;
    const Outcome outcome = poll(boundMs, [&] {
        forgetShtrihStatusAnswers(&drv);
        p.password = password;
        try {
            if (drv.GetShortECRStatus() != 0) {
                return false; // the outputs are an earlier call's
            }
        } catch (const DriverError&) {
            return false;
        }
        return p.ECRAdvancedMode == 0 && (what == Done::PrinterIdle || restingMode(p.ECRMode));
    });
    p = before;
    return outcome;
}

Outcome pollAtol(AtolDriver& drv, int boundMs) {
    const QVariant dataType = drv.constant(u"LIBFPTR_PARAM_DATA_TYPE");
    const QVariant status = drv.constant(u"LIBFPTR_DT_STATUS");
    const QVariant receiptType = drv.constant(u"LIBFPTR_PARAM_RECEIPT_TYPE");
    const QVariant closed = drv.constant(u"LIBFPTR_RT_CLOSED");
    const QVariant busy = drv.constant(u"LIBFPTR_PARAM_PRINTER_BUSY");
    return poll(boundMs, [&] {
        if (!busy.isValid()) {
            return false; // a driver that cannot tell: the whole wait
        }
        drv.setParam(dataType.toInt(), status);
        try {
            if (drv.queryData() != 0) {
                return false; // the outputs are an earlier call's
            }
        } catch (const DriverError&) {
            return false;
        }
        return drv.getParamInt(receiptType.toInt()) == closed.toInt() &&
               !drv.getParamBool(busy.toInt());
    });
}

Outcome settleShtrih(ShtrihDriver& drv, int password, int boundMs, Done what) {
    return pollShtrih(drv, password, wait::scaled(boundMs), what);
}

Outcome settleAtol(AtolDriver& drv, int boundMs) {
    return pollAtol(drv, wait::scaled(boundMs));
}

} // namespace device_idle
