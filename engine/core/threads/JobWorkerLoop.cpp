#include "core/threads/JobScheduler.h"

#include "core/memory/AtomicLinearAllocator.h"
#include "core/threads/internal/JobRecordPool.h"
#include "core/threads/internal/JobRecords.h"
#include "core/threads/internal/JobSchedulerCommon.h"
#include "platform/Clock.h"
#include "platform/Semaphore.h"
#include "platform/Thread.h"

// Finding and running work: taking and stealing entries, the workers' loop
// and idle looks, and the waits of a thread on a group.

namespace engine {
namespace {

// The main thread's wake-up semaphore, made on its first sleeping wait.
thread_local platform::Semaphore* tWaitSemaphore = nullptr;

}  // namespace

void deleteWaitSemaphore() {
    deleteSemaphore(tWaitSemaphore);
    tWaitSemaphore = nullptr;
}

// --- Finding and running work ---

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
                self->stolen = count;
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

// Jobs released by the completion of the one before, one after the other on
// this thread: a chain of dependent groups. Their records were mostly written
// by the submitting thread, so each link's lines are asked for one link
// ahead: the job parked on the group, usually the next link, and its record.
// (The group's queue node is not: a group taken over while still queued has
// it written by the thread that takes the queue entry, at any time.)
void JobScheduler::runChained(JobNode* job, JobThreadSlot* self) {
    while (job) {
        JobNode* next = nullptr;
        JobGroup* group = job->group;
        const LockFreeStack::Snapshot state = group->state.read();
        if (state.top) prefetchParkedJob(static_cast<const JobNode*>(state.top));
        runJob(job, state.count + 1, 1, self, &next);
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
// A worker that has just run a piece of a split range (or any worker while
// ranges are being split) looks even beyond that share, and longer
// (kRangeSpinMicroseconds, yielding between looks after the short look's
// time): ranges usually come in runs (the next frame phase, the next loop of
// a caller), and a worker woken from sleep for each of them starts a wake-up
// latency late, a large share of a range of short jobs.
bool JobScheduler::idleSpin(bool afterRangePiece) {
    const int32_t limit = afterRangePiece ? static_cast<int32_t>(workerCount_) : spinLimit_;
    if (spinning_.fetch_add(1, std::memory_order_acq_rel) >= limit) {
        spinning_.fetch_sub(1, std::memory_order_acq_rel);
        return false;
    }
    const int64_t start = platform::performanceCounter();
    const int64_t deadline = start + (afterRangePiece ? rangeSpinTicks_ : spinTicks_);
    // Past the short look a range's worker gives its processor away between
    // two looks: on a machine with threads to spare it is back at once, on a
    // busy one the threads that hold work (this scheduler's or others') run.
    const int64_t yieldFrom = start + spinTicks_;
    uint32_t pauses = 1;
    bool found = false;
    bool yielding = false;
    for (;;) {
        if (yielding) {
            platform::yieldThread();
        } else {
            for (uint32_t i = 0; i < pauses; ++i) spinPause();
        }
        if (hasVisibleWork()) {
            found = true;
            break;
        }
        if (pauses < kMostIdlePauses) pauses *= 2;
        const int64_t now = platform::performanceCounter();
        if (now >= deadline) break;
        yielding = now >= yieldFrom;
    }
    spinning_.fetch_sub(1, std::memory_order_acq_rel);
    return found;
}

bool JobScheduler::rangeRecentlySplit() const {
    const int64_t split = lastRangeSplit_.load(std::memory_order_relaxed);
    return split != 0 && platform::performanceCounter() - split < rangeSpinTicks_;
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

// A submitted one-job group stolen alone (the victim's deque held one or two
// entries): its submitter queues such groups no faster than the thieves take
// them, and every thief that races for the next one pulls the submitter's
// deque lines, and the group's, away from it, so that each submission waits
// for them. The thief leaves the next few groups to the submitter (which runs
// those nobody took when it waits for them) and looks again after a short
// pause; a thief that finds several entries waiting takes half of them and
// does not pause, and neither does one whose job left work in its own deque
// or released a dependent, or whose group is a link of a chain (the chain goes
// on from there), or that started a group of several jobs or a range, which
// others share.
void JobScheduler::pauseAfterLoneSteal() const {
    const int64_t deadline = platform::performanceCounter() + loneStealTicks_;
    do {
        for (uint32_t i = 0; i < kLoneStealPauses; ++i) spinPause();
    } while (platform::performanceCounter() < deadline);
}

uint32_t JobScheduler::jobWorkerMain(void* scheduler) {
    static_cast<JobScheduler*>(scheduler)->workerLoop();
    return 0;
}

void JobScheduler::workerLoop() {
    JobThreadSlot* self = &slots_[nextWorkerSlot_.fetch_add(1, std::memory_order_relaxed)];
    setWorkerThreadSlot(serial_, self);
    uint32_t misses = 0;
    while (stopMode_.load(std::memory_order_acquire) != 1) {
        if (uintptr_t entry = takeEntry(self, true)) {
            misses = 0;
            const bool pauseAfter =
                self->stolen == 1 && isLoneJobGroup(entry) && !hasRealDependency(entryGroup(entry));
            self->stolen = 0;
            JobNode* next = nullptr;
            runEntry(entry, self, &next);
            runChained(next, self);
            if (pauseAfter && !next && self->deque.looksEmpty()) pauseAfterLoneSteal();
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
        // So does every worker while ranges are being split: one that ran no
        // piece of the last range (it was asleep, or the others took it all)
        // would otherwise go back to sleep at once and be late for the next.
        const bool afterRangePiece = self->ranRangePiece || rangeRecentlySplit();
        self->ranRangePiece = false;
        if (idleSpin(afterRangePiece)) continue;
        // Nothing to take: sleep, even while jobs are pending elsewhere (parked
        // behind an open dependency, or held by a thread that has taken their
        // group): whoever makes them takeable wakes sleepers, so a worker that
        // yielded instead would only take processor time from the threads
        // that hold the work.
        // A sleeping worker holds no per-frame chunk: its block can then be
        // reused by the threads at work instead of another being reserved.
        AtomicLinearAllocator::releaseCallingThreadChunk();
        sleeping_.fetch_add(1, std::memory_order_relaxed);
        workerSemaphore_.wait(*this);
        sleeping_.fetch_sub(1, std::memory_order_relaxed);
    }
    flushRecordCache();
    setWorkerThreadSlot(0, nullptr);
}

}  // namespace engine
