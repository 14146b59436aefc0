/*
 * Reads the POSIX clocks and sleeps against them. The counter is monotonic nanoseconds, so a
 * deadline for the sleep is a counter reading plus a delay, unaffected by changes to the wall
 * clock.
 */
#include "platform/Clock.h"

#include <cerrno>
#include <ctime>

namespace platform {

int64_t performanceCounter() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

int64_t performanceFrequency() { return 1000000000LL; }

double wallClockSeconds() {
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void sleepUntilCounter(int64_t deadline) {
    if (deadline <= 0) return;
    // Splits nanoseconds into whole seconds and remainder: 2500000000 becomes 2 s and 500000000
    // ns, keeping tv_nsec below one second as the call requires.
    timespec until{static_cast<time_t>(deadline / 1000000000LL), static_cast<long>(deadline % 1000000000LL)};
    // An absolute deadline survives interruptions unchanged: sleep again until it is reached.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

int64_t threadProcessorNanoseconds() {
    timespec used;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used) != 0) return 0;
    return static_cast<int64_t>(used.tv_sec) * 1000000000LL + used.tv_nsec;
}

}  // namespace platform
