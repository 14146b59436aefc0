#pragma once
// The high-resolution clock: raw ticks of the system's monotonic counter and
// their conversion to nanoseconds.
//
// Threads: safe from any thread. The counter frequency is read from the system on
// the first conversion; start-up makes that first call on the main thread.

#include <cstdint>

namespace engine {

// The system's performance counter.
int64_t getHighResolutionTicks();

// Ticks (usually a difference of two readings, may be negative) in nanoseconds,
// truncated toward zero. Exact for every tick count whose result fits in 64 bits;
// results beyond that saturate at the largest or smallest int64.
int64_t ticksToNanoseconds(int64_t ticks);

// The same conversion for a given counter frequency (ticks per second, above 0).
int64_t scaleTicksToNanoseconds(int64_t ticks, int64_t frequency);

// The current real time in seconds from the same monotonic counter. Its origin
// is arbitrary: callers take differences of two readings.
double getRealTimeSeconds();

}  // namespace engine
