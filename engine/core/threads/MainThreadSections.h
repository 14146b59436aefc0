#pragma once
// Time the main thread spends in a few named sections of a frame's work,
// summed from start-up: a measuring switch for benchmarks, off by default.
// While off a section costs one relaxed load. While on, only sections entered
// on the main thread count; the same section entered again inside itself is
// counted once. The sections are listed in MainThreadSections.inc.

#include <atomic>
#include <cstdint>

namespace engine {

enum MainThreadSection : int32_t {
#define ENGINE_MAIN_THREAD_SECTION(constant, name, nestedOnly) constant,
#include "core/threads/MainThreadSections.inc"
#undef ENGINE_MAIN_THREAD_SECTION
    kMainThreadSectionCount
};

namespace threads_internal {
inline constinit std::atomic<bool> gMainThreadSectionsOn{false};
}  // namespace threads_internal

// Any thread; takes effect for sections entered afterwards.
void setMainThreadSectionTimes(bool on);
inline bool mainThreadSectionTimesOn() {
    return threads_internal::gMainThreadSectionsOn.load(std::memory_order_relaxed);
}
// Main thread only: the seconds summed so far, and the section's printed name.
double mainThreadSectionSeconds(MainThreadSection section);
const char* mainThreadSectionName(MainThreadSection section);
// Main thread only: forgets the sums.
void resetMainThreadSectionTimes();

// Times its scope when the switch is on and the scope runs on the main thread.
class MainThreadSectionTimer {
public:
    explicit MainThreadSectionTimer(MainThreadSection section) {
        if (mainThreadSectionTimesOn()) begin(section);
    }
    ~MainThreadSectionTimer() {
        if (section_ >= 0) end();
    }
    MainThreadSectionTimer(const MainThreadSectionTimer&) = delete;
    MainThreadSectionTimer& operator=(const MainThreadSectionTimer&) = delete;

private:
    void begin(MainThreadSection section);
    void end();

    int32_t section_ = -1;
    int64_t start_ = 0;
};

}  // namespace engine
