#pragma once
// The monotonic high-resolution counter.

#include <cstdint>

namespace platform {

// Ticks of a monotonic counter that never goes back.
int64_t performanceCounter();
// Ticks per second of performanceCounter.
int64_t performanceFrequency();
// Seconds of wall-clock time since 1970, for time stamps.
double wallClockSeconds();

// Sleeps until performanceCounter reaches `deadline` (returns at once for a
// deadline that has passed). A signal does not end the sleep early.
void sleepUntilCounter(int64_t deadline);
// Nanoseconds of processor time the calling thread has used.
int64_t threadProcessorNanoseconds();

}  // namespace platform
