/*
 * Turns each request into a job group, submits it to the scheduler and writes the resulting fence
 * back to the caller. The short forms forward to the ones with a dependency, which pick the
 * dependency, build the group and submit it. A batch instead links its groups into a chain and
 * hands the whole chain over at a kick, using the scheduler it looked up when constructed. A
 * combined fence collects fences in a heap list hidden in the holder, and the job scheduled at its
 * end waits for them and frees the list.
 */
#include "core/threads/JobScheduler.h"

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/threads/internal/JobRecords.h"

// Scheduling through the process-wide scheduler: the free functions, batches
// and combined fences. Without a scheduler a job runs at once on the calling
// thread, with one report.

namespace engine {

namespace {

void reportNoScheduler() {
    reportOnce("A job was scheduled while no job scheduler exists; it runs at once on the calling thread",
               kReportError, 0);
}

}  // namespace

// --- Public scheduling ---

namespace {

// An explicit dependency wins whatever the flags say; bit 1 only decides whether a job without one
// waits for the default fence or for nothing.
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
    // The fence is about to be overwritten, so the group it holds is finished first. This also
    // leaves it empty, hence complete, when the job runs inline below.
    if (fence.group) waitForJobAndClear(fence);
    JobScheduler* scheduler = getJobScheduler();
    if (!scheduler) {
        reportNoScheduler();
        function(data);
        return;
    }
    JobGroup* group = scheduler->createSingleJobGroup(function, data, baseDependency(scheduler, dependency, flags),
                                                      nullptr);
    // Bit 1 has done its work in baseDependency and is stripped so that only the submit mode is
    // passed on: flags 3 become 1, flags 6 become 4.
    fence = scheduler->submitGroup(group, flags & ~kJobNoDefaultDependency);
}

void scheduleJobList(JobFence& fence, const JobListItem* items, uint32_t count, int32_t flags) {
    scheduleJobListWithDependency(fence, items, count, JobFence(), flags);
}

void scheduleJobListWithDependency(JobFence& fence, const JobListItem* items, uint32_t count, JobFence dependency,
                                   int32_t flags) {
    // Tested before the wait, so an empty list neither waits for the caller's fence nor clears it.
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
    // Comes before any look at the count, so a held fence is waited for and cleared even when
    // count is 0.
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
        // No wait has cleared the fence in this function, so it is emptied here; otherwise it
        // would still name the group it held before the call.
        fence = JobFence();
        return;
    }
    JobFence dependency = dependencyGroup ? JobFence(dependencyGroup, dependencyGeneration) : scheduler->defaultFence();
    fence = scheduler->submitGroup(scheduler->createSingleJobGroup(function, data, dependency, nullptr),
                                   kJobModeMainThread);
}

void waitForJobAndClear(JobFence& fence) {
    waitForJob(fence);
    // The generation can stay stale, because a null group alone makes a fence empty.
    fence.group = nullptr;
}

void JobFence::wait() const { waitForJob(*this); }

void waitForJob(const JobFence& fence) {
    if (!fence.group) return;
    if (JobScheduler* scheduler = getJobScheduler()) scheduler->waitForFence(fence);
}

bool isJobComplete(const JobFence& fence) {
    JobScheduler* scheduler = getJobScheduler();
    // The order matters: an empty fence or a missing scheduler counts as complete before the
    // scheduler pointer is used.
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
    // The default fence is taken once and reused for every job added. The scheduler pointer is
    // kept too, so collected groups must be kicked before that scheduler is destroyed.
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
    markUnpublishedQueueReference(group);
    // Groups are chained through their queue nodes. The second test keeps a group added twice in a
    // row from being linked to itself.
    if (last_ && last_ != group) setNext(last_->node, group->node);
    if (!first_) first_ = group;
    last_ = group;
    // The fence is handed out before the group is submitted, so it cannot complete until a kick
    // has passed the chain on.
    fence = scheduler_->makeFence(group);
    pendingSinceKick_ += static_cast<int32_t>(jobCount);
    // Counts jobs, not groups: with threshold 4, adding groups of 3 and then 2 jobs reaches 5 and
    // kicks both together. A threshold of 0 or below never kicks here.
    if (threshold_ > 0 && pendingSinceKick_ >= threshold_) kick();
}

void JobBatch::kick() {
    // Without a scheduler addGroup never sets first_, so this return also covers the null
    // scheduler_, including in the destructor.
    if (!first_) return;
    scheduler_->kickBatch(first_, last_);
    first_ = last_ = nullptr;
    pendingSinceKick_ = 0;
}

// --- Combined fences ---

namespace {

// Header of a variable-length block: fences is declared with one element but extends to capacity
// entries in the same allocation.
struct CombinedFenceList {
    uint32_t capacity;
    uint32_t count;
    uint32_t submitted;
    JobFence fences[1];
};

CombinedFenceList* combinedList(JobFence& holder) { return reinterpret_cast<CombinedFenceList*>(holder.group); }

// Body of the job that endCombinedFence schedules. It owns the list and frees it after the last
// wait, so nothing else may touch the list once that job is submitted.
void waitAllFencesAndFree(void* data) {
    auto* list = static_cast<CombinedFenceList*>(data);
    for (uint32_t i = 0; i < list->count; ++i) waitForJob(list->fences[i]);
    memFree(list, kMemFrame);
}

}  // namespace

void beginCombinedFence(JobFence& holder, uint32_t capacity) {
    if (holder.group) waitForJobAndClear(holder);
    // The holder stays empty, so later adds take the path for a fence that was not begun, and
    // ending it does nothing.
    if (capacity == 0) return;
    // The struct already contains one fence, so capacity 4 adds room for 3 more. Capacity 0 has to
    // be excluded above, or the subtraction would wrap.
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
    // The group is scheduled through a local fence, because the holder's group field is really a
    // list pointer and must not be waited on. The work is therefore submitted before the list is
    // checked.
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
    // The count is a plain integer, so only one thread at a time may add to a holder.
    list->fences[list->count++] = fence;
}

void endCombinedFence(JobFence& holder, int32_t flags) {
    CombinedFenceList* list = combinedList(holder);
    if (!list) return;
    // Must come before the scheduling call, which would otherwise take the list pointer for a
    // group and wait on it.
    holder = JobFence();
    list->submitted = 1;
    // Depending on the first fence keeps the waiting job from starting too early: with three
    // groups it starts after the first and then waits for the other two. With no groups, the flags
    // choose between the default fence and none.
    JobFence first = list->count > 0 ? list->fences[0] : JobFence();
    scheduleJobWithDependency(holder, &waitAllFencesAndFree, list, first, flags);
}

}  // namespace engine
