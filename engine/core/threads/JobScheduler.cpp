#include "core/threads/JobScheduler.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/threads/internal/JobRecordPool.h"
#include "core/threads/internal/JobRecords.h"
#include "core/threads/internal/JobSchedulerCommon.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

// The scheduler's lifetime: construction, shutdown and the process-wide
// scheduler. Groups and their jobs are made, submitted and run in
// JobGroups.cpp; the workers find work, and waiters wait, in JobWorkerLoop.cpp.
//
// How the shared structures are fronted by per-thread ones:
// - Every worker, and the main thread, has a JobDeque. A thread with a deque
//   puts the groups it submits (queued mode) and the jobs it makes ready
//   (a started group's later jobs, released dependents) there; idle threads
//   steal from the other end. The ready stack and the group queue take what a
//   thread without a deque submits or releases, batches, and what a full deque refuses.
//   A thief takes half of a deque's entries (up to JobDeque::kMostStolen) with
//   one exchange, and a worker takes up to kGroupsTaken batched groups from the
//   queue with one; beyond the one it runs, they go to its own deque.
// - A one-job group, and the first job of a for-each group, carries its job
//   in the group record: such a submission takes and writes no job node.
// - Job nodes and group records come from a per-thread cache and go back to it;
//   the cache exchanges batches of 32 with the shared free lists, one stack
//   operation per batch.
// - Each slot keeps its thread's share of the pending count; the shares are
//   summed only when a worker is about to sleep.
// - A finishing worker runs the first dependent it released itself.
// - A for-each group is one job for all its indices. The thread that runs
//   that job first splits the range into an equal share for every thread,
//   keeps the one numbered as its slot and pushes a token for each other
//   share onto the ready stack as one chain; whoever runs a token claims the
//   share numbered as its own slot if it is still open (else the lowest
//   open one), so a thread runs the same indices range after range. Every
//   job of a range then pushes its upper half, then the upper half of what
//   is left, down to the group's grain, and runs the rest; thieves take the oldest (largest)
//   pieces first and split them the same way. The grain leaves about
//   kRangesPerThread pieces per thread: each piece counts itself off on the
//   group's line, which all threads of a range of tiny jobs would otherwise
//   pass between them. The group counts each index as a job, so its counts,
//   completion and fence are unchanged.
// - A worker that counts itself asleep looks for work once more (see
//   WorkerSemaphore::wait in JobWorkerSemaphore.cpp).
// - A thread with a deque submits a queued group in two halves: it announces
//   the entry on a line of the deque's own, fences and reads who sleeps, and
//   only then publishes the entry where thieves look and wakes a sleeper, so
//   the barrier does not wait for the stores to the lines thieves read.

namespace engine {
namespace {

std::atomic<int32_t> gLiveSchedulers{0};
std::atomic<JobScheduler*> gScheduler{nullptr};
std::atomic<uint64_t> gSchedulerSerial{0};

}  // namespace

// --- Construction and shutdown ---

JobScheduler::JobScheduler(int32_t workerCount, uint32_t scratchSize, int32_t affinityBase, int32_t flags, void* tag,
                           const char* name)
    : tag_(tag) {
    (void)flags;  // no construction flag changes how a scheduler is built
    ensureFreeLists();
    gLiveSchedulers.fetch_add(1, std::memory_order_acq_rel);
    serial_ = gSchedulerSerial.fetch_add(1, std::memory_order_relaxed) + 1;
    workerCount_ = workerCount < 1 ? 1u : static_cast<uint32_t>(workerCount);
    spinTicks_ = platform::performanceFrequency() * kSpinMicroseconds / 1000000;
    rangeSpinTicks_ = platform::performanceFrequency() * kRangeSpinMicroseconds / 1000000;
    loneStealTicks_ = platform::performanceFrequency() * kLoneStealMicroseconds / 1000000;
    workerSemaphore_.maximum = static_cast<int32_t>(workerCount_);
    spinLimit_ = static_cast<int32_t>(workerCount_ / kSpinningShare);
    if (spinLimit_ < 1) spinLimit_ = 1;
    workerSemaphore_.semaphore = newSemaphore();
    readyJobs_ = &readyHead_;
    groupQueue_ = LockFreeQueue::create();
    mainThreadQueue_ = LockFreeQueue::create();
    defaultGroup_ = allocateJobGroup(0, nullptr, 0);
    defaultGroup_->isDefault.store(true, std::memory_order_relaxed);
    defaultGeneration_ = defaultGroup_->state.read().count + 2;

    const uint32_t slotCount = workerCount_ + 1;
    void* slots = memAllocate(sizeof(JobThreadSlot) * slotCount, alignof(JobThreadSlot), kMemJobs, 0,
                              ENGINE_MEM_SITE);
    slots_ = static_cast<JobThreadSlot*>(slots);
    for (uint32_t i = 0; i < slotCount; ++i) {
        JobThreadSlot* slot = new (&slots_[i]) JobThreadSlot();
        slot->deque.init();
        slot->nextVictim = (i + 1) % slotCount;
    }

    void* block = memAllocate(sizeof(Thread) * workerCount_, alignof(Thread), kMemJobs, 0, ENGINE_MEM_SITE);
    workers_ = static_cast<Thread*>(block);
    affinityBase_ = affinityBase;
    for (uint32_t i = 0; i < workerCount_; ++i) {
        Thread* worker = new (&workers_[i]) Thread();
        worker->setName(name);
        worker->setScratchAllocatorSize(scratchSize);
        // Workers the first one starts get their records here, not whenever it is scheduled.
        if (i > 0) worker->prepareStart();
    }
    // The first worker starts the others; when the system gives no first
    // worker, the rest are started here (each refusal is reported by the thread).
    startWorker(0, &JobScheduler::launchingWorkerMain);
    if (!workers_[0].isRunning()) startRemainingWorkers();
}

void JobScheduler::startWorker(uint32_t index, ThreadFunction entry) {
    const uint32_t affinity = affinityBase_ >= 0 ? 1u << ((static_cast<uint32_t>(affinityBase_) + index) % 32) : 0u;
    workers_[index].start(entry, this, 0, affinity);
}

void JobScheduler::startRemainingWorkers() {
    for (uint32_t i = 1; i < workerCount_; ++i) startWorker(i, &JobScheduler::jobWorkerMain);
    workersLaunched_.store(true, std::memory_order_release);
}

uint32_t JobScheduler::launchingWorkerMain(void* scheduler) {
    auto* self = static_cast<JobScheduler*>(scheduler);
    self->startRemainingWorkers();
    return jobWorkerMain(scheduler);
}

JobScheduler::~JobScheduler() {
    if (readyJobs_) destroy();
}

void JobScheduler::destroy() {
    if (!readyJobs_) return;
    shutdown(1);
    deleteSemaphore(workerSemaphore_.semaphore);
    workerSemaphore_.semaphore = nullptr;
}

// A queued group that never started is dropped with the scheduler: its jobs go
// back to the free list and it completes, so that its record can be recycled.
void JobScheduler::dropUnstartedGroup(JobGroup* group) {
    LockFreeStack::Snapshot state = group->state.read();
    if (state.top && (state.count & 1u) == 0 && group->state.takeIfUnchanged(state.top, state.count)) {
        for (JobNode* job = static_cast<JobNode*>(state.top); job;) {
            JobNode* next = job == group->lastJob ? nullptr : nodeAfter(job);
            giveJobOf(job, group);
            job = next;
        }
        group->state.exchangeForCount(state.count + 2);
        group->remaining.store(kQueueReference, std::memory_order_relaxed);
    }
    releaseQueueReference(group);
}

void JobScheduler::shutdown(int32_t stopMode) {
    int32_t expected = 0;
    if (!stopMode_.compare_exchange_strong(expected, stopMode)) return;
    storeLoadFence();
    // Every worker must have been started before they are joined.
    while (!workersLaunched_.load(std::memory_order_acquire)) platform::yieldThread();
    workerSemaphore_.signal(static_cast<int32_t>(workerCount_));
    for (uint32_t i = 0; i < workerCount_; ++i) {
        workers_[i].join(true);
        workers_[i].~Thread();
    }
    memFree(workers_, kMemJobs);
    workers_ = nullptr;
    while (runMainThreadGroup()) {
    }
    // What the deques, the ready stack and the queue still hold never runs.
    // Groups that a waiter or a dependent started are still referenced there;
    // groups that never started are dropped. Both go back to the free lists
    // so that their records are freed below, and so do the jobs left ready.
    for (uint32_t i = 0; i <= workerCount_; ++i) {
        JobDeque& deque = slots_[i].deque;
        while (!deque.looksEmpty()) {
            uintptr_t entry = deque.pop();
            if (!entry) continue;
            if (isGroupEntry(entry)) {
                dropUnstartedGroup(entryGroup(entry));
            } else {
                auto* job = reinterpret_cast<JobNode*>(entry);
                giveJobOf(job, job->group);
            }
        }
        deque.release();
        slots_[i].~JobThreadSlot();
    }
    memFree(slots_, kMemJobs);
    slots_ = nullptr;
    while (auto* job = static_cast<JobNode*>(readyJobs_->pop())) giveJobOf(job, job->group);
    while (LockFreeQueueNode* node = groupQueue_->pop()) {
        auto* group = reinterpret_cast<JobGroup*>(node->payload[0]);
        group->node = node;
        dropUnstartedGroup(group);
    }
    giveGroupNode(defaultGroup_->node);
    defaultGroup_ = nullptr;
    flushRecordCache();
    // The free lists are shared: while another scheduler lives, its threads may
    // pop them at any moment, so only the last one frees the records.
    if (gLiveSchedulers.fetch_sub(1, std::memory_order_acq_rel) == 1) freeListedRecords();
    LockFreeQueue::destroy(groupQueue_);
    LockFreeQueue::destroy(mainThreadQueue_);
    groupQueue_ = mainThreadQueue_ = nullptr;
    readyJobs_ = nullptr;
}

void JobScheduler::setWorkerPriority(ThreadPriority priority) {
    for (uint32_t i = 0; workers_ && i < workerCount_; ++i) workers_[i].setPriority(priority);
}

// --- The global scheduler ---

uint32_t clampWorkerCount(int32_t threadCount, uint32_t processors) {
    int64_t count = threadCount == -1 ? int64_t(processors) - 1 : int64_t(threadCount);
    if (count <= 0) return 1;
    return count > 128 ? 128u : static_cast<uint32_t>(count);
}

void createJobScheduler(void* tag, const char* name, int32_t threadCount) {
    if (gScheduler.load(std::memory_order_acquire)) {
        reportError("The job scheduler already exists; it is not created again", 0, __FILE__, __LINE__, kReportError,
                    0);
        return;
    }
    ensureFreeLists();
    uint32_t workers = clampWorkerCount(threadCount, platform::processorCount());
    void* block = memAllocate(sizeof(JobScheduler), alignof(JobScheduler), kMemJobs, 0, ENGINE_MEM_SITE);
    auto* scheduler = new (block)
        JobScheduler(static_cast<int32_t>(workers), kDefaultWorkerScratch, -1, 3, tag, name);
    gScheduler.store(scheduler, std::memory_order_release);
}

void startJobScheduler() { createJobScheduler(nullptr, "Job Worker", -1); }

void destroyJobScheduler() {
    JobScheduler* scheduler = gScheduler.load(std::memory_order_acquire);
    if (!scheduler) return;
    scheduler->destroy();
    scheduler->~JobScheduler();
    memFree(scheduler, kMemJobs);
    gScheduler.store(nullptr, std::memory_order_release);
    flushRecordCache();
    if (gLiveSchedulers.load(std::memory_order_acquire) == 0) {
        deleteFreeList(gGroupFreeList.exchange(nullptr));
        deleteFreeList(gJobFreeList.exchange(nullptr));
    }
    deleteWaitSemaphore();
}

bool jobSchedulerExists() { return gScheduler.load(std::memory_order_acquire) != nullptr; }

JobScheduler* getJobScheduler() { return gScheduler.load(std::memory_order_acquire); }

uint32_t getWorkerThreadCount() {
    JobScheduler* scheduler = getJobScheduler();
    return scheduler ? scheduler->workerCount() : 0;
}

}  // namespace engine
