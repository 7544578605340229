#pragma once

// Waits that give a physical registrar time to finish, and the splash pauses. Every one is
// multiplied by TAMBLO_CHECK_WAIT_SCALE (default 1; tests run with 0).
namespace wait {

double scale();
// Blocks the calling thread for ms × scale milliseconds.
void sleepScaled(int ms);
// ms × scale, for timers that must not block.
int scaled(int ms);

} // namespace wait
