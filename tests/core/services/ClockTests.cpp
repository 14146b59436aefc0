/*
 * Checks the conversion from clock ticks to nanoseconds and the clocks that feed it. The first
 * test converts one second of ticks at the platform's own frequency, the second gives
 * scaleTicksToNanoseconds explicit frequencies so that its results do not depend on the machine,
 * and the third reads both real clocks around a short sleep.
 */
#include "core/services/HighResolutionClock.h"

#include <gtest/gtest.h>

#include <limits>

#include "core/threads/Thread.h"
#include "platform/Clock.h"

namespace {

constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TEST(HighResolutionClock, OneSecondOfTicksIsOneBillionNanoseconds) {
    int64_t frequency = platform::performanceFrequency();
    EXPECT_EQ(engine::ticksToNanoseconds(frequency), 1000000000);
    EXPECT_EQ(engine::ticksToNanoseconds(0), 0);
    EXPECT_EQ(engine::ticksToNanoseconds(-frequency), -1000000000);
}

TEST(HighResolutionClock, ScalesWithoutOverflow) {
    struct Case {
        int64_t ticks;
        int64_t frequency;
        int64_t nanoseconds;
    };
    // Results round toward zero and clamp to the int64_t range. One tick at 3579545 Hz is 279.36
    // ns and gives 279, while kMax ticks at 1 Hz would need a billion times the range and give
    // kMax.
    const Case cases[] = {
        {1, 1000000000, 1},
        {123456789, 10000000, 12345678900},
        {3579545, 3579545, 1000000000},
        {1, 3579545, 279},                      // truncated
        {-1, 3579545, -279},                    // toward zero
        {10000000000LL, 1000000000, 10000000000LL},
        // Beyond 2^63 / 10^9 ticks the plain product would overflow.
        {9300000000000LL, 10000000, 930000000000000LL},
        {kMax, 1000000000, kMax},
        {kMin, 1000000000, kMin},
        {kMax / 2, 3000000000LL, 1537228672809129301LL},
        {kMax, 1, kMax},                        // saturates
        {kMin, 1, kMin},
        {kMax, 10000000, kMax},
        {5000000000LL, 20000000000LL, 250000000},  // a counter faster than 9.2 GHz
    };
    for (const Case& c : cases)
        EXPECT_EQ(engine::scaleTicksToNanoseconds(c.ticks, c.frequency), c.nanoseconds)
            << c.ticks << " at " << c.frequency;
}

TEST(HighResolutionClock, AdvancesAcrossASleep) {
    int64_t before = engine::getHighResolutionTicks();
    double beforeSeconds = engine::getRealTimeSeconds();
    engine::sleepFor(0.002);
    // Only a lower bound is checked, because a sleep may last longer than asked: 0.002 s is
    // 2000000 ns.
    int64_t elapsed = engine::ticksToNanoseconds(engine::getHighResolutionTicks() - before);
    EXPECT_GE(elapsed, 2000000);
    EXPECT_GE(engine::getRealTimeSeconds() - beforeSeconds, 0.002);
}

}  // namespace
