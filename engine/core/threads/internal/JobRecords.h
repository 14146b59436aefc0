#pragma once
// The scheduler's records. Private to the job scheduler: included only by its sources and tests.

#include <atomic>
#include <cstdint>

#include "core/threads/JobScheduler.h"

namespace engine {

// A job's function: JobFunction, or JobForEachFunction when bit 31 of the index word is set.
using JobNodeFunction = void (*)();

// A job, or a wake-up node (function wakeWaitingThread, data = the waiting
// thread's semaphore, no group). Recycled through the job free list; the first
// word is the stack link and is only touched with relaxed atomics.
struct JobNode {
    JobNode* next = nullptr;
    JobNodeFunction function = nullptr;
    void* data = nullptr;
    uint32_t index = 0;
    JobGroup* group = nullptr;
};

struct alignas(16) JobGroup {
    // Before the start: the chain of its jobs. After: the chain of waiters.
    // The count is the group's generation.
    LockFreeStack state;
    // Low 31 bits: jobs not finished (+1 with a completion function); bit 31: a
    // queue or batch entry still refers to the group.
    std::atomic<uint32_t> remaining{0};
    JobNode* lastJob = nullptr;
    JobCompletionFunction completion = nullptr;
    void* completionData = nullptr;
    // {next, group, two unused words}: the group's entry in a queue or the group free list.
    LockFreeQueueNode* node = nullptr;
    JobGroup* dependencyGroup = nullptr;
    uint32_t dependencyGeneration = 0;
    std::atomic<int32_t> mode{0};
    // A scheduler's default group: never submitted, always complete.
    std::atomic<bool> isDefault{false};
};

}  // namespace engine
