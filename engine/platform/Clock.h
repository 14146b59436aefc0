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

}  // namespace platform
