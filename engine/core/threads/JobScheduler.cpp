#include "core/threads/JobScheduler.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/internal/JobRecordPool.h"
#include "core/threads/internal/JobRecords.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"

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
//   such a job pushes its upper half as a new job, then the upper half of
//   what is left, down to the group's grain, and runs the rest; thieves take
//   the largest halves first and split them the same way. The group counts
//   each index as a job, so its counts, completion and fence are unchanged.
// - A worker that counts itself asleep looks for work once more (see
//   WorkerSemaphore::wait in JobWorkerSemaphore.cpp).
// - A thread with a deque submits a queued group in two halves: it announces
//   the entry on a line of the deque's own, fences and reads who sleeps, and
//   only then writes the entry where thieves look (see JobDeque::announce).

namespace engine {
namespace {

constexpr uint32_t kJobCountMask = 0x7FFFFFFFu;
constexpr uint32_t kForEachIndex = 0x80000000u;
constexpr uint32_t kDefaultWorkerScratch = 0x40000;
// How long an idle worker or the waiting main thread looks for work before it sleeps.
constexpr int64_t kSpinMicroseconds = 50;
// At most one idle worker in this many (at least one) looks for work before sleeping.
constexpr uint32_t kSpinningShare = 4;
// An idle worker's pause between two looks doubles up to this many spin hints.
constexpr uint32_t kMostIdlePauses = 32;
// The waiting main thread's pause doubles only up to this many: it watches for
// its group's last job to finish, which usually takes a microsecond or less.
constexpr uint32_t kMostWaitPauses = 4;
// A worker whose steals keep missing pauses up to 1 << this many spin hints between two tries.
constexpr uint32_t kMostMissShift = 5;
// Deque entries: a job node, or a submitted group (bit 0 set; both are 16-byte aligned).
constexpr uintptr_t kGroupEntry = 1;
// How many queued groups a thread with a deque takes from the group queue at once.
constexpr uint32_t kGroupsTaken = 8;
// A for-each group is split into about this many jobs per thread at most.
constexpr uint32_t kRangesPerThread = 32;

std::atomic<int32_t> gLiveSchedulers{0};
std::atomic<JobScheduler*> gScheduler{nullptr};
std::atomic<uint64_t> gSchedulerSerial{0};

// The main thread's wake-up semaphore, made on its first sleeping wait.
thread_local platform::Semaphore* tWaitSemaphore = nullptr;
// The slot of the worker that runs on this thread, and its scheduler's serial.
thread_local uint64_t tWorkerSerial = 0;
thread_local JobThreadSlot* tWorkerSlot = nullptr;

void wakeWaitingThread(void* semaphore) { static_cast<platform::Semaphore*>(semaphore)->signal(); }

const JobNodeFunction kWakeFunction = reinterpret_cast<JobNodeFunction>(&wakeWaitingThread);

platform::Semaphore* newSemaphore() {
    void* block = memAllocate(sizeof(platform::Semaphore), 16, kMemJobs, 0, ENGINE_MEM_SITE);
    return new (block) platform::Semaphore(0);
}

void deleteSemaphore(platform::Semaphore* semaphore) {
    if (!semaphore) return;
    semaphore->~Semaphore();
    memFree(semaphore, kMemJobs);
}

bool isMainThreadStrict() {
    uint32_t main = mainThreadId();
    return main != 0 && main == currentThreadId();
}

uint32_t minimum(uint32_t a, uint32_t b) { return a < b ? a : b; }

bool isGroupEntry(uintptr_t entry) { return (entry & kGroupEntry) != 0; }
JobGroup* entryGroup(uintptr_t entry) { return reinterpret_cast<JobGroup*>(entry & ~kGroupEntry); }
uintptr_t groupEntry(JobGroup* group) { return reinterpret_cast<uintptr_t>(group) | kGroupEntry; }
uintptr_t jobEntry(JobNode* job) { return reinterpret_cast<uintptr_t>(job); }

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
    for (uint32_t i = 0; i < workerCount_; ++i) {
        Thread* worker = new (&workers_[i]) Thread();
        worker->setName(name);
        worker->setScratchAllocatorSize(scratchSize);
        uint32_t affinity = affinityBase >= 0 ? 1u << ((static_cast<uint32_t>(affinityBase) + i) % 32) : 0u;
        worker->start(&JobScheduler::jobWorkerMain, this, 0, affinity);
    }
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

// --- Threads and their slots ---

// A worker's own slot, the main thread's (the last one), or null for other threads.
JobThreadSlot* JobScheduler::currentSlot() const {
    if (tWorkerSerial == serial_) return tWorkerSlot;
    return isMainThreadStrict() ? &slots_[workerCount_] : nullptr;
}

void JobScheduler::addPending(JobThreadSlot* self, int32_t n) {
    if (self) {
        // Only this thread writes its share.
        self->pending.store(self->pending.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    } else {
        sharedPending_.fetch_add(n, std::memory_order_acq_rel);
    }
}

int32_t JobScheduler::sumPending() const {
    if (!slots_) return sharedPending_.load(std::memory_order_acquire);
    storeLoadFence();
    int32_t sum = sharedPending_.load(std::memory_order_acquire);
    for (uint32_t i = 0; i <= workerCount_; ++i) sum += slots_[i].pending.load(std::memory_order_relaxed);
    return sum;
}

bool JobScheduler::hasVisibleWork(bool countAnnounced) const {
    if (stopMode_.load(std::memory_order_acquire) != 0) return true;
    if (!readyJobs_->isEmpty() || !groupQueue_->isEmpty()) return true;
    for (uint32_t i = 0; i <= workerCount_; ++i) {
        const JobDeque& deque = slots_[i].deque;
        if (countAnnounced ? deque.isAnnouncingOrNonEmpty() : !deque.looksEmpty()) return true;
    }
    return false;
}

// --- Groups ---

namespace {

// A group record with `jobCount` jobs, each handed to fill(job, index) while it
// is taken, so that a long chain of records is walked once.
// `ownJob`: the one job is the record's own (jobCount must be 1).
template <typename Fill>
JobGroup* makeGroup(uint32_t jobCount, JobGroup* dependencyGroup, uint32_t dependencyGeneration, Fill&& fill,
                    bool ownJob = false) {
    LockFreeQueueNode* node = takeGroupNode();
    JobGroup* group;
    if (node) {
        group = reinterpret_cast<JobGroup*>(node->payload[0]);
    } else {
        node = static_cast<LockFreeQueueNode*>(memAllocate(sizeof(LockFreeQueueNode), 16, kMemJobs, 0, ENGINE_MEM_SITE));
        group = new (memAllocate(sizeof(JobGroup), alignof(JobGroup), kMemJobs, 0, ENGINE_MEM_SITE)) JobGroup();
        *node = LockFreeQueueNode{nullptr, {reinterpret_cast<uintptr_t>(group), 0, 0}};
    }
    group->node = node;
    setNext(node, nullptr);
    group->isDefault.store(false, std::memory_order_relaxed);
    group->completion = nullptr;
    group->completionData = nullptr;
    group->dependencyGroup = dependencyGroup;
    group->dependencyGeneration = dependencyGeneration;
    group->mode.store(0, std::memory_order_relaxed);
    if (jobCount == 0) {
        group->remaining.store(0, std::memory_order_relaxed);
        group->lastJob = nullptr;
        return group;
    }
    JobNode* first = nullptr;
    JobNode* last = nullptr;
    if (ownJob) {
        first = last = &group->ownJob;
        first->group = group;
        fill(first, 0);
        setNext(first, nullptr);
    } else {
        takeJobChain(jobCount, group, first, last, fill);
    }
    group->lastJob = last;
    group->remaining.store(jobCount, std::memory_order_relaxed);
    group->state.store(first, group->state.read().count);
    return group;
}

}  // namespace

JobGroup* JobScheduler::allocateJobGroup(uint32_t jobCount, JobGroup* dependencyGroup,
                                         uint32_t dependencyGeneration) {
    return makeGroup(jobCount, dependencyGroup, dependencyGeneration, [](JobNode*, uint32_t) {});
}

JobGroup* JobScheduler::createSingleJobGroup(JobFunction function, void* data, JobFence dependency,
                                             JobGroup* previous) {
    JobGroup* group = makeGroup(1, dependency.group, dependency.generation, [&](JobNode* job, uint32_t) {
        job->function = reinterpret_cast<JobNodeFunction>(function);
        job->data = data;
        job->index = 0;
    }, true);
    if (previous) setNext(previous->node, group->node);
    return group;
}

JobGroup* JobScheduler::createForEachGroup(JobForEachFunction function, void* data, uint32_t count,
                                           JobCompletionFunction completion, JobFence dependency) {
    // One job stands for every index; whoever runs it splits it (see runRange).
    JobGroup* group = makeGroup(count > 0 ? 1 : 0, dependency.group, dependency.generation,
                                [&](JobNode* job, uint32_t) {
        job->function = reinterpret_cast<JobNodeFunction>(function);
        job->data = data;
        job->index = kForEachIndex;
        job->end = count;
    }, count > 0);
    group->completion = completion;
    group->completionData = data;
    const uint32_t pieces = (workerCount_ + 1) * kRangesPerThread;
    group->grain = count / pieces > 0 ? count / pieces : 1;
    // The group is still this thread's alone: a plain store. Every index counts as a job.
    if (count > 0) group->remaining.store(count + (completion ? 1 : 0), std::memory_order_relaxed);
    return group;
}

JobFence JobScheduler::makeFence(JobGroup* group) const {
    return group ? JobFence(group, group->state.read().count + 2) : JobFence();
}

bool JobScheduler::hasRealDependency(const JobGroup* group) const {
    return group->dependencyGroup && !group->dependencyGroup->isDefault.load(std::memory_order_relaxed);
}

// Ready jobs go to the calling thread's deque, or to the shared ready stack
// when it has none or the deque is full. The caller signals.
void JobScheduler::pushReady(JobThreadSlot* self, JobNode* first, JobNode* last) {
    if (!self) {
        readyJobs_->pushChain(first, last);
        return;
    }
    // Once pushed, a job may be stolen, run and recycled at once, and recycling
    // writes the cache line it shares with the next job: the links of a block
    // of jobs are read before any of them is pushed.
    constexpr uint32_t kBlock = 32;
    JobNode* block[kBlock];
    for (JobNode* job = first; job;) {
        uint32_t count = 0;
        while (job && count < kBlock) {
            block[count++] = job;
            job = job == last ? nullptr : nodeAfter(job);
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!self->deque.push(jobEntry(block[i]))) {
                // The deque is full: the jobs not pushed are still linked up to the last.
                readyJobs_->pushChain(block[i], last);
                return;
            }
        }
    }
}

JobFence JobScheduler::submitGroup(JobGroup* group, int32_t mode) {
    LockFreeStack::Snapshot state = group->state.read();
    if (!state.top) {
        // Nothing to run: the unused record goes straight back.
        if (!group->isDefault.load(std::memory_order_relaxed)) giveGroupNode(group->node);
        return JobFence();
    }
    JobFence fence(group, state.count + 2);
    group->mode.store(mode, std::memory_order_relaxed);
    if (mode == kJobModeMainThread) {
        markUnpublishedQueueReference(group);
        mainThreadQueue_->push(group->node);
        return fence;
    }
    uint32_t jobs = group->remaining.load(std::memory_order_relaxed) & kJobCountMask;
    if (group->completion) --jobs;
    JobThreadSlot* self = currentSlot();
    addPending(self, static_cast<int32_t>(jobs));
    if (mode == kJobModeImmediate) {
        group->state.store(nullptr, state.count + 1);
        auto* first = static_cast<JobNode*>(state.top);
        if (hasRealDependency(group)) {
            resolveDependency(group, first, group->lastJob, self);
        } else {
            pushReady(self, first, group->lastJob);
        }
    } else {
        markUnpublishedQueueReference(group);
        if (self && self->deque.announce()) {
            // Announced, so that the barrier before the read of who sleeps
            // does not wait for the stores to the lines thieves read; the
            // sleeper is woken once the entry is there to be found.
            storeLoadFence();
            const bool wakeOne = workerSemaphore_.raise(static_cast<int32_t>(minimum(workerCount_, jobs)));
            self->deque.publishAnnounced(groupEntry(group));
            if (wakeOne) workerSemaphore_.semaphore->signal(1);
            return fence;
        }
        groupQueue_->push(group->node);
    }
    wakeWorkers(minimum(workerCount_, jobs));
    return fence;
}

void JobScheduler::kickBatch(JobGroup* first, JobGroup* last) {
    if (!first) return;
    uint32_t sum = 0;
    for (auto* node = first->node; node;) {
        auto* group = reinterpret_cast<JobGroup*>(node->payload[0]);
        uint32_t jobs = group->remaining.load(std::memory_order_relaxed) & kJobCountMask;
        if (group->completion && jobs > 0) --jobs;
        sum += jobs;
        if (node == last->node) break;
        node = nodeAfter(node);
    }
    addPending(currentSlot(), static_cast<int32_t>(sum));
    groupQueue_->pushChain(first->node, last->node);
    wakeWorkers(minimum(workerCount_, sum));
}

void JobScheduler::releaseQueueReference(JobGroup* group) {
    uint32_t old = group->remaining.fetch_add(kQueueReference, std::memory_order_acq_rel);
    if (old != kQueueReference) return;
    // The group completed and only this reference kept it: wait until the
    // completing thread has published the final generation, then recycle.
    while (group->state.read().count & 1u) spinPause();
    giveGroupNode(group->node);
}

// Takes a submitted group's jobs and runs the first: above 0 when that
// completed the group, below 0 when others are left, 0 when it was not taken
// or went to wait for its dependency.
int32_t JobScheduler::startGroup(JobGroup* group, JobNode* head, uint32_t generation, uint32_t decrement,
                                 JobThreadSlot* self, JobNode** next) {
    if (!head || !group->state.takeIfUnchanged(head, generation)) {
        if (decrement & kQueueReference) releaseQueueReference(group);
        return 0;
    }
    JobNode* last = group->lastJob;
    if (hasRealDependency(group)) {
        // Releasing the reference may recycle the group; resolve first.
        resolveDependency(group, head, last, self);
        if (decrement & kQueueReference) releaseQueueReference(group);
        return 0;
    }
    if (head != last) {
        pushReady(self, nodeAfter(head), last);
        runJob(head, generation + 2, decrement, self, next);
        return -1;
    }
    // A for-each job may leave parts of its range to other threads.
    return runJob(head, generation + 2, decrement, self, next) > 0 ? 1 : -1;
}

void JobScheduler::resolveDependency(JobGroup* group, JobNode* first, JobNode* last, JobThreadSlot* self) {
    JobGroup* dependency = group->dependencyGroup;
    uint32_t generation = group->dependencyGeneration;
    for (;;) {
        if (!dependency || dependency->isDefault.load(std::memory_order_relaxed)) {
            pushReady(self, first, last);
            return;
        }
        LockFreeStack::Snapshot state = dependency->state.read();
        if (state.count == generation - 2) {
            if (dependency->mode.load(std::memory_order_relaxed) == kJobModeMainThread) {
                // Main-thread jobs are never taken over: wait beside the job in
                // the state word; the main thread keeps the generation until it completes.
                if (dependency->state.pushChainIfCount(first, last, state.count)) return;
                continue;
            }
            auto* taken = static_cast<JobNode*>(dependency->state.takeIfUnchanged(state.top, state.count));
            if (taken) {
                // This chain waits on the dependency, whose jobs now go on through its own dependency.
                dependency->state.pushChainIfCount(first, last, state.count + 1);
                first = taken;
                last = dependency->lastJob;
                generation = dependency->dependencyGeneration;
                dependency = dependency->dependencyGroup;
                continue;
            }
            if (dependency->state.pushChainIfCount(first, last, state.count + 1)) return;
            pushReady(self, first, last);
            return;
        }
        if (state.count == generation - 1) {
            if (dependency->state.pushChainIfCount(first, last, state.count)) return;
        }
        pushReady(self, first, last);
        return;
    }
}

uint32_t JobScheduler::splitRange(JobNode* job, uint32_t begin, uint32_t end, JobThreadSlot* self) {
    const uint32_t grain = job->group->grain;
    uint32_t pieces = 0;
    while (end - begin > grain) {
        const uint32_t middle = begin + (end - begin) / 2;
        JobNode* upper = takeJobNode();
        upper->function = job->function;
        upper->data = job->data;
        upper->index = middle | kForEachIndex;
        upper->end = end;
        upper->group = job->group;
        setNext(upper, nullptr);
        if (!self || !self->deque.push(jobEntry(upper))) readyJobs_->pushChain(upper, upper);
        end = middle;
        ++pieces;
    }
    if (pieces > 0) wakeWorkers(minimum(workerCount_, pieces));
    return end;
}

int32_t JobScheduler::runJob(JobNode* job, uint32_t fenceGeneration, uint32_t decrement, JobThreadSlot* self,
                             JobNode** next) {
    JobGroup* group = job->group;
    const bool mainThreadGroup = group->mode.load(std::memory_order_relaxed) == kJobModeMainThread;
    if (job->index & kForEachIndex) {
        if (hasRealDependency(group)) waitForDependency(group, self);
        // The indices of main-thread groups stay on the main thread.
        const uint32_t begin = job->index & kJobCountMask;
        const uint32_t end = mainThreadGroup ? job->end : splitRange(job, begin, job->end, self);
        const uint32_t runs = end - begin;
        if (!mainThreadGroup) addPending(self, -static_cast<int32_t>(runs));
        const auto function = reinterpret_cast<JobForEachFunction>(job->function);
        void* const data = job->data;
        for (uint32_t i = begin; i < end; ++i) function(data, i);
        // The job is counted off as the indices it ran.
        decrement += runs - 1;
    } else {
        if (!mainThreadGroup) addPending(self, -1);
        if (hasRealDependency(group)) waitForDependency(group, self);
        reinterpret_cast<JobFunction>(job->function)(job->data);
    }
    // Once this job is counted off, another thread may finish the group and
    // recycle it: everything needed afterwards is read before.
    const JobCompletionFunction completion = group->completion;
    const bool ownJob = isGroupsOwnJob(job, group);
    uint32_t remaining = group->remaining.fetch_sub(decrement, std::memory_order_acq_rel) - decrement;
    if (completion && (remaining & kJobCountMask) == 1) {
        completion(group->completionData);
        remaining = group->remaining.fetch_sub(1, std::memory_order_acq_rel) - 1;
    } else if ((remaining & kJobCountMask) != 0) {
        if (!ownJob) giveJobNode(job);
        return 0;
    }

    // The group is complete: publish the generation and release the waiters.
    auto* waiter = static_cast<JobNode*>(group->state.exchangeForCount(fenceGeneration));
    JobNode* readyFirst = nullptr;
    JobNode* readyLast = nullptr;
    uint32_t readyCount = 0;
    while (waiter) {
        JobNode* after = nodeAfter(waiter);
        setNext(waiter, nullptr);
        if (waiter->function == kWakeFunction) {
            wakeWaitingThread(waiter->data);
            giveJobNode(waiter);
        } else {
            if (readyLast) {
                setNext(readyLast, waiter);
            } else {
                readyFirst = waiter;
            }
            readyLast = waiter;
            ++readyCount;
        }
        waiter = after;
    }
    if (readyFirst && next) {
        // The first released dependent runs next on this thread.
        *next = readyFirst;
        readyFirst = readyFirst == readyLast ? nullptr : nodeAfter(readyFirst);
        --readyCount;
    }
    if (readyFirst) {
        pushReady(self, readyFirst, readyLast);
        wakeWorkers(minimum(workerCount_, readyCount));
    }
    // Without a queue reference nobody else recycles the group or moves its node.
    if (remaining == 0) giveGroupNode(group->node);
    if (!ownJob) giveJobNode(job);
    return 1;
}

// --- Finding and running work ---

// Entries taken in one go beyond the one run now go to the thread's deque,
// the next to run on top, where other threads may steal them again; what a
// full deque refuses goes to the shared structures.
void JobScheduler::keepEntries(JobThreadSlot* self, const uintptr_t* entries, uint32_t count) {
    if (count == 0) return;
    for (uint32_t i = count; i-- > 0;) {
        const uintptr_t entry = entries[i];
        if (self->deque.push(entry)) continue;
        if (isGroupEntry(entry)) {
            groupQueue_->push(entryGroup(entry)->node);
        } else {
            auto* job = reinterpret_cast<JobNode*>(entry);
            readyJobs_->pushChain(job, job);
        }
    }
    // While this thread held them, nobody could see these entries: a worker
    // that looked for work then may have gone to sleep on the wake-up their
    // submitter sent. They are published again, so they wake like new work;
    // otherwise they wait until this thread has finished what it runs now.
    wakeWorkers(minimum(workerCount_, count));
}

uintptr_t JobScheduler::stealEntry(JobThreadSlot* self) {
    const uint32_t slotCount = workerCount_ + 1;
    uint32_t start = self ? self->nextVictim : 0;
    // A thread with a deque takes half of a victim's entries at once: one
    // exchange of the victim's top instead of one per entry.
    uintptr_t stolen[JobDeque::kMostStolen];
    const uint32_t most = self ? JobDeque::kMostStolen : 1;
    for (uint32_t k = 0; k < slotCount; ++k) {
        uint32_t i = start + k;
        if (i >= slotCount) i -= slotCount;
        JobThreadSlot* victim = &slots_[i];
        if (victim == self || victim->deque.looksEmpty()) continue;
        if (uint32_t count = victim->deque.stealHalf(stolen, most)) {
            // Come back here first next time: a deque with work usually has more.
            if (self) {
                self->nextVictim = i;
                keepEntries(self, stolen + 1, count - 1);
            }
            return stolen[0];
        }
    }
    return 0;
}

uintptr_t JobScheduler::takeEntry(JobThreadSlot* self, bool fromGroupQueue) {
    if (self) {
        if (uintptr_t entry = self->deque.pop()) return entry;
    }
    if (auto* job = static_cast<JobNode*>(readyJobs_->pop())) return jobEntry(job);
    if (fromGroupQueue) {
        // Batches come through the queue: a thread with a deque takes several groups with one exchange.
        LockFreeQueueNode* nodes[kGroupsTaken];
        uintptr_t entries[kGroupsTaken];
        if (uint32_t count = groupQueue_->popSeveral(nodes, self ? kGroupsTaken : 1)) {
            for (uint32_t i = 0; i < count; ++i) {
                auto* group = reinterpret_cast<JobGroup*>(nodes[i]->payload[0]);
                group->node = nodes[i];
                entries[i] = groupEntry(group);
            }
            if (count > 1) keepEntries(self, entries + 1, count - 1);
            return entries[0];
        }
    }
    return stealEntry(self);
}

// Runs a ready job, or starts a submitted group (whose entry holds a queue
// reference). Returns above 0 when this completed the group it ran a job of.
// The records an entry leads to were last written by another thread and are
// written here too: each line is asked for once, for writing, rather than read
// first and taken over again by the exchange that follows.
int32_t JobScheduler::runEntry(uintptr_t entry, JobThreadSlot* self, JobNode** next) {
    if (!isGroupEntry(entry)) {
        auto* job = reinterpret_cast<JobNode*>(entry);
        JobGroup* group = job->group;
        prefetchGroup(group);
        return runJob(job, group->state.read().count + 1, 1, self, next);
    }
    JobGroup* group = entryGroup(entry);
    prefetchGroup(group);
    LockFreeStack::Snapshot state = group->state.read();
    if (state.top) prefetchForWrite(state.top);
    // Its queue node goes back to a free list once the group is done.
    prefetchForWrite(group->node);
    if (state.top && (state.count & 1u) == 0) {
        return startGroup(group, static_cast<JobNode*>(state.top), state.count, kQueueReference | 1u, self, next);
    }
    // Started meanwhile by a dependent or a waiter.
    releaseQueueReference(group);
    return 0;
}

void JobScheduler::runChained(JobNode* job, JobThreadSlot* self) {
    while (job) {
        JobNode* next = nullptr;
        runJob(job, job->group->state.read().count + 1, 1, self, &next);
        job = next;
    }
}

bool JobScheduler::helpOnce(JobThreadSlot* self) {
    uintptr_t entry = takeEntry(self, false);
    if (!entry) return false;
    runEntry(entry, self, nullptr);
    return true;
}

void JobScheduler::waitForDependency(JobGroup* group, JobThreadSlot* self) {
    JobGroup* dependency = group->dependencyGroup;
    uint32_t generation = group->dependencyGeneration;
    LockFreeStack::Snapshot state = dependency->state.read();
    bool mainThreadGroup = dependency->mode.load(std::memory_order_relaxed) == kJobModeMainThread;
    if (state.count == generation - 2 && !mainThreadGroup) {
        if (startGroup(dependency, static_cast<JobNode*>(state.top), state.count, 1, self, nullptr) > 0) return;
    }
    while (!isFenceDone(dependency, generation)) {
        if (!helpOnce(self)) spinPause();
    }
}

bool JobScheduler::isFenceDone(JobGroup* group, uint32_t fenceGeneration) const {
    if (!group) return true;
    uint32_t generation = group->state.read().count;
    return (generation != fenceGeneration - 2 && generation != fenceGeneration - 1) ||
           group->isDefault.load(std::memory_order_relaxed);
}

bool JobScheduler::registerWakeup(JobGroup* group, uint32_t fenceGeneration, platform::Semaphore* semaphore) {
    if (group->state.read().count != fenceGeneration - 1) return false;
    JobNode* node = takeJobNode();
    node->function = kWakeFunction;
    node->data = semaphore;
    node->index = 0;
    node->group = nullptr;
    setNext(node, nullptr);
    if (group->state.pushChainIfCount(node, node, fenceGeneration - 1)) return true;
    giveJobNode(node);
    return false;
}

bool JobScheduler::runMainThreadGroup() {
    LockFreeQueueNode* node = mainThreadQueue_->pop();
    if (!node) return false;
    auto* group = reinterpret_cast<JobGroup*>(node->payload[0]);
    group->node = node;
    // The state holds the job and possibly chains of dependent groups parked
    // beside it; the generation stays until completion.
    uint32_t generation = group->state.read().count;
    auto* chain = static_cast<JobNode*>(group->state.exchangeForCount(generation));
    JobNode* job = nullptr;
    JobNode* waitersFirst = nullptr;
    JobNode* waitersLast = nullptr;
    while (chain) {
        JobNode* after = nodeAfter(chain);
        setNext(chain, nullptr);
        if (!job && chain->group == group) {
            job = chain;
        } else {
            if (waitersLast) {
                setNext(waitersLast, chain);
            } else {
                waitersFirst = chain;
            }
            waitersLast = chain;
        }
        chain = after;
    }
    if (waitersFirst) group->state.pushChainIfCount(waitersFirst, waitersLast, generation);
    if (job) runJob(job, generation + 2, kQueueReference | 1u, currentSlot(), nullptr);
    return true;
}

void JobScheduler::waitForGroup(JobGroup* group, uint32_t fenceGeneration, bool runMainThreadGroups) {
    if (!group || isFenceDone(group, fenceGeneration)) return;
    const bool mainThread = isMainThreadStrict();
    JobThreadSlot* self = currentSlot();
    if (group->mode.load(std::memory_order_relaxed) == kJobModeMainThread) {
        while (!isFenceDone(group, fenceGeneration)) {
            if (mainThread) {
                if (!runMainThreadGroup()) spinPause();
                continue;
            }
            if (!helpOnce(self)) spinPause();
        }
        return;
    }
    LockFreeStack::Snapshot state = group->state.read();
    if (state.count == fenceGeneration - 2) {
        if (startGroup(group, static_cast<JobNode*>(state.top), state.count, 1, self, nullptr) > 0) return;
    }
    while (group->state.read().count == fenceGeneration - 1) {
        if (mainThread && runMainThreadGroups) runMainThreadGroup();
        if (helpOnce(self)) continue;
        if (mainThread) {
            // The last jobs usually finish within microseconds; sleep only after that.
            if (spinWhileOpen(group, fenceGeneration)) continue;
            if (!tWaitSemaphore) tWaitSemaphore = newSemaphore();
            if (registerWakeup(group, fenceGeneration, tWaitSemaphore)) tWaitSemaphore->wait();
        } else {
            spinPause();
        }
    }
}

bool JobScheduler::helpWithOneJob() {
    JobThreadSlot* self = currentSlot();
    uintptr_t entry = takeEntry(self, true);
    if (!entry) return false;
    runEntry(entry, self, nullptr);
    return true;
}

// Looks for work with growing pauses between the looks (so idle workers do
// not keep pulling the shared lines away from busy ones), for a short while.
// Only a few idle workers look at once: the others go to sleep at once, so
// that they neither poll the deques the submitters write nor take processor
// time from the threads that hold jobs; the semaphore's chain brings them back.
bool JobScheduler::idleSpin() {
    if (spinning_.fetch_add(1, std::memory_order_acq_rel) >= spinLimit_) {
        spinning_.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    const int64_t deadline = platform::performanceCounter() + spinTicks_;
    uint32_t pauses = 1;
    bool found = false;
    for (;;) {
        for (uint32_t i = 0; i < pauses; ++i) spinPause();
        if (hasVisibleWork()) {
            found = true;
            break;
        }
        if (pauses < kMostIdlePauses) pauses *= 2;
        if (platform::performanceCounter() >= deadline) break;
    }
    spinning_.fetch_sub(1, std::memory_order_acq_rel);
    return found;
}

void JobScheduler::wakeWorkers(uint32_t n) {
    // The work was published (or announced, see JobDeque::announce) before,
    // possibly with a plain store (a deque push): order that before the read
    // of who sleeps. This holds even when the deque already held work before
    // the push: a thief may take that work after the top was read here and
    // before the push is visible, find the deque empty and count itself
    // asleep, while this thread, whose read of the word may pass its own
    // store, sees nobody asleep. Only a barrier
    // that the worker going to sleep forces on every running thread could
    // stand in for this one; without it the stores still have to reach the
    // lines the thieves read, and the wait moves to the next store or load.
    storeLoadFence();
    workerSemaphore_.signal(static_cast<int32_t>(n));
}

bool JobScheduler::spinWhileOpen(JobGroup* group, uint32_t fenceGeneration) const {
    const int64_t deadline = platform::performanceCounter() + spinTicks_;
    uint32_t pauses = 1;
    for (;;) {
        if (group->state.read().count != fenceGeneration - 1 || hasVisibleWork()) return true;
        for (uint32_t i = 0; i < pauses; ++i) spinPause();
        if (pauses < kMostWaitPauses) pauses *= 2;
        if (platform::performanceCounter() >= deadline) return false;
    }
}

uint32_t JobScheduler::jobWorkerMain(void* scheduler) {
    static_cast<JobScheduler*>(scheduler)->workerLoop();
    return 0;
}

void JobScheduler::workerLoop() {
    JobThreadSlot* self = &slots_[nextWorkerSlot_.fetch_add(1, std::memory_order_relaxed)];
    tWorkerSerial = serial_;
    tWorkerSlot = self;
    active_.fetch_add(1, std::memory_order_acq_rel);
    uint32_t misses = 0;
    while (stopMode_.load(std::memory_order_acquire) != 1) {
        if (uintptr_t entry = takeEntry(self, true)) {
            misses = 0;
            JobNode* next = nullptr;
            runEntry(entry, self, &next);
            runChained(next, self);
            continue;
        }
        if (stopMode_.load(std::memory_order_acquire) == 2) break;
        // A steal that lost a race to another thief: look again soon, after a
        // pause that grows while the misses go on, so that the thieves do not
        // keep pulling away the lines a submitter writes.
        if (hasVisibleWork()) {
            const uint32_t pauses = 1u << minimum(misses++, kMostMissShift);
            for (uint32_t i = 0; i < pauses; ++i) spinPause();
            continue;
        }
        misses = 0;
        // New work usually follows within microseconds (the next batch, the
        // next frame phase): look for it a little before going to sleep.
        if (idleSpin()) continue;
        if (sumPending() < active_.load(std::memory_order_acquire)) {
            active_.fetch_sub(1, std::memory_order_acq_rel);
            workerSemaphore_.wait(*this);
            active_.fetch_add(1, std::memory_order_acq_rel);
        } else {
            sleepFor(0.0);
        }
    }
    active_.fetch_sub(1, std::memory_order_acq_rel);
    flushRecordCache();
    tWorkerSerial = 0;
    tWorkerSlot = nullptr;
}

// --- Submission on an instance ---

JobFence JobScheduler::submitJob(JobFunction function, void* data, JobFence dependency, int32_t mode) {
    JobFence effective = dependency.group ? dependency : defaultFence();
    return submitGroup(createSingleJobGroup(function, data, effective, nullptr), mode);
}

JobFence JobScheduler::submitForEach(JobForEachFunction function, void* data, uint32_t count,
                                     JobCompletionFunction completion, JobFence dependency, int32_t mode) {
    JobFence effective = dependency.group ? dependency : defaultFence();
    return submitGroup(createForEachGroup(function, data, count, completion, effective), mode);
}

JobFence JobScheduler::submitJobList(const JobListItem* items, uint32_t count, JobFence dependency, int32_t mode) {
    if (count == 0) return JobFence();
    JobFence effective = dependency.group ? dependency : defaultFence();
    JobGroup* group = makeGroup(count, effective.group, effective.generation, [&](JobNode* job, uint32_t i) {
        job->function = reinterpret_cast<JobNodeFunction>(items[i].function);
        job->data = items[i].data;
        job->index = 0;
    });
    return submitGroup(group, mode);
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
    deleteSemaphore(tWaitSemaphore);
    tWaitSemaphore = nullptr;
}

bool jobSchedulerExists() { return gScheduler.load(std::memory_order_acquire) != nullptr; }

JobScheduler* getJobScheduler() { return gScheduler.load(std::memory_order_acquire); }

uint32_t getWorkerThreadCount() {
    JobScheduler* scheduler = getJobScheduler();
    return scheduler ? scheduler->workerCount() : 0;
}

}  // namespace engine
