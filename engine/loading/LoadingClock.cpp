/*
 * Reads time through two replaceable function pointers, one for ticks and one for their conversion
 * to nanoseconds; the millisecond and second helpers build on both.
 */
#include "loading/LoadingClock.h"

#include <atomic>

#include "core/services/HighResolutionClock.h"

namespace engine {

namespace {

std::atomic<int64_t (*)()> gTicks{&getHighResolutionTicks};
std::atomic<int64_t (*)(int64_t)> gToNanoseconds{&ticksToNanoseconds};

}  // namespace

void setLoadingClock(const LoadingClock* clock) {
    // The two pointers are stored separately, so a reader between the stores could convert new
    // ticks with the old function; no load may run meanwhile.
    gTicks.store(clock != nullptr && clock->ticks != nullptr ? clock->ticks : &getHighResolutionTicks,
                 std::memory_order_release);
    gToNanoseconds.store(clock != nullptr && clock->ticksToNanoseconds != nullptr ? clock->ticksToNanoseconds
                                                                                   : &ticksToNanoseconds,
                         std::memory_order_release);
}

int64_t loadingTicks() { return gTicks.load(std::memory_order_acquire)(); }

int64_t loadingTicksToNanoseconds(int64_t ticks) { return gToNanoseconds.load(std::memory_order_acquire)(ticks); }

int64_t loadingMillisecondsSince(int64_t startTicks) {
    return loadingTicksToNanoseconds(loadingTicks() - startTicks) / 1000000;
}

float loadingTicksToSeconds(int64_t ticks) {
    // Divided as double and narrowed last, so float rounding happens only once.
    return static_cast<float>(static_cast<double>(loadingTicksToNanoseconds(ticks)) / 1e9);
}

}  // namespace engine
