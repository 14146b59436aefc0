#include "core/threads/JobScheduler.h"

#include <new>

#include "core/memory/Memory.h"
#include "core/threads/internal/JobRecordPool.h"
#include "core/threads/internal/JobRecords.h"
#include "core/threads/internal/JobSchedulerCommon.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"

// Groups and their jobs: making, submitting and starting them, waiting on a
// dependency, running a job and completing its group (see JobScheduler.cpp
// for how the shared structures are fronted by per-thread ones).

namespace engine {
namespace {

// The slot of the worker that runs on this thread, and its scheduler's serial.
thread_local uint64_t tWorkerSerial = 0;
thread_local JobThreadSlot* tWorkerSlot = nullptr;

}  // namespace

void setWorkerThreadSlot(uint64_t serial, JobThreadSlot* slot) {
    tWorkerSerial = serial;
    tWorkerSlot = slot;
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
    // A queued group whose dependency is still open is resolved at once, as
    // an immediate one is: it waits in the dependency's state and whoever
    // completes the dependency starts it, so no thread has to take its entry
    // only to find that it must wait. The fence is unchanged (open until the
    // group completes), and neither is the order.
    if (mode == kJobModeImmediate || (hasRealDependency(group) && !isFenceDone(group->dependencyGroup,
                                                                                 group->dependencyGeneration))) {
        group->state.store(nullptr, state.count + 1);
        auto* first = static_cast<JobNode*>(state.top);
        if (hasRealDependency(group)) {
            // Parked on the dependency: nothing for another thread to take yet.
            if (!resolveDependency(group, first, group->lastJob, self)) return fence;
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
    // The jobs become visible to others only now: workers that went to sleep
    // since the submission are woken for them, as for new work.
    const uint32_t jobs = group->remaining.load(std::memory_order_relaxed) & kJobCountMask;
    if (hasRealDependency(group)) {
        // Releasing the reference may recycle the group; resolve first.
        const bool ready = resolveDependency(group, head, last, self);
        if (decrement & kQueueReference) releaseQueueReference(group);
        if (ready) wakeWorkers(minimum(workerCount_, jobs));
        return 0;
    }
    if (head != last) {
        pushReady(self, nodeAfter(head), last);
        wakeWorkers(minimum(workerCount_, jobs - 1));
        runJob(head, generation + 2, decrement, self, next);
        return -1;
    }
    // A for-each job may leave parts of its range to other threads.
    return runJob(head, generation + 2, decrement, self, next) > 0 ? 1 : -1;
}

bool JobScheduler::resolveDependency(JobGroup* group, JobNode* first, JobNode* last, JobThreadSlot* self) {
    JobGroup* dependency = group->dependencyGroup;
    uint32_t generation = group->dependencyGeneration;
    for (;;) {
        if (!dependency || dependency->isDefault.load(std::memory_order_relaxed)) {
            pushReady(self, first, last);
            return true;
        }
        LockFreeStack::Snapshot state = dependency->state.read();
        if (state.count == generation - 2) {
            if (dependency->mode.load(std::memory_order_relaxed) == kJobModeMainThread) {
                // Main-thread jobs are never taken over: wait beside the job in
                // the state word; the main thread keeps the generation until it completes.
                if (dependency->state.pushChainIfCount(first, last, state.count)) return false;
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
            if (dependency->state.pushChainIfCount(first, last, state.count + 1)) return false;
            pushReady(self, first, last);
            return true;
        }
        if (state.count == generation - 1) {
            if (dependency->state.pushChainIfCount(first, last, state.count)) return false;
        }
        pushReady(self, first, last);
        return true;
    }
}

namespace {

// A claimed share's piece: a for-each job without indices of its own (no
// piece of a range ever ends at 0); whoever runs it claims a share first.
constexpr uint32_t kShareTokenEnd = 0;
// Shares are claimed in one word: ranges split among more threads take plain pieces.
constexpr uint32_t kMostClaimedShares = 64;

uint64_t shareBit(uint32_t share) { return uint64_t(1) << share; }

// The lowest share not yet claimed among `shares`; the caller holds a token, so there is one.
uint32_t lowestUnclaimed(uint64_t claims, uint32_t shares) {
    const uint64_t open = ~claims & (shares >= 64 ? ~uint64_t(0) : shareBit(shares) - 1);
    return static_cast<uint32_t>(__builtin_ctzll(open));
}

// The share a thread prefers among `shares` equal shares of a range split
// for `threads` threads: the one that holds the middle of the thread's own
// part of the index space, so that a thread runs about the same part of
// ranges split into different numbers of shares (one phase's 16 chunks in
// 8 shares, the next one's 9 chunks in 9 shares) and finds the data that it
// wrote in the phase before in its own cache.
uint32_t preferredShare(uint32_t slot, uint32_t shares, uint32_t threads) {
    if (shares >= threads || slot >= threads) return slot;
    return static_cast<uint32_t>((uint64_t(2 * slot + 1) * shares) / (uint64_t(2) * threads));
}

}  // namespace

uint32_t JobScheduler::splitRange(JobNode* job, uint32_t& begin, uint32_t end, JobThreadSlot* self) {
    JobGroup* const group = job->group;
    const uint32_t grain = group->grain;
    uint32_t pieces = 0;
    auto makePiece = [&](uint32_t from, uint32_t to) {
        JobNode* upper = takeJobNode();
        upper->function = job->function;
        upper->data = job->data;
        upper->index = from | kForEachIndex;
        upper->end = to;
        upper->group = group;
        setNext(upper, nullptr);
        ++pieces;
        return upper;
    };
    auto pushPiece = [&](uint32_t from, uint32_t to) {
        JobNode* upper = makePiece(from, to);
        if (!self || !self->deque.push(jobEntry(upper))) readyJobs_->pushChain(upper, upper);
    };
    // A thread's share of the range: the one at its slot's place in the
    // range (preferredShare), while nobody has taken it, so that a thread runs
    // the same part of the indices range after range (and finds their data in
    // its own cache), or else the lowest left.
    // A thread without a slot (a submitter the scheduler does not know as
    // its main thread) prefers the share after the workers' ones, so that it
    // does not take a worker's share and push that worker onto another's.
    const uint32_t slot = self ? static_cast<uint32_t>(self - slots_) : workerCount_;
    if (end == kShareTokenEnd && !isGroupsOwnJob(job, group)) {
        const uint32_t count = group->ownJob.end;
        const uint32_t share = group->shareSize;
        const uint32_t shares = count / share + (count % share != 0 ? 1u : 0u);
        const uint32_t preferred = preferredShare(slot, shares, workerCount_ + 1);
        uint64_t claims = group->shareClaims.load(std::memory_order_relaxed);
        uint32_t pick;
        do {
            const bool open = preferred < shares && (claims & shareBit(preferred)) == 0;
            pick = open ? preferred : lowestUnclaimed(claims, shares);
        } while (!group->shareClaims.compare_exchange_weak(claims, claims | shareBit(pick), std::memory_order_relaxed,
                                                           std::memory_order_relaxed));
        begin = pick * share;
        end = count - begin < share ? count : begin + share;
    } else if (isGroupsOwnJob(job, group)) {
        // The whole range, run for the first time: one equal share for every
        // thread at once. Each share but this thread's is a token on the
        // shared ready stack, pushed as one chain, where every thread looks
        // before it steals and takes one entry at a time (in this thread's
        // deque the first thief would take half of them with its steal, for
        // the others to steal from it in turn); the thread that runs a token
        // claims a share with it.
        const uint32_t threads = workerCount_ + 1;
        uint32_t share = (end - begin) / threads + ((end - begin) % threads != 0 ? 1u : 0u);
        if (share < grain) share = grain;
        const uint32_t shares = (end - begin) / share + ((end - begin) % share != 0 ? 1u : 0u);
        JobNode* first = nullptr;
        JobNode* last = nullptr;
        auto chain = [&](JobNode* piece) {
            if (last) {
                setNext(last, piece);
            } else {
                first = piece;
            }
            last = piece;
        };
        if (shares > 1) lastRangeSplit_.store(platform::performanceCounter(), std::memory_order_relaxed);
        if (shares > 1 && shares <= kMostClaimedShares && begin == 0) {
            const uint32_t preferred = preferredShare(slot, shares, threads);
            const uint32_t mine = preferred < shares ? preferred : 0;
            // Published with the chain below.
            group->shareSize = share;
            group->shareClaims.store(shareBit(mine), std::memory_order_relaxed);
            for (uint32_t k = 1; k < shares; ++k) chain(makePiece(0, kShareTokenEnd));
            begin = mine * share;
            end = end - begin < share ? end : begin + share;
        } else {
            for (uint32_t k = shares; k-- > 1;) {
                const uint32_t from = begin + k * share;
                chain(makePiece(from, end));
                end = from;
            }
        }
        if (first) readyJobs_->pushChain(first, last);
    }
    while (end - begin > grain) {
        const uint32_t middle = begin + (end - begin) / 2;
        pushPiece(middle, end);
        end = middle;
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
        uint32_t begin = job->index & kJobCountMask;
        const uint32_t end = mainThreadGroup ? job->end : splitRange(job, begin, job->end, self);
        const uint32_t runs = end - begin;
        if (!mainThreadGroup) addPending(self, -static_cast<int32_t>(runs));
        if (self) self->ranRangePiece = true;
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

}  // namespace engine
