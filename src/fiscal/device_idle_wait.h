#pragma once

class AtolDriver;
class ShtrihDriver;

// The settle waits after a receipt, a report or a service command: a registrar goes on
// printing after it answered, and the next command should find it done. Each wait is an upper
// bound (scaled by TAMBLO_CHECK_WAIT_SCALE, see common/wait.h): the registrar's short status is
// asked every kPollMs, and the wait ends as soon as it says it has finished; a registrar that
// never says so (or whose status cannot be read) gets the whole wait, as a fixed wait gave it.
//
// The status calls leave the driver as they found it for the caller: the Shtrih-M property
// set is given back as it was before the wait (password, result code and the outputs of the
// command before it included), and a Shtrih-M line's kept status answers are forgotten so
// each poll hears the device. Work thread only, like the drivers.
namespace device_idle {

inline constexpr int kPollMs = 50;

// What "finished" means.
enum class Done {
    // Nothing printing: sub-mode 0 (paper in, idle).
    PrinterIdle,
    // Nothing printing and back in a working mode: no open document, no report printing.
    DocumentClosed,
};

struct Outcome {
    bool done = false; // the registrar said it had finished
    int polls = 0;     // status calls made
};

// Waits up to boundMs × scale for the Shtrih-M registrar current in drv; password: the one its
// status calls are made with.
Outcome settleShtrih(ShtrihDriver& drv, int password, int boundMs,
                     Done what = Done::DocumentClosed);
// The same for the open ATOL registrar: finished when its status shows no open receipt and
// no print in progress.
Outcome settleAtol(AtolDriver& drv, int boundMs);

// The waits with a bound already scaled (tests give it directly): the first status call at
// once, then one every kPollMs while the bound lasts. A bound of 0 or less: no call at all.
Outcome pollShtrih(ShtrihDriver& drv, int password, int boundMs, Done what);
Outcome pollAtol(AtolDriver& drv, int boundMs);

} // namespace device_idle
