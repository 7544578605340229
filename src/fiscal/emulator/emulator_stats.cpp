/*
 * Adds each outermost driver call and its steady-clock time to two process-wide atomics, which a
 * static object's destructor writes out at exit.
 */
#include "fiscal/emulator/emulator_stats.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace emulator_stats {

namespace {

std::atomic<long long> g_calls{0};
std::atomic<long long> g_nanoseconds{0};
// Kept per thread, so only the 0→1 and 1→0 transitions on one thread start and stop the clock, and
// calls on other threads are timed on their own.
thread_local int t_depth = 0;

long long now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Writes the figures at exit when asked to.
struct Report {
    ~Report() {
        const char* path = std::getenv("TAMBLO_CHECK_EMULATOR_STATS");
        if (!path || !*path)
            return;
        if (std::FILE* file = std::fopen(path, "w")) {
            std::fprintf(file, "%lld %lld\n", g_calls.load(), g_nanoseconds.load());
            std::fclose(file);
        }
    }
} g_report;

} // namespace

CallTimer::CallTimer() {
    if (t_depth++ == 0)
        m_start = now();
}

CallTimer::~CallTimer() {
    if (--t_depth == 0) {
        g_calls.fetch_add(1);
        g_nanoseconds.fetch_add(now() - m_start);
    }
}

} // namespace emulator_stats
