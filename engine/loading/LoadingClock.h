#pragma once
// The clock of the loading code: high-resolution ticks and their conversion,
// read for budgets and timings. Replaceable so that tests can drive budgets
// with a clock of their own.
//
// Threads: set only while no load runs; read from the main and the loading thread.

#include <cstdint>

namespace engine {

struct LoadingClock {
    int64_t (*ticks)() = nullptr;
    int64_t (*ticksToNanoseconds)(int64_t ticks) = nullptr;
};

// Null (or a null member) restores the high-resolution clock.
void setLoadingClock(const LoadingClock* clock);

int64_t loadingTicks();
int64_t loadingTicksToNanoseconds(int64_t ticks);
// Whole milliseconds since `startTicks` (64-bit integer division of the nanoseconds).
int64_t loadingMillisecondsSince(int64_t startTicks);
float loadingTicksToSeconds(int64_t ticks);

}  // namespace engine
