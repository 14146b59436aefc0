#pragma once
// The job scheduler: small units of work (jobs) on a fixed set of worker threads.
//
// A job is a function with one user-data pointer. Jobs are grouped into job
// groups; a JobFence {group, generation} names the generation a group reaches
// when it completes. A group may depend on another group's fence and then
// starts only after that group has completed. A thread that waits for a fence
// runs ready jobs meanwhile; only the main thread ever sleeps in a wait.
//
// Generations: each use of a group advances its generation by 2: G while
// submitted, G + 1 once started, G + 2 at completion (main-thread groups stay
// at G until they complete). A fence {group, F} is complete when the group is
// null or its generation is neither F - 2 nor F - 1, so a recycled group counts
// as complete for every old fence. Fences never own anything; copying one is free.
//
// Threads: every public function may be called from any thread, including from
// inside a job (a job may schedule and wait). Main-thread jobs (mode 4) run
// only on the main thread recorded with recordMainThread: in
// runMainThreadJobsStep, while the main thread waits for such a job, and at
// shutdown. createJobScheduler / destroyJobScheduler run on the main thread
// while no other thread uses the scheduler. Job records are allocated under
// label 10 and recycled through per-thread caches and shared free lists; they
// return to the allocator when the last scheduler shuts down (those a thread
// still holds then, when that thread ends).
// Failure: nothing here fails. Without a scheduler a scheduled job is reported
// once and run at once on the calling thread.

#include <atomic>
#include <cstdint>

#include "core/threads/LockFreeQueue.h"
#include "core/sync/LockFreeStack.h"
#include "core/threads/Thread.h"

namespace platform {
class Semaphore;
}

namespace engine {

class JobScheduler;
struct JobGroup;
struct JobNode;
struct JobThreadSlot;

using JobFunction = void (*)(void* data);
using JobForEachFunction = void (*)(void* data, uint32_t index);
using JobCompletionFunction = void (*)(void* data);

struct JobFence {
    JobFence() = default;
    JobFence(JobGroup* g, uint32_t gen) : group(g), generation(gen) {}
    // Waits (helping) until the work behind the fence has finished, on the
    // global scheduler; nothing for an empty fence. The fence is kept (see waitForJobAndClear).
    void wait() const;
    JobGroup* group = nullptr;  // null = empty (complete) fence
    uint32_t generation = 0;
};

// Scheduling flags: the submit mode, plus bit 1 for "no default dependency".
constexpr int32_t kJobModeQueued = 0;
constexpr int32_t kJobModeImmediate = 1;
constexpr int32_t kJobModeMainThread = 4;
constexpr int32_t kJobNoDefaultDependency = 2;

struct JobListItem {
    JobFunction function;
    void* data;
};

// --- Scheduling on the global scheduler (the fence argument is in and out) ---

// When the fence still holds a group, waits for it (helping) and clears it first.
void scheduleJob(JobFence& fence, JobFunction function, void* data, int32_t flags = 0);
void scheduleJobWithDependency(JobFence& fence, JobFunction function, void* data, JobFence dependency,
                               int32_t flags = 0);
// One group of `count` jobs; a count of 0 does nothing and leaves the fence as it was.
void scheduleJobList(JobFence& fence, const JobListItem* items, uint32_t count, int32_t flags = 0);
void scheduleJobListWithDependency(JobFence& fence, const JobListItem* items, uint32_t count, JobFence dependency,
                                   int32_t flags = 0);
// function(data, i) for i = 0..count-1, then completion(data) once, on the thread
// that finished the last iteration, before the fence completes. A count of 0
// submits nothing (the completion does not run).
void scheduleJobForEach(JobFence& fence, JobForEachFunction function, void* data, uint32_t count,
                        JobCompletionFunction completion = nullptr, int32_t flags = 0);
void scheduleJobForEachWithDependency(JobFence& fence, JobForEachFunction function, void* data, uint32_t count,
                                      JobFence dependency, JobCompletionFunction completion = nullptr,
                                      int32_t flags = 0);
// A one-job group run by the main thread at its next job step.
void scheduleJobOnMainThread(JobFence& fence, JobFunction function, void* data, JobGroup* dependencyGroup = nullptr,
                             uint32_t dependencyGeneration = 0);

// Waits (helping) until the fence is complete; the first form then clears it.
void waitForJobAndClear(JobFence& fence);
void waitForJob(const JobFence& fence);
bool isJobComplete(const JobFence& fence);

// Runs one ready job or starts one queued group on the calling thread; false when there was none.
bool helpWithOneJob();
// The frame loop's job step (main thread): runs at most one main-thread group.
void runMainThreadJobsStep();

// --- Combined fences: one fence for several for-each groups ---
// While being filled, the holder's group field holds the fence list; use the
// holder only with these three calls until endCombinedFence has returned.
void beginCombinedFence(JobFence& holder, uint32_t capacity);
// Past the capacity the group is reported and waited for at once.
void addJobForEachToCombinedFence(JobFence& holder, JobForEachFunction function, void* data, uint32_t count,
                                  JobFence dependency, JobCompletionFunction completion = nullptr,
                                  int32_t flags = 0);
// The holder becomes an ordinary fence that completes after every added group.
void endCombinedFence(JobFence& holder, int32_t flags = 0);

// --- Lifecycle of the global scheduler ---

// threadCount -1 = processors minus one; the result is clamped to 1..128.
void createJobScheduler(void* tag, const char* name, int32_t threadCount);
void startJobScheduler();
void destroyJobScheduler();
bool jobSchedulerExists();
JobScheduler* getJobScheduler();
// Workers of the global scheduler, 0 when there is none.
uint32_t getWorkerThreadCount();
// The worker count createJobScheduler makes of a request.
uint32_t clampWorkerCount(int32_t threadCount, uint32_t processors);

// --- Batches: groups collected and queued together ---

class JobBatch {
public:
    // threshold -2 = the worker count (at least 1), -1 = only explicit kicks.
    // Unless flags has bit 1, jobs without a dependency depend on the scheduler's default fence.
    JobBatch(int32_t flags, int32_t threshold);
    // Kicks what is still collected, so no fence handed out stays open forever.
    ~JobBatch();
    JobBatch(const JobBatch&) = delete;
    JobBatch& operator=(const JobBatch&) = delete;

    void addJob(JobFence& fence, JobFunction function, void* data, JobFence dependency = JobFence());
    // Adds a group made by JobScheduler::createForEachGroup (or similar) that was not submitted.
    void addGroup(JobFence& fence, JobGroup* group, uint32_t jobCount);
    void kick();

private:
    JobScheduler* scheduler_;
    JobGroup* first_ = nullptr;
    JobGroup* last_ = nullptr;
    JobFence defaultDependency_;
    int32_t threshold_;
    int32_t pendingSinceKick_ = 0;
};

// --- The scheduler instance ---

class JobScheduler {
public:
    // flags bit 1 is recorded only. affinityBase < 0 = no affinity.
    JobScheduler(int32_t workerCount, uint32_t scratchSize, int32_t affinityBase, int32_t flags, void* tag,
                 const char* name);
    ~JobScheduler();
    JobScheduler(const JobScheduler&) = delete;
    JobScheduler& operator=(const JobScheduler&) = delete;

    // Stops and joins the workers, runs the main-thread groups left, frees the records.
    void destroy();
    void setWorkerPriority(ThreadPriority priority);
    uint32_t workerCount() const { return workerCount_; }
    void* tag() const { return tag_; }
    JobFence defaultFence() const { return JobFence(defaultGroup_, defaultGeneration_); }

    // Submission on this instance (the background pool uses these directly).
    JobFence submitJob(JobFunction function, void* data, JobFence dependency = JobFence(), int32_t mode = 0);
    JobFence submitForEach(JobForEachFunction function, void* data, uint32_t count, JobCompletionFunction completion,
                           JobFence dependency = JobFence(), int32_t mode = 0);
    JobFence submitJobList(const JobListItem* items, uint32_t count, JobFence dependency, int32_t mode);

    // Waiting and helping on this instance.
    void waitForFence(const JobFence& fence) { waitForGroup(fence.group, fence.generation, false); }
    bool isFenceDone(JobGroup* group, uint32_t fenceGeneration) const;
    bool helpWithOneJob();
    bool runMainThreadGroup();

    // Group building blocks (batches and callers that prepare groups).
    JobGroup* allocateJobGroup(uint32_t jobCount, JobGroup* dependencyGroup, uint32_t dependencyGeneration);
    JobGroup* createSingleJobGroup(JobFunction function, void* data, JobFence dependency, JobGroup* previous);
    JobGroup* createForEachGroup(JobForEachFunction function, void* data, uint32_t count,
                                 JobCompletionFunction completion, JobFence dependency);
    JobFence makeFence(JobGroup* group) const;
    JobFence submitGroup(JobGroup* group, int32_t mode);
    void kickBatch(JobGroup* first, JobGroup* last);
    void waitForGroup(JobGroup* group, uint32_t fenceGeneration, bool runMainThreadGroups);

    // Jobs submitted and not yet started (the sum of every thread's share; for tests and tools).
    int32_t pendingJobs() const { return sumPending(); }
    // Workers in their sleeping wait (for tests and tools).
    int32_t sleepingWorkers() const { return sleeping_.load(std::memory_order_relaxed); }

private:
    // Sleeping workers. The count (low half of the word) is the specified
    // count: negative = sleepers. The high half holds the wake-ups owed: bits
    // 32..47 those not sent yet, bits 48..63 those sent and not yet arrived.
    // signal makes a system call only when none is on its way; the first
    // worker it reaches sends all the wake-ups owed by then with one call
    // while work is left, so a range split for every worker gets them all
    // going after two wake-ups, however many there are, and the submitter
    // pays for one. A woken worker that finds no work gives the unsent ones
    // back to the count.
    struct WorkerSemaphore {
        // Alone on its line: sleepers and every submission touch it.
        alignas(64) std::atomic<uint64_t> word{0};
        int32_t maximum = 0;
        platform::Semaphore* semaphore = nullptr;
        void signal(int32_t n);
        // The word's half of a signal: true when the caller is to wake one
        // sleeper (semaphore->signal(1)), which it may do after it has
        // published work it announced before.
        bool raise(int32_t n);
        void wait(const JobScheduler& scheduler);
        void passWake(const JobScheduler& scheduler);
    };

    static uint32_t jobWorkerMain(void* scheduler);
    // The first worker's entry: it starts the other workers, then works. The
    // creating thread thus pays for one thread start, whatever the core count.
    static uint32_t launchingWorkerMain(void* scheduler);
    void startWorker(uint32_t index, ThreadFunction entry);
    void startRemainingWorkers();
    void workerLoop();
    JobThreadSlot* currentSlot() const;
    void addPending(JobThreadSlot* self, int32_t n);
    int32_t sumPending() const;
    // Work another thread can take. `countAnnounced`: for a thread about to
    // sleep, after its barrier, a deque entry announced and not yet published
    // counts too (see JobDeque::announce).
    bool hasVisibleWork(bool countAnnounced = false) const;
    uintptr_t takeEntry(JobThreadSlot* self, bool fromGroupQueue);
    uintptr_t stealEntry(JobThreadSlot* self);
    void keepEntries(JobThreadSlot* self, const uintptr_t* entries, uint32_t count);
    int32_t runEntry(uintptr_t entry, JobThreadSlot* self, JobNode** next);
    void runChained(JobNode* job, JobThreadSlot* self);
    bool helpOnce(JobThreadSlot* self);
    int32_t startGroup(JobGroup* group, JobNode* head, uint32_t generation, uint32_t decrement, JobThreadSlot* self,
                       JobNode** next);
    // Parks the jobs on their group's open dependency (false), or makes them
    // ready when it is complete (true: the caller wakes workers).
    bool resolveDependency(JobGroup* group, JobNode* first, JobNode* last, JobThreadSlot* self);
    // Splits off what others may take of a for-each job's indices from `begin`
    // to `end`; the caller runs from `begin` (which a share may move) to the result.
    uint32_t splitRange(JobNode* job, uint32_t& begin, uint32_t end, JobThreadSlot* self);
    int32_t runJob(JobNode* job, uint32_t fenceGeneration, uint32_t decrement, JobThreadSlot* self, JobNode** next);
    void waitForDependency(JobGroup* group, JobThreadSlot* self);
    bool registerWakeup(JobGroup* group, uint32_t fenceGeneration, platform::Semaphore* semaphore);
    void releaseQueueReference(JobGroup* group);
    void pushReady(JobThreadSlot* self, JobNode* first, JobNode* last);
    bool hasRealDependency(const JobGroup* group) const;
    void dropUnstartedGroup(JobGroup* group);
    void shutdown(int32_t stopMode);
    bool idleSpin(bool afterRangePiece);
    void pauseAfterLoneSteal() const;
    // A range was split for every thread within the range look's time.
    bool rangeRecentlySplit() const;
    void wakeWorkers(uint32_t n);
    bool spinWhileOpen(JobGroup* group, uint32_t fenceGeneration) const;

    // Read-mostly configuration; the hot shared words below each get their own
    // cache line so that a submission does not invalidate what idle workers poll.
    LockFreeStack* readyJobs_ = nullptr;
    LockFreeQueue* groupQueue_ = nullptr;
    LockFreeQueue* mainThreadQueue_ = nullptr;
    JobGroup* defaultGroup_ = nullptr;
    uint32_t defaultGeneration_ = 0;
    uint32_t workerCount_ = 0;
    Thread* workers_ = nullptr;
    int32_t affinityBase_ = -1;
    // Set once every worker has been started (or refused by the system);
    // shut-down waits for it before it joins them.
    std::atomic<bool> workersLaunched_{false};
    // workerCount_ + 1 slots: the workers', then the main thread's.
    JobThreadSlot* slots_ = nullptr;
    uint64_t serial_ = 0;
    void* tag_ = nullptr;
    int64_t spinTicks_ = 0;
    int64_t rangeSpinTicks_ = 0;
    int64_t loneStealTicks_ = 0;
    // How many idle workers look for work at once before they sleep.
    int32_t spinLimit_ = 1;
    std::atomic<uint32_t> nextWorkerSlot_{0};
    // Polled by every idle worker, written once at shutdown.
    alignas(64) std::atomic<int32_t> stopMode_{0};
    alignas(64) LockFreeStack readyHead_;
    // The pending share of threads without a slot.
    alignas(64) std::atomic<int32_t> sharedPending_{0};
    // Workers in workerSemaphore_.wait; touched only as they fall asleep and wake.
    alignas(64) std::atomic<int32_t> sleeping_{0};
    // Idle workers looking for work before they sleep; touched only by them.
    alignas(64) std::atomic<int32_t> spinning_{0};
    // When a range was last split for every thread (performance counter
    // ticks): written once per range, read by workers going idle.
    alignas(64) std::atomic<int64_t> lastRangeSplit_{0};
    WorkerSemaphore workerSemaphore_;
};

}  // namespace engine
