#pragma once

#include <QtGlobal>
#include <chrono>

// The one clock the driver and the benchmarks read times on. The steady
// clock is the system's monotonic clock, which every process on the machine
// shares, so a time read in one process compares with a time read in another.
using MonotonicClock = std::chrono::steady_clock;

// Nanoseconds on the monotonic clock.
inline qint64 monotonicNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   MonotonicClock::now().time_since_epoch())
            .count();
}
