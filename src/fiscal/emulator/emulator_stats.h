#pragma once

// Time spent inside the emulated drivers' calls, so that a benchmark can tell the server's own
// work from the emulator's in one run. With TAMBLO_CHECK_EMULATOR_STATS naming a file, the
// process writes "<calls> <nanoseconds>" into it when it ends. Any thread.
namespace emulator_stats {

// Counts one driver call from construction to destruction; a call made inside another one
// (a method that runs another method) is part of the outer one.
class CallTimer {
public:
    CallTimer();
    ~CallTimer();
    CallTimer(const CallTimer&) = delete;
    CallTimer& operator=(const CallTimer&) = delete;

private:
    long long m_start = 0; // 0 for an inner call
};

} // namespace emulator_stats
