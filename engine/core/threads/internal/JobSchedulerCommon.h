#pragma once
// What the job scheduler's sources share: its tuning constants, the encoding
// of deque entries and the wake-up semaphores. Private to the job scheduler.

#include <cstdint>
#include <new>

#include "core/memory/Memory.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/internal/JobRecords.h"
#include "platform/Semaphore.h"

namespace engine {

inline constexpr uint32_t kJobCountMask = 0x7FFFFFFFu;
inline constexpr uint32_t kForEachIndex = 0x80000000u;
inline constexpr uint32_t kDefaultWorkerScratch = 0x40000;
// How long an idle worker or the waiting main thread looks for work before it sleeps.
inline constexpr int64_t kSpinMicroseconds = 50;
// How long a worker that has just run a piece of a split range looks for the
// next one: longer than a range of short jobs takes, so that a worker which
// finished its share early is still awake when the next range comes, rather
// than a wake-up latency late for it.
inline constexpr int64_t kRangeSpinMicroseconds = 250;
// How long a worker that stole a submitted group alone waits before it looks
// for work again (see JobScheduler::pauseAfterLoneSteal), and how many spin
// hints it gives between two looks at the clock meanwhile.
inline constexpr int64_t kLoneStealMicroseconds = 8;
inline constexpr uint32_t kLoneStealPauses = 8;
// At most one idle worker in this many (at least one) looks for work before sleeping.
inline constexpr uint32_t kSpinningShare = 4;
// An idle worker's pause between two looks doubles up to this many spin hints.
inline constexpr uint32_t kMostIdlePauses = 32;
// The waiting main thread's pause doubles only up to this many: it watches for
// its group's last job to finish, which usually takes a microsecond or less.
inline constexpr uint32_t kMostWaitPauses = 4;
// A worker whose steals keep missing pauses up to 1 << this many spin hints between two tries.
inline constexpr uint32_t kMostMissShift = 5;
// Deque entries: a job node, or a submitted group (bit 0 set; both are 16-byte aligned).
inline constexpr uintptr_t kGroupEntry = 1;
// How many queued groups a thread with a deque takes from the group queue at once.
inline constexpr uint32_t kGroupsTaken = 8;
// A for-each group is split into about this many jobs per thread at most.
inline constexpr uint32_t kRangesPerThread = 8;

inline void wakeWaitingThread(void* semaphore) { static_cast<platform::Semaphore*>(semaphore)->signal(); }

inline const JobNodeFunction kWakeFunction = reinterpret_cast<JobNodeFunction>(&wakeWaitingThread);

inline platform::Semaphore* newSemaphore() {
    void* block = memAllocate(sizeof(platform::Semaphore), 16, kMemJobs, 0, ENGINE_MEM_SITE);
    return new (block) platform::Semaphore(0);
}

inline void deleteSemaphore(platform::Semaphore* semaphore) {
    if (!semaphore) return;
    semaphore->~Semaphore();
    memFree(semaphore, kMemJobs);
}

inline bool isMainThreadStrict() {
    uint32_t main = mainThreadId();
    return main != 0 && main == currentThreadId();
}

inline uint32_t minimum(uint32_t a, uint32_t b) { return a < b ? a : b; }

inline bool isGroupEntry(uintptr_t entry) { return (entry & kGroupEntry) != 0; }
inline JobGroup* entryGroup(uintptr_t entry) { return reinterpret_cast<JobGroup*>(entry & ~kGroupEntry); }
inline uintptr_t groupEntry(JobGroup* group) { return reinterpret_cast<uintptr_t>(group) | kGroupEntry; }
inline uintptr_t jobEntry(JobNode* job) { return reinterpret_cast<uintptr_t>(job); }
// A submitted group's entry whose one job lives in the record and is no range.
// The entry's queue reference keeps the record from being recycled, and these
// fields are written only while the group is made, so another thread may read
// them while the group runs.
inline bool isLoneJobGroup(uintptr_t entry) {
    if (!isGroupEntry(entry)) return false;
    const JobGroup* group = entryGroup(entry);
    return group->lastJob == &group->ownJob && (group->ownJob.index & kForEachIndex) == 0;
}

// The calling thread becomes (slot non-null) or stops being a worker of the
// scheduler with this serial (JobGroups.cpp, beside JobScheduler::currentSlot).
void setWorkerThreadSlot(uint64_t serial, JobThreadSlot* slot);

// Frees the calling thread's wake-up semaphore, made on its first sleeping
// wait (JobWorkerLoop.cpp).
void deleteWaitSemaphore();

}  // namespace engine
