#pragma once

#include <QtGlobal>

// The pace of an emulated registrar, for both makes: a fiscal close (a receipt, a correction)
// keeps its printer busy for the device time, a Z report kReportFactor times as long. The close
// answers at once, as a real device answers and then prints; meanwhile the device reports a
// print in progress, and a command that needs the printer waits until it is done.
//
// The end of the print is kept with the device's state as the host clock's milliseconds since
// the epoch, so the server, a line served by tamblo-registrar and the tool, each in its own
// process, see one device; it is written by the close that starts the print, which saves the
// state anyway. A plain value, copied with the device.
namespace fiscal_emu {

struct PrintTime {
    static constexpr int kReportFactor = 5;
    static constexpr int kMaxDeviceTimeMs = 60000; // the tool refuses more

    int deviceTimeMs = 0; // 0: the device is done as soon as it answers
    qint64 busyUntil = 0; // host time the current print ends; 0 when none was started

    // The host clock, in milliseconds since the epoch.
    static qint64 now();

    void startClose() { start(deviceTimeMs); }
    void startReport() { start(qint64(deviceTimeMs) * kReportFactor); }
    // How long the current print still takes at host time `nowMs`: never more than the
    // longest print the device time allows, so a clock set back (or a device time lowered)
    // cannot leave the device busy for longer.
    qint64 leftMs(qint64 nowMs) const;
    qint64 leftMs() const { return leftMs(now()); }
    bool printing() const { return leftMs() > 0; }

    bool operator==(const PrintTime&) const = default;

private:
    void start(qint64 ms);
};

} // namespace fiscal_emu
