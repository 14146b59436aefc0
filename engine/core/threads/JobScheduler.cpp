#include "core/threads/JobScheduler.h"

#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/internal/JobRecords.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"

namespace engine {
namespace {

constexpr uint32_t kQueueReference = 0x80000000u;
constexpr uint32_t kJobCountMask = 0x7FFFFFFFu;
constexpr uint32_t kForEachIndex = 0x80000000u;
constexpr uint32_t kDefaultWorkerScratch = 0x40000;
// How long an idle worker or the waiting main thread looks for work before it sleeps.
constexpr int64_t kSpinMicroseconds = 50;

std::atomic<LockFreeStack*> gGroupFreeList{nullptr};
std::atomic<LockFreeStack*> gJobFreeList{nullptr};
std::atomic<int32_t> gLiveSchedulers{0};
std::atomic<JobScheduler*> gScheduler{nullptr};

// The main thread's wake-up semaphore, made on its first sleeping wait.
thread_local platform::Semaphore* tWaitSemaphore = nullptr;
// The scheduler whose worker loop runs on this thread, and how many jobs this
// thread is inside: a worker at depth 0 goes straight back to its loop.
thread_local const JobScheduler* tWorkerOf = nullptr;
thread_local uint32_t tJobDepth = 0;

void wakeWaitingThread(void* semaphore) { static_cast<platform::Semaphore*>(semaphore)->signal(); }

const JobNodeFunction kWakeFunction = reinterpret_cast<JobNodeFunction>(&wakeWaitingThread);

LockFreeStack* groupFreeList() { return gGroupFreeList.load(std::memory_order_acquire); }
LockFreeStack* jobFreeList() { return gJobFreeList.load(std::memory_order_acquire); }

// The free-list heads are the scheduler's: allocated here, under label 10.
LockFreeStack* newFreeList() {
    return LockFreeStack::create(
        memAllocate(sizeof(LockFreeStack), alignof(LockFreeStack), kMemJobs, 0, ENGINE_MEM_SITE));
}

void deleteFreeList(LockFreeStack* head) {
    if (!head) return;
    head->~LockFreeStack();
    memFree(head, kMemJobs);
}

void ensureFreeList(std::atomic<LockFreeStack*>& slot) {
    if (slot.load(std::memory_order_acquire)) return;
    LockFreeStack* created = newFreeList();
    LockFreeStack* expected = nullptr;
    if (!slot.compare_exchange_strong(expected, created, std::memory_order_acq_rel)) deleteFreeList(created);
}

void ensureFreeLists() {
    ensureFreeList(gGroupFreeList);
    ensureFreeList(gJobFreeList);
}

JobNode* allocateJobNode() {
    if (auto* node = static_cast<JobNode*>(jobFreeList()->pop())) return node;
    void* block = memAllocate(sizeof(JobNode), 16, kMemJobs, 0, ENGINE_MEM_SITE);
    return new (block) JobNode();
}

void freeJobNode(JobNode* node) { jobFreeList()->push(node); }

platform::Semaphore* newSemaphore() {
    void* block = memAllocate(sizeof(platform::Semaphore), 16, kMemJobs, 0, ENGINE_MEM_SITE);
    return new (block) platform::Semaphore(0);
}

void deleteSemaphore(platform::Semaphore* semaphore) {
    if (!semaphore) return;
    semaphore->~Semaphore();
    memFree(semaphore, kMemJobs);
}

// Frees every record on the shared free lists. Only while no scheduler can pop them.
void freeListedRecords() {
    if (LockFreeStack* groups = groupFreeList()) {
        for (void* node = groups->popAll(); node;) {
            void* next = getNext(node);
            auto* groupNode = static_cast<LockFreeQueueNode*>(node);
            auto* group = reinterpret_cast<JobGroup*>(groupNode->payload[0]);
            group->~JobGroup();
            memFree(group, kMemJobs);
            memFree(groupNode, kMemJobs);
            node = next;
        }
    }
    if (LockFreeStack* jobs = jobFreeList()) {
        for (void* node = jobs->popAll(); node;) {
            void* next = getNext(node);
            memFree(node, kMemJobs);
            node = next;
        }
    }
}

bool isMainThreadStrict() {
    uint32_t main = mainThreadId();
    return main != 0 && main == currentThreadId();
}

void reportNoScheduler() {
    reportOnce("A job was scheduled while no job scheduler exists; it runs at once on the calling thread",
               kReportError, 0);
}

uint32_t minimum(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace

// --- WorkerSemaphore ---

void JobScheduler::WorkerSemaphore::signal(int32_t n) {
    // The caller has just published work (an exchange on a ready stack or a
    // queue); the seq_cst load orders this read after it, so a worker that
    // counted itself asleep before the work appeared is seen here. With the
    // count at its maximum nobody sleeps and nothing is written: the common
    // case under load costs one shared read.
    int32_t current = count.load(std::memory_order_seq_cst);
    int32_t next;
    for (;;) {
        int64_t wanted = int64_t(current) + n;
        next = wanted > maximum ? maximum : static_cast<int32_t>(wanted);
        if (next <= current) return;
        if (count.compare_exchange_weak(current, next, std::memory_order_seq_cst, std::memory_order_seq_cst)) break;
    }
    // One sleeper woken for every step below zero.
    int32_t top = next < 0 ? next : 0;
    if (current < top) semaphore->signal(static_cast<uint32_t>(top - current));
}

void JobScheduler::WorkerSemaphore::wait() {
    int32_t current = count.load(std::memory_order_relaxed);
    for (;;) {
        if (current == INT32_MIN + 1) return;
        if (count.compare_exchange_weak(current, current - 1, std::memory_order_seq_cst, std::memory_order_seq_cst)) {
            break;
        }
    }
    // The semaphore's post/wait pair orders what the signaller published before the work is looked for again.
    if (current - 1 < 0) semaphore->wait();
}

// --- Construction and shutdown ---

JobScheduler::JobScheduler(int32_t workerCount, uint32_t scratchSize, int32_t affinityBase, int32_t flags, void* tag,
                           const char* name)
    : tag_(tag), threadName_(name), flags_(flags & kJobNoDefaultDependency) {
    ensureFreeLists();
    gLiveSchedulers.fetch_add(1, std::memory_order_acq_rel);
    workerCount_ = workerCount < 1 ? 1u : static_cast<uint32_t>(workerCount);
    spinTicks_ = platform::performanceFrequency() * kSpinMicroseconds / 1000000;
    workerSemaphore_.maximum = static_cast<int32_t>(workerCount_);
    workerSemaphore_.semaphore = newSemaphore();
    readyJobs_ = &readyHead_;
    groupQueue_ = LockFreeQueue::create();
    mainThreadQueue_ = LockFreeQueue::create();
    defaultGroup_ = allocateJobGroup(0, nullptr, 0);
    defaultGroup_->isDefault.store(true, std::memory_order_relaxed);
    defaultGeneration_ = defaultGroup_->state.read().count + 2;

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

void JobScheduler::shutdown(int32_t stopMode) {
    int32_t expected = 0;
    if (!stopMode_.compare_exchange_strong(expected, stopMode)) return;
    workerSemaphore_.signal(static_cast<int32_t>(workerCount_));
    for (uint32_t i = 0; i < workerCount_; ++i) {
        workers_[i].join(true);
        workers_[i].~Thread();
    }
    memFree(workers_, kMemJobs);
    workers_ = nullptr;
    while (runMainThreadGroup()) {
    }
    // Queue entries of groups that a waiter or a dependent started are still
    // queued; groups that never started are dropped with the scheduler. Both
    // go back to the free lists so that their records are freed below.
    while (LockFreeQueueNode* node = groupQueue_->pop()) {
        auto* group = reinterpret_cast<JobGroup*>(node->payload[0]);
        group->node = node;
        LockFreeStack::Snapshot state = group->state.read();
        if (state.top && (state.count & 1u) == 0 && group->state.takeIfUnchanged(state.top, state.count)) {
            jobFreeList()->pushChain(state.top, group->lastJob);
            group->state.exchangeForCount(state.count + 2);
            group->remaining.store(kQueueReference, std::memory_order_relaxed);
        }
        releaseQueueReference(group);
    }
    groupFreeList()->push(defaultGroup_->node);
    defaultGroup_ = nullptr;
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

// --- Groups ---

JobGroup* JobScheduler::allocateJobGroup(uint32_t jobCount, JobGroup* dependencyGroup,
                                         uint32_t dependencyGeneration) {
    auto* node = static_cast<LockFreeQueueNode*>(groupFreeList()->pop());
    JobGroup* group;
    if (node) {
        group = reinterpret_cast<JobGroup*>(node->payload[0]);
    } else {
        node = static_cast<LockFreeQueueNode*>(memAllocate(sizeof(LockFreeQueueNode), 16, kMemJobs, 0, ENGINE_MEM_SITE));
        group = new (memAllocate(sizeof(JobGroup), 16, kMemJobs, 0, ENGINE_MEM_SITE)) JobGroup();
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
    for (uint32_t i = 0; i < jobCount; ++i) {
        JobNode* job = allocateJobNode();
        job->group = group;
        setNext(job, nullptr);
        if (last) {
            setNext(last, job);
        } else {
            first = job;
        }
        last = job;
    }
    group->lastJob = last;
    group->remaining.store(jobCount, std::memory_order_relaxed);
    group->state.store(first, group->state.read().count);
    return group;
}

JobGroup* JobScheduler::createSingleJobGroup(JobFunction function, void* data, JobFence dependency,
                                             JobGroup* previous) {
    JobGroup* group = allocateJobGroup(1, dependency.group, dependency.generation);
    JobNode* job = group->lastJob;
    job->function = reinterpret_cast<JobNodeFunction>(function);
    job->data = data;
    job->index = 0;
    if (previous) setNext(previous->node, group->node);
    return group;
}

JobGroup* JobScheduler::createForEachGroup(JobForEachFunction function, void* data, uint32_t count,
                                           JobCompletionFunction completion, JobFence dependency) {
    JobGroup* group = allocateJobGroup(count, dependency.group, dependency.generation);
    uint32_t i = 0;
    for (auto* job = static_cast<JobNode*>(group->state.read().top); job && i < count;
         job = static_cast<JobNode*>(getNext(job)), ++i) {
        job->function = reinterpret_cast<JobNodeFunction>(function);
        job->data = data;
        job->index = i | kForEachIndex;
    }
    group->completion = completion;
    group->completionData = data;
    if (completion && count > 0) group->remaining.fetch_add(1, std::memory_order_relaxed);
    return group;
}

JobFence JobScheduler::makeFence(JobGroup* group) const {
    return group ? JobFence(group, group->state.read().count + 2) : JobFence();
}

bool JobScheduler::hasRealDependency(const JobGroup* group) const {
    return group->dependencyGroup && !group->dependencyGroup->isDefault.load(std::memory_order_relaxed);
}

void JobScheduler::pushReady(JobNode* first, JobNode* last, uint32_t count, bool signal) {
    readyJobs_->pushChain(first, last);
    if (!signal) return;
    uint32_t wake = minimum(workerCount_, count);
    // A worker that finished its outermost job pops the ready stack next
    // itself: waking a sleeper for that job only costs a system call on the
    // path of a dependency chain, and the sleeper finds nothing.
    if (tWorkerOf == this && tJobDepth == 0) --wake;
    if (wake > 0) workerSemaphore_.signal(static_cast<int32_t>(wake));
}

JobFence JobScheduler::submitGroup(JobGroup* group, int32_t mode) {
    LockFreeStack::Snapshot state = group->state.read();
    if (!state.top) {
        // Nothing to run: the unused record goes straight back.
        if (!group->isDefault.load(std::memory_order_relaxed)) groupFreeList()->push(group->node);
        return JobFence();
    }
    JobFence fence(group, state.count + 2);
    group->mode.store(mode, std::memory_order_relaxed);
    if (mode == kJobModeMainThread) {
        group->remaining.fetch_or(kQueueReference, std::memory_order_relaxed);
        mainThreadQueue_->push(group->node);
        return fence;
    }
    uint32_t jobs = group->remaining.load(std::memory_order_relaxed) & kJobCountMask;
    if (group->completion) --jobs;
    pending_.fetch_add(static_cast<int32_t>(jobs), std::memory_order_acq_rel);
    if (mode == kJobModeImmediate) {
        group->state.store(nullptr, state.count + 1);
        auto* first = static_cast<JobNode*>(state.top);
        if (hasRealDependency(group)) {
            resolveDependency(group, first, group->lastJob);
        } else {
            readyJobs_->pushChain(first, group->lastJob);
        }
    } else {
        group->remaining.fetch_or(kQueueReference, std::memory_order_relaxed);
        groupQueue_->push(group->node);
    }
    workerSemaphore_.signal(static_cast<int32_t>(minimum(workerCount_, jobs)));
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
        node = static_cast<LockFreeQueueNode*>(getNext(node));
    }
    pending_.fetch_add(static_cast<int32_t>(sum), std::memory_order_acq_rel);
    groupQueue_->pushChain(first->node, last->node);
    workerSemaphore_.signal(static_cast<int32_t>(minimum(workerCount_, sum)));
}

void JobScheduler::releaseQueueReference(JobGroup* group) {
    uint32_t old = group->remaining.fetch_add(kQueueReference, std::memory_order_acq_rel);
    if (old != kQueueReference) return;
    // The group completed and only this reference kept it: wait until the
    // completing thread has published the final generation, then recycle.
    while (group->state.read().count & 1u) spinPause();
    groupFreeList()->push(group->node);
}

bool JobScheduler::startQueuedGroup() {
    LockFreeQueueNode* node = groupQueue_->pop();
    if (!node) return false;
    auto* group = reinterpret_cast<JobGroup*>(node->payload[0]);
    group->node = node;
    LockFreeStack::Snapshot state = group->state.read();
    if (state.top && (state.count & 1u) == 0) {
        startGroup(group, static_cast<JobNode*>(state.top), state.count, kQueueReference | 1u);
    } else {
        releaseQueueReference(group);
    }
    return true;
}

int32_t JobScheduler::startGroup(JobGroup* group, JobNode* head, uint32_t generation, uint32_t decrement) {
    if (!head || !group->state.takeIfUnchanged(head, generation)) {
        if (decrement & kQueueReference) releaseQueueReference(group);
        return 0;
    }
    if (hasRealDependency(group)) {
        JobNode* last = group->lastJob;
        // Releasing the reference may recycle the group; read what it needs first.
        if (decrement & kQueueReference) {
            resolveDependency(group, head, last);
            releaseQueueReference(group);
        } else {
            resolveDependency(group, head, last);
        }
        return 0;
    }
    int32_t result = 1;
    if (auto* second = static_cast<JobNode*>(getNext(head))) {
        readyJobs_->pushChain(second, group->lastJob);
        result = -1;
    }
    runJob(head, generation + 2, decrement);
    return result;
}

void JobScheduler::resolveDependency(JobGroup* group, JobNode* first, JobNode* last) {
    JobGroup* dependency = group->dependencyGroup;
    uint32_t generation = group->dependencyGeneration;
    for (;;) {
        if (!dependency || dependency->isDefault.load(std::memory_order_relaxed)) {
            readyJobs_->pushChain(first, last);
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
            readyJobs_->pushChain(first, last);
            return;
        }
        if (state.count == generation - 1) {
            if (dependency->state.pushChainIfCount(first, last, state.count)) return;
        }
        readyJobs_->pushChain(first, last);
        return;
    }
}

int32_t JobScheduler::runJob(JobNode* job, uint32_t fenceGeneration, uint32_t decrement) {
    JobGroup* group = job->group;
    if (group->mode.load(std::memory_order_relaxed) != kJobModeMainThread) {
        pending_.fetch_sub(1, std::memory_order_acq_rel);
    }
    ++tJobDepth;
    if (hasRealDependency(group)) waitForDependency(group);
    if (job->index & kForEachIndex) {
        reinterpret_cast<JobForEachFunction>(job->function)(job->data, job->index & kJobCountMask);
    } else {
        reinterpret_cast<JobFunction>(job->function)(job->data);
    }
    --tJobDepth;
    // Once this job is counted off, another thread may finish the group and
    // recycle it: everything needed afterwards is read before.
    const JobCompletionFunction completion = group->completion;
    uint32_t remaining = group->remaining.fetch_sub(decrement, std::memory_order_acq_rel) - decrement;
    if (completion && (remaining & kJobCountMask) == 1) {
        completion(group->completionData);
        remaining = group->remaining.fetch_sub(1, std::memory_order_acq_rel) - 1;
    } else if ((remaining & kJobCountMask) != 0) {
        freeJobNode(job);
        return 0;
    }

    // The group is complete: publish the generation and release the waiters.
    auto* waiter = static_cast<JobNode*>(group->state.exchangeForCount(fenceGeneration));
    JobNode* readyFirst = nullptr;
    JobNode* readyLast = nullptr;
    JobNode* wakeFirst = nullptr;
    JobNode* wakeLast = nullptr;
    uint32_t readyCount = 0;
    while (waiter) {
        auto* next = static_cast<JobNode*>(getNext(waiter));
        setNext(waiter, nullptr);
        if (waiter->function == kWakeFunction) {
            wakeWaitingThread(waiter->data);
            if (wakeLast) {
                setNext(wakeLast, waiter);
            } else {
                wakeFirst = waiter;
            }
            wakeLast = waiter;
        } else {
            if (readyLast) {
                setNext(readyLast, waiter);
            } else {
                readyFirst = waiter;
            }
            readyLast = waiter;
            ++readyCount;
        }
        waiter = next;
    }
    if (readyFirst) pushReady(readyFirst, readyLast, readyCount, true);
    if (wakeFirst) jobFreeList()->pushChain(wakeFirst, wakeLast);
    // Without a queue reference nobody else recycles the group or moves its node.
    if (remaining == 0) groupFreeList()->push(group->node);
    freeJobNode(job);
    return 1;
}

void JobScheduler::waitForDependency(JobGroup* group) {
    JobGroup* dependency = group->dependencyGroup;
    uint32_t generation = group->dependencyGeneration;
    LockFreeStack::Snapshot state = dependency->state.read();
    bool mainThreadGroup = dependency->mode.load(std::memory_order_relaxed) == kJobModeMainThread;
    if (state.count == generation - 2 && !mainThreadGroup) {
        if (startGroup(dependency, static_cast<JobNode*>(state.top), state.count, 1) > 0) return;
    }
    while (!isFenceDone(dependency, generation)) {
        if (auto* job = static_cast<JobNode*>(readyJobs_->pop())) {
            JobGroup* owner = job->group;
            if (runJob(job, owner->state.read().count + 1, 1) > 0 && owner == dependency) return;
        } else {
            spinPause();
        }
    }
}

bool JobScheduler::isFenceDone(JobGroup* group, uint32_t fenceGeneration) const {
    if (!group || group->isDefault.load(std::memory_order_relaxed)) return true;
    uint32_t generation = group->state.read().count;
    return generation != fenceGeneration - 2 && generation != fenceGeneration - 1;
}

bool JobScheduler::registerWakeup(JobGroup* group, uint32_t fenceGeneration, platform::Semaphore* semaphore) {
    if (group->state.read().count != fenceGeneration - 1) return false;
    JobNode* node = allocateJobNode();
    node->function = kWakeFunction;
    node->data = semaphore;
    node->index = 0;
    node->group = nullptr;
    setNext(node, nullptr);
    if (group->state.pushChainIfCount(node, node, fenceGeneration - 1)) return true;
    freeJobNode(node);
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
        auto* next = static_cast<JobNode*>(getNext(chain));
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
        chain = next;
    }
    if (waitersFirst) group->state.pushChainIfCount(waitersFirst, waitersLast, generation);
    if (job) runJob(job, generation + 2, kQueueReference | 1u);
    return true;
}

void JobScheduler::waitForGroup(JobGroup* group, uint32_t fenceGeneration, bool runMainThreadGroups) {
    if (!group || isFenceDone(group, fenceGeneration)) return;
    const bool mainThread = isMainThreadStrict();
    if (group->mode.load(std::memory_order_relaxed) == kJobModeMainThread) {
        while (!isFenceDone(group, fenceGeneration)) {
            if (mainThread) {
                if (!runMainThreadGroup()) spinPause();
                continue;
            }
            if (auto* job = static_cast<JobNode*>(readyJobs_->pop())) {
                JobGroup* owner = job->group;
                if (runJob(job, owner->state.read().count + 1, 1) > 0 && owner == group) return;
            } else {
                spinPause();
            }
        }
        return;
    }
    LockFreeStack::Snapshot state = group->state.read();
    if (state.count == fenceGeneration - 2) {
        if (startGroup(group, static_cast<JobNode*>(state.top), state.count, 1) > 0) return;
    }
    while (group->state.read().count == fenceGeneration - 1) {
        if (mainThread && runMainThreadGroups) runMainThreadGroup();
        if (auto* job = static_cast<JobNode*>(readyJobs_->pop())) {
            JobGroup* owner = job->group;
            if (runJob(job, owner->state.read().count + 1, 1) > 0 && owner == group) return;
            continue;
        }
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
    if (auto* job = static_cast<JobNode*>(readyJobs_->pop())) {
        runJob(job, job->group->state.read().count + 1, 1);
        return true;
    }
    return startQueuedGroup();
}

bool JobScheduler::spinForWork() const {
    const int64_t deadline = platform::performanceCounter() + spinTicks_;
    for (uint32_t i = 1;; ++i) {
        if (!readyJobs_->isEmpty() || !groupQueue_->isEmpty()) return true;
        if (stopMode_.load(std::memory_order_relaxed) != 0) return false;
        spinPause();
        if ((i & 31) == 0 && platform::performanceCounter() >= deadline) return false;
    }
}

bool JobScheduler::spinWhileOpen(JobGroup* group, uint32_t fenceGeneration) const {
    const int64_t deadline = platform::performanceCounter() + spinTicks_;
    for (uint32_t i = 1;; ++i) {
        if (group->state.read().count != fenceGeneration - 1 || !readyJobs_->isEmpty()) return true;
        spinPause();
        if ((i & 31) == 0 && platform::performanceCounter() >= deadline) return false;
    }
}

uint32_t JobScheduler::jobWorkerMain(void* scheduler) {
    static_cast<JobScheduler*>(scheduler)->workerLoop();
    return 0;
}

void JobScheduler::workerLoop() {
    tWorkerOf = this;
    active_.fetch_add(1, std::memory_order_acq_rel);
    while (stopMode_.load(std::memory_order_acquire) != 1) {
        if (auto* job = static_cast<JobNode*>(readyJobs_->pop())) {
            runJob(job, job->group->state.read().count + 1, 1);
            continue;
        }
        if (startQueuedGroup()) continue;
        if (stopMode_.load(std::memory_order_acquire) == 2) break;
        // New work usually follows within microseconds (the next batch, the
        // next frame phase): look for it a little before going to sleep.
        if (spinForWork()) continue;
        if (pending_.load(std::memory_order_acquire) < active_.load(std::memory_order_acquire)) {
            active_.fetch_sub(1, std::memory_order_acq_rel);
            workerSemaphore_.wait();
            active_.fetch_add(1, std::memory_order_acq_rel);
        } else {
            sleepFor(0.0);
        }
    }
    active_.fetch_sub(1, std::memory_order_acq_rel);
    tWorkerOf = nullptr;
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
    JobGroup* group = allocateJobGroup(count, effective.group, effective.generation);
    uint32_t i = 0;
    for (auto* job = static_cast<JobNode*>(group->state.read().top); job; job = static_cast<JobNode*>(getNext(job))) {
        job->function = reinterpret_cast<JobNodeFunction>(items[i].function);
        job->data = items[i].data;
        job->index = 0;
        ++i;
    }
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

// --- Public scheduling ---

namespace {

JobFence baseDependency(JobScheduler* scheduler, JobFence dependency, int32_t flags) {
    if (dependency.group) return dependency;
    return (flags & kJobNoDefaultDependency) ? JobFence() : scheduler->defaultFence();
}

void runForEachInline(JobForEachFunction function, void* data, uint32_t count, JobCompletionFunction completion) {
    for (uint32_t i = 0; i < count; ++i) function(data, i);
    if (completion && count > 0) completion(data);
}

}  // namespace

void scheduleJob(JobFence& fence, JobFunction function, void* data, int32_t flags) {
    scheduleJobWithDependency(fence, function, data, JobFence(), flags);
}

void scheduleJobWithDependency(JobFence& fence, JobFunction function, void* data, JobFence dependency,
                               int32_t flags) {
    if (fence.group) waitForJobAndClear(fence);
    JobScheduler* scheduler = getJobScheduler();
    if (!scheduler) {
        reportNoScheduler();
        function(data);
        return;
    }
    JobGroup* group = scheduler->createSingleJobGroup(function, data, baseDependency(scheduler, dependency, flags),
                                                      nullptr);
    fence = scheduler->submitGroup(group, flags & ~kJobNoDefaultDependency);
}

void scheduleJobList(JobFence& fence, const JobListItem* items, uint32_t count, int32_t flags) {
    scheduleJobListWithDependency(fence, items, count, JobFence(), flags);
}

void scheduleJobListWithDependency(JobFence& fence, const JobListItem* items, uint32_t count, JobFence dependency,
                                   int32_t flags) {
    if (count == 0) return;
    if (fence.group) waitForJobAndClear(fence);
    JobScheduler* scheduler = getJobScheduler();
    if (!scheduler) {
        reportNoScheduler();
        for (uint32_t i = 0; i < count; ++i) items[i].function(items[i].data);
        return;
    }
    fence = scheduler->submitJobList(items, count, baseDependency(scheduler, dependency, flags),
                                     flags & ~kJobNoDefaultDependency);
}

void scheduleJobForEach(JobFence& fence, JobForEachFunction function, void* data, uint32_t count,
                        JobCompletionFunction completion, int32_t flags) {
    scheduleJobForEachWithDependency(fence, function, data, count, JobFence(), completion, flags);
}

void scheduleJobForEachWithDependency(JobFence& fence, JobForEachFunction function, void* data, uint32_t count,
                                      JobFence dependency, JobCompletionFunction completion, int32_t flags) {
    if (fence.group) waitForJobAndClear(fence);
    JobScheduler* scheduler = getJobScheduler();
    if (!scheduler) {
        reportNoScheduler();
        runForEachInline(function, data, count, completion);
        return;
    }
    JobGroup* group = scheduler->createForEachGroup(function, data, count, completion,
                                                    baseDependency(scheduler, dependency, flags));
    fence = scheduler->submitGroup(group, flags & ~kJobNoDefaultDependency);
}

void scheduleJobOnMainThread(JobFence& fence, JobFunction function, void* data, JobGroup* dependencyGroup,
                             uint32_t dependencyGeneration) {
    JobScheduler* scheduler = getJobScheduler();
    if (!scheduler) {
        reportNoScheduler();
        function(data);
        fence = JobFence();
        return;
    }
    JobFence dependency = dependencyGroup ? JobFence(dependencyGroup, dependencyGeneration) : scheduler->defaultFence();
    fence = scheduler->submitGroup(scheduler->createSingleJobGroup(function, data, dependency, nullptr),
                                   kJobModeMainThread);
}

void waitForJobAndClear(JobFence& fence) {
    waitForJob(fence);
    fence.group = nullptr;
}

void JobFence::wait() const { waitForJob(*this); }

void waitForJob(const JobFence& fence) {
    if (!fence.group) return;
    if (JobScheduler* scheduler = getJobScheduler()) scheduler->waitForFence(fence);
}

bool isJobComplete(const JobFence& fence) {
    JobScheduler* scheduler = getJobScheduler();
    return !fence.group || !scheduler || scheduler->isFenceDone(fence.group, fence.generation);
}

bool helpWithOneJob() {
    JobScheduler* scheduler = getJobScheduler();
    return scheduler && scheduler->helpWithOneJob();
}

void runMainThreadJobsStep() {
    if (JobScheduler* scheduler = getJobScheduler()) scheduler->runMainThreadGroup();
}

// --- Batches ---

JobBatch::JobBatch(int32_t flags, int32_t threshold) : scheduler_(getJobScheduler()), threshold_(threshold) {
    if (threshold_ == -2) {
        uint32_t workers = getWorkerThreadCount();
        threshold_ = workers < 1 ? 1 : static_cast<int32_t>(workers);
    }
    if (scheduler_ && !(flags & kJobNoDefaultDependency)) defaultDependency_ = scheduler_->defaultFence();
}

JobBatch::~JobBatch() { kick(); }

void JobBatch::addJob(JobFence& fence, JobFunction function, void* data, JobFence dependency) {
    if (fence.group) waitForJobAndClear(fence);
    if (!scheduler_) {
        reportNoScheduler();
        function(data);
        return;
    }
    JobFence effective = dependency.group ? dependency : defaultDependency_;
    JobGroup* group = scheduler_->createSingleJobGroup(function, data, effective, last_);
    addGroup(fence, group, 1);
}

void JobBatch::addGroup(JobFence& fence, JobGroup* group, uint32_t jobCount) {
    if (!group) return;
    if (!scheduler_) {
        reportError("A job group was added to a batch while no job scheduler exists; it does not run", 0, __FILE__,
                    __LINE__, kReportError, 0);
        return;
    }
    group->mode.store(kJobModeQueued, std::memory_order_relaxed);
    group->remaining.fetch_or(kQueueReference, std::memory_order_relaxed);
    if (last_ && last_ != group) setNext(last_->node, group->node);
    if (!first_) first_ = group;
    last_ = group;
    fence = scheduler_->makeFence(group);
    pendingSinceKick_ += static_cast<int32_t>(jobCount);
    if (threshold_ > 0 && pendingSinceKick_ >= threshold_) kick();
}

void JobBatch::kick() {
    if (!first_) return;
    scheduler_->kickBatch(first_, last_);
    first_ = last_ = nullptr;
    pendingSinceKick_ = 0;
}

// --- Combined fences ---

namespace {

struct CombinedFenceList {
    uint32_t capacity;
    uint32_t count;
    uint32_t submitted;
    JobFence fences[1];
};

CombinedFenceList* combinedList(JobFence& holder) { return reinterpret_cast<CombinedFenceList*>(holder.group); }

void waitAllFencesAndFree(void* data) {
    auto* list = static_cast<CombinedFenceList*>(data);
    for (uint32_t i = 0; i < list->count; ++i) waitForJob(list->fences[i]);
    memFree(list, kMemFrame);
}

}  // namespace

void beginCombinedFence(JobFence& holder, uint32_t capacity) {
    if (holder.group) waitForJobAndClear(holder);
    if (capacity == 0) return;
    size_t bytes = sizeof(CombinedFenceList) + sizeof(JobFence) * (capacity - 1);
    auto* list = static_cast<CombinedFenceList*>(memAllocate(bytes, 16, kMemFrame, 0, ENGINE_MEM_SITE));
    list->capacity = capacity;
    list->count = 0;
    list->submitted = 0;
    holder.group = reinterpret_cast<JobGroup*>(list);
    holder.generation = 0;
}

void addJobForEachToCombinedFence(JobFence& holder, JobForEachFunction function, void* data, uint32_t count,
                                  JobFence dependency, JobCompletionFunction completion, int32_t flags) {
    JobFence fence;
    scheduleJobForEachWithDependency(fence, function, data, count, dependency, completion, flags);
    CombinedFenceList* list = combinedList(holder);
    if (!list) {
        reportError("A job group was added to a combined fence that was not begun; it is waited for at once", 0,
                    __FILE__, __LINE__, kReportError, 0);
        waitForJob(fence);
        return;
    }
    if (list->count >= list->capacity) {
        reportError("A combined fence is full; the job group added past its capacity is waited for at once", 0,
                    __FILE__, __LINE__, kReportError, 0);
        waitForJob(fence);
        return;
    }
    list->fences[list->count++] = fence;
}

void endCombinedFence(JobFence& holder, int32_t flags) {
    CombinedFenceList* list = combinedList(holder);
    if (!list) return;
    holder = JobFence();
    list->submitted = 1;
    JobFence first = list->count > 0 ? list->fences[0] : JobFence();
    scheduleJobWithDependency(holder, &waitAllFencesAndFree, list, first, flags);
}

}  // namespace engine
