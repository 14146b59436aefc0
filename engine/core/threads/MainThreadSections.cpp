/*
 * Sums the ticks the main thread spends in each section. A timer's begin() marks its section open
 * and notes the start, and end() adds the difference to the section's sum; ticks become seconds
 * only when asked for. The sums and open counts are plain variables, so begin() turns other
 * threads away before touching them.
 */
#include "core/threads/MainThreadSections.h"

#include "core/sync/ThreadIdentity.h"
#include "platform/Clock.h"

namespace engine {

namespace {

constexpr const char* kSectionNames[] = {
#define ENGINE_MAIN_THREAD_SECTION(constant, name, nestedOnly) name,
#include "core/threads/MainThreadSections.inc"
#undef ENGINE_MAIN_THREAD_SECTION
};

constexpr bool kNestedOnly[] = {
#define ENGINE_MAIN_THREAD_SECTION(constant, name, nestedOnly) nestedOnly,
#include "core/threads/MainThreadSections.inc"
#undef ENGINE_MAIN_THREAD_SECTION
};

// Written and read on the main thread only.
int64_t gTicks[kMainThreadSectionCount] = {};
int32_t gOpen[kMainThreadSectionCount] = {};
// Open sections without the nested-only flag; a nested-only section is timed only while this is
// above zero.
int32_t gOpenTopLevel = 0;

}  // namespace

void setMainThreadSectionTimes(bool on) {
    threads_internal::gMainThreadSectionsOn.store(on, std::memory_order_relaxed);
}

double mainThreadSectionSeconds(MainThreadSection section) {
    if (section < 0 || section >= kMainThreadSectionCount) return 0.0;
    return double(gTicks[section]) / double(platform::performanceFrequency());
}

const char* mainThreadSectionName(MainThreadSection section) {
    return section >= 0 && section < kMainThreadSectionCount ? kSectionNames[section] : "";
}

void resetMainThreadSectionTimes() {
    for (int64_t& ticks : gTicks) ticks = 0;
}

void MainThreadSectionTimer::begin(MainThreadSection section) {
    if (section < 0 || section >= kMainThreadSectionCount || !isMainThread()) return;
    if (kNestedOnly[section] && gOpenTopLevel == 0) return;
    // Entered again inside itself: the outer scope counts the time.
    if (gOpen[section]++ != 0) {
        // This timer's section_ stays -1, so its destructor skips end() and the count must be
        // taken back here.
        --gOpen[section];
        return;
    }
    if (!kNestedOnly[section]) ++gOpenTopLevel;
    section_ = section;
    start_ = platform::performanceCounter();
}

void MainThreadSectionTimer::end() {
    gTicks[section_] += platform::performanceCounter() - start_;
    --gOpen[section_];
    if (!kNestedOnly[section_]) --gOpenTopLevel;
}

}  // namespace engine
