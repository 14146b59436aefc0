#include "core/services/HighResolutionClock.h"

#include <atomic>
#include <limits>

#include "platform/Clock.h"

namespace engine {
namespace {

constexpr int64_t kNanosecondsPerSecond = 1000000000;

// 0 until the first conversion has read the frequency.
std::atomic<int64_t> gFrequency{0};

int64_t counterFrequency() {
    int64_t frequency = gFrequency.load(std::memory_order_relaxed);
    if (frequency == 0) {
        frequency = platform::performanceFrequency();
        if (frequency <= 0) frequency = kNanosecondsPerSecond;
        gFrequency.store(frequency, std::memory_order_relaxed);
    }
    return frequency;
}

// remainder * 1e9 / frequency for 0 <= |remainder| < frequency, without overflow.
int64_t scaleRemainder(int64_t remainder, int64_t frequency) {
    if (frequency <= std::numeric_limits<int64_t>::max() / kNanosecondsPerSecond)
        return remainder * kNanosecondsPerSecond / frequency;
    // A counter faster than about 9.2 GHz: the remainder part is below one second,
    // so long double keeps it exact to well under a nanosecond.
    long double scaled = static_cast<long double>(remainder) * kNanosecondsPerSecond / frequency;
    return static_cast<int64_t>(scaled);
}

}  // namespace

int64_t getHighResolutionTicks() { return platform::performanceCounter(); }

int64_t scaleTicksToNanoseconds(int64_t ticks, int64_t frequency) {
    if (frequency <= 0) return 0;
    // Whole seconds and the rest, so that ticks * 1e9 never has to fit in 64 bits.
    int64_t seconds = ticks / frequency;
    int64_t remainder = ticks % frequency;
    constexpr int64_t kLimit = std::numeric_limits<int64_t>::max() / kNanosecondsPerSecond;
    if (seconds > kLimit) return std::numeric_limits<int64_t>::max();
    if (seconds < -kLimit) return std::numeric_limits<int64_t>::min();
    int64_t whole = seconds * kNanosecondsPerSecond;
    int64_t part = scaleRemainder(remainder, frequency);
    // Both have the sign of ticks; only their sum may still leave the range.
    if (part > 0 && whole > std::numeric_limits<int64_t>::max() - part) return std::numeric_limits<int64_t>::max();
    if (part < 0 && whole < std::numeric_limits<int64_t>::min() - part) return std::numeric_limits<int64_t>::min();
    return whole + part;
}

int64_t ticksToNanoseconds(int64_t ticks) { return scaleTicksToNanoseconds(ticks, counterFrequency()); }

double getRealTimeSeconds() {
    return static_cast<double>(platform::performanceCounter()) / static_cast<double>(counterFrequency());
}

}  // namespace engine
