#pragma once
// The scheduler's records. Private to the job scheduler: included only by its sources and tests.

#include <atomic>
#include <cstdint>
#include <type_traits>

#include "core/threads/JobScheduler.h"
#include "core/threads/internal/JobDeque.h"

namespace engine {

// Bit 31 of a group's remaining count: a queue or batch entry still refers to the group.
constexpr uint32_t kQueueReference = 0x80000000u;

// A job's function: JobFunction, or JobForEachFunction when bit 31 of the index word is set.
using JobNodeFunction = void (*)();

// A job, or a wake-up node (function wakeWaitingThread, data = the waiting
// thread's semaphore, no group). A for-each job stands for the indices from
// its index (bit 31 set) up to its end; the thread that runs it splits off
// upper parts as new jobs for others to take (a share per thread first when it
// is the whole range, then halves). A share's token ends at 0 and takes its
// indices from the share it claims. Recycled through the job free list; the first
// word is the stack link and is only touched with relaxed atomics.
struct JobNode {
    JobNode* next = nullptr;
    JobNodeFunction function = nullptr;
    void* data = nullptr;
    uint32_t index = 0;
    // For-each jobs only: one past the last index.
    uint32_t end = 0;
    JobGroup* group = nullptr;
};

// On its own cache line(s): threads that finish different groups do not share lines.
struct alignas(64) JobGroup {
    // Before the start: the chain of its jobs. After: the chain of waiters.
    // The count is the group's generation.
    LockFreeStack state;
    // Low 31 bits: jobs not finished (+1 with a completion function); bit 31: a
    // queue or batch entry still refers to the group.
    std::atomic<uint32_t> remaining{0};
    // A scheduler's default group: never submitted, always complete. On the
    // first line with the state, so that a fence check reads one line.
    std::atomic<bool> isDefault{false};
    JobNode* lastJob = nullptr;
    JobCompletionFunction completion = nullptr;
    void* completionData = nullptr;
    // {next, group, two unused words}: the group's entry in a queue or the group free list.
    LockFreeQueueNode* node = nullptr;
    JobGroup* dependencyGroup = nullptr;
    uint32_t dependencyGeneration = 0;
    std::atomic<int32_t> mode{0};
    // For-each groups: a job of at most this many indices is not split further.
    uint32_t grain = 1;
    // For-each groups split into claimed shares (see JobScheduler::splitRange):
    // the indices in each share.
    uint32_t shareSize = 0;
    // The job of a one-job group (and the first job of a for-each group) lives
    // in the record itself, on its second line: a submission then writes the
    // group's two lines and no job node's. Never on a free list.
    JobNode ownJob;
    // For-each groups split into claimed shares: bit s is set once share s is taken.
    std::atomic<uint64_t> shareClaims{0};
};

static_assert(sizeof(JobGroup) == 128 || sizeof(void*) == 4, "a group record is two cache lines");
static_assert(std::is_standard_layout_v<JobGroup>, "a job's record is found from its own job's place");

// A job that lives in its group's record rather than on the job free list.
inline bool isGroupsOwnJob(const JobNode* job, const JobGroup* group) { return job == &group->ownJob; }

// Sets the queue-reference bit of a group that no other thread can reach yet
// (made and not submitted): nothing else writes the word before the group is
// published, and the publication orders it, so a plain store does what a
// locked instruction would, without its full barrier.
inline void markUnpublishedQueueReference(JobGroup* group) {
    group->remaining.store(group->remaining.load(std::memory_order_relaxed) | kQueueReference,
                           std::memory_order_relaxed);
}

// One per worker, plus one for the main thread, in front of the shared
// structures: the thread's deque of ready jobs and submitted groups, and its
// share of the pending count (jobs submitted and not yet started), written
// only by its thread and summed when a worker is about to sleep.
struct JobThreadSlot {
    JobDeque deque;
    // Written by the owner only, read by whoever sums; its own line.
    alignas(64) std::atomic<int32_t> pending{0};
    // Owner only: where the next steal looks first.
    uint32_t nextVictim = 0;
    // Owner only: a piece of a split range ran since this worker last went idle.
    bool ranRangePiece = false;
    // Owner only: how many entries the last steal took (0 when the entry came otherwise).
    uint32_t stolen = 0;
};

}  // namespace engine
