// The job scheduler beside oneTBB and a plain mutex-and-condition-variable pool,
// with the same number of threads doing the work (the workers plus the waiting
// thread for the engine and oneTBB, which both help; the pool's waiter only waits).
#include <benchmark/benchmark.h>

#include <oneapi/tbb/flow_graph.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/threads/JobChunks.h"
#include "core/threads/JobScheduler.h"
#include "core/sync/ThreadIdentity.h"

namespace {

using namespace engine;

// The lambda runs once, on the first call from whichever benchmark comes first, and later calls
// only return the stored count. That first caller is the thread recorded as the main thread. The
// scheduler is created outside every timed loop as long as this is called before the loop starts,
// which each engine benchmark does.
uint32_t engineWorkers() {
    static const uint32_t workers = [] {
        GlobalAllocator::instance();
        recordMainThread();
        // The requested count is -1, so the real number of workers is read back from the
        // scheduler, and the other two contenders are sized from that answer.
        createJobScheduler(nullptr, "Bench Worker", -1);
        return getWorkerThreadCount();
    }();
    return workers;
}

// The arena gets one slot more than the engine has workers, for the benchmark thread that enters
// it through execute. With 7 workers it has 8 slots. Asking for the size also starts the engine's
// scheduler if nothing has yet.
tbb::task_arena& tbbArena() {
    static tbb::task_arena arena(static_cast<int>(engineWorkers()) + 1);
    return arena;
}

// The plain pool: one queue under a mutex, workers sleep on a condition variable.
class MutexPool {
public:
    // Threads start in the constructor body, not in the initializer list, because run() reads
    // outstanding_ and stop_, which are declared after threads_. By the time the body runs, every
    // member has its initial value.
    explicit MutexPool(uint32_t workers) {
        for (uint32_t i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
    }
    // Jobs still queued are run before the threads end, since run() leaves only when the queue is
    // empty. The joins are required: destroying a joinable std::thread terminates the program.
    ~MutexPool() {
        {
            // The flag changes under the mutex so that a worker that has just found its wait
            // condition false cannot miss the notification before it falls asleep.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        ready_.notify_all();
        for (auto& thread : threads_) thread.join();
    }
    // May be called from inside a running job, as the dependency chain below does, because run()
    // does not hold the mutex while a job executes.
    void submit(std::function<void()> job) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.push_back(std::move(job));
            // Counted in the same locked section as the push, so no worker can finish the job and
            // decrement the count before it was raised.
            ++outstanding_;
        }
        // Notified after the lock is released, so the woken worker does not run straight into a
        // mutex still held here.
        ready_.notify_one();
    }
    // Waits on the count and not on an empty queue, because the last jobs may have left the queue
    // and still be running. With nothing submitted it returns at once.
    void waitIdle() {
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [this] { return outstanding_ == 0; });
    }

private:
    // The loop holds the mutex everywhere except around the job itself, so the queue, the count
    // and the stop flag are read and changed only under the lock.
    void run() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            ready_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            // Stopping alone is not enough to leave: a worker woken by the destructor keeps taking
            // jobs until none are queued.
            if (stop_ && queue_.empty()) return;
            std::function<void()> job = std::move(queue_.front());
            queue_.pop_front();
            // Released so that other workers can take jobs meanwhile, and so that a job calling
            // submit() does not deadlock on this non-recursive mutex.
            lock.unlock();
            job();
            lock.lock();
            // Only the job that brings the count to zero wakes the waiter, so a run of 100,000
            // jobs does not notify after each one.
            if (--outstanding_ == 0) idle_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable ready_, idle_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    // Jobs queued plus jobs running. Guarded by mutex_, like queue_ and stop_.
    size_t outstanding_ = 0;
    bool stop_ = false;
};

// Built on first use and kept until the program ends, so starting the threads is not part of any
// timed loop.
MutexPool& pool() {
    static MutexPool instance(engineWorkers());
    return instance;
}

// Burns processor time instead of sleeping, so the thread stays occupied like one doing real work.
// It lasts at least the given time, and longer if the thread is preempted.
void spinFor(std::chrono::nanoseconds duration) {
    auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
    }
}

constexpr int kEmptyJobs = 100000;
void emptyJob(void*) {}

// --- 100,000 empty jobs, each its own group ---

void BM_EmptyJobs_Engine(benchmark::State& state) {
    engineWorkers();
    // The fences are allocated once and reused: each one is waited for and cleared before the next
    // iteration schedules on it again.
    std::vector<JobFence> fences(kEmptyJobs);
    for (auto _ : state) {
        for (auto& fence : fences) scheduleJob(fence, &emptyJob, nullptr);
        for (auto& fence : fences) waitForJobAndClear(fence);
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

void BM_EmptyJobs_EngineBatch(benchmark::State& state) {
    engineWorkers();
    std::vector<JobFence> fences(kEmptyJobs);
    for (auto _ : state) {
        {
            // The inner scope ends the batch before the first wait, so no fence is waited for
            // while the batch is still open.
            JobBatch batch(0, 64);
            for (auto& fence : fences) batch.addJob(fence, &emptyJob, nullptr);
        }
        for (auto& fence : fences) waitForJobAndClear(fence);
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

void BM_EmptyJobs_EngineForEach(benchmark::State& state) {
    engineWorkers();
    for (auto _ : state) {
        JobFence fence;
        scheduleJobForEach(fence, [](void*, uint32_t) {}, nullptr, kEmptyJobs);
        waitForJobAndClear(fence);
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

// As the engine's: every job its own group, all submitted, then each waited for
// in turn; the groups are made once and reused, as the engine's fences are.
void BM_EmptyJobs_Tbb(benchmark::State& state) {
    // The whole loop runs inside the arena, so the calling thread holds its slot throughout and
    // can run tasks while it waits. Entering once also keeps the cost of execute out of the
    // iterations.
    tbbArena().execute([&] {
        std::unique_ptr<tbb::task_group[]> groups(new tbb::task_group[kEmptyJobs]);
        for (auto _ : state) {
            for (int i = 0; i < kEmptyJobs; ++i) groups[i].run([] {});
            for (int i = 0; i < kEmptyJobs; ++i) groups[i].wait();
        }
    });
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

// The 100,000 jobs in one group, waited for once.
void BM_EmptyJobs_EngineOneGroup(benchmark::State& state) {
    engineWorkers();
    // The list is filled once, outside the timed loop, and outlives every wait, so the pointer
    // handed to the scheduler stays valid while jobs run.
    std::vector<JobListItem> items(kEmptyJobs, JobListItem{&emptyJob, nullptr});
    for (auto _ : state) {
        JobFence fence;
        scheduleJobList(fence, items.data(), kEmptyJobs);
        waitForJobAndClear(fence);
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

void BM_EmptyJobs_TbbOneGroup(benchmark::State& state) {
    tbbArena().execute([&] {
        for (auto _ : state) {
            // The group is made and destroyed in every iteration, and a task_group must be waited
            // for before its destructor runs.
            tbb::task_group group;
            for (int i = 0; i < kEmptyJobs; ++i) group.run([] {});
            group.wait();
        }
    });
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

void BM_EmptyJobs_MutexPool(benchmark::State& state) {
    MutexPool& p = pool();
    for (auto _ : state) {
        for (int i = 0; i < kEmptyJobs; ++i) p.submit([] {});
        p.waitIdle();
    }
    state.SetItemsProcessed(state.iterations() * kEmptyJobs);
}

// --- parallel-for over 1,000,000 trivial iterations ---

constexpr int32_t kIterations = 1000000;
// The alignment also rounds the size up to 64 bytes, so neighbouring results lie on different
// cache lines and threads writing them do not slow each other down.
struct alignas(64) ChunkSum {
    uint64_t value;
};

// Slot i of sums belongs to chunk i. Both arrays have 16 slots, so the number of chunks must not
// exceed 16.
struct ParallelForData {
    JobChunk chunks[16];
    ChunkSum sums[16];
};

// Each index writes only its own slot, so concurrent calls need no lock. The sum is kept in a
// local and stored once: a chunk with start 4 and size 3 gives (4 + 5 + 6) * 3 = 45.
void sumChunk(void* raw, uint32_t index) {
    auto* data = static_cast<ParallelForData*>(raw);
    const JobChunk& chunk = data->chunks[index];
    uint64_t sum = 0;
    for (int32_t i = chunk.start; i < chunk.start + chunk.size; ++i) sum += static_cast<uint64_t>(i) * 3u;
    data->sums[index].value = sum;
}

void BM_ParallelFor_Engine(benchmark::State& state) {
    engineWorkers();
    ParallelForData data{};
    for (auto _ : state) {
        // The split is repeated in every iteration, so its cost is part of the figure. The
        // returned count becomes the number of calls, with indices 0 to n - 1.
        int32_t n = splitParallelForRange(data.chunks, kIterations, 1024);
        JobFence fence;
        scheduleJobForEach(fence, &sumChunk, &data, static_cast<uint32_t>(n));
        waitForJobAndClear(fence);
        benchmark::DoNotOptimize(data.sums[0].value);
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
}

void BM_ParallelFor_Tbb(benchmark::State& state) {
    tbbArena().execute([&] {
        for (auto _ : state) {
            std::atomic<uint64_t> total{0};
            tbb::parallel_for(tbb::blocked_range<int32_t>(0, kIterations), [&](const tbb::blocked_range<int32_t>& r) {
                uint64_t sum = 0;
                for (int32_t i = r.begin(); i < r.end(); ++i) sum += static_cast<uint64_t>(i) * 3u;
                // Relaxed order is enough, since additions commute and parallel_for returns only
                // after all pieces are done. The total is 3 * 499,999,500,000 = 1,499,998,500,000
                // however the range is split.
                total.fetch_add(sum, std::memory_order_relaxed);
            });
            benchmark::DoNotOptimize(total.load());
        }
    });
    state.SetItemsProcessed(state.iterations() * kIterations);
}

void BM_ParallelFor_MutexPool(benchmark::State& state) {
    MutexPool& p = pool();
    ParallelForData data{};
    for (auto _ : state) {
        int32_t n = splitRangeIntoChunks(data.chunks, kIterations, parallelForChunkCount(kIterations, 1024));
        // The index is captured by value because the loop goes on changing it while jobs run. The
        // data is captured by reference and stays alive because waitIdle comes before the function
        // can return.
        for (int32_t i = 0; i < n; ++i) p.submit([&data, i] { sumChunk(&data, static_cast<uint32_t>(i)); });
        p.waitIdle();
        benchmark::DoNotOptimize(data.sums[0].value);
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
}

// --- 16 chunks of 1 us each: latency of a small parallel-for ---

void BM_Latency16x1us_Engine(benchmark::State& state) {
    engineWorkers();
    for (auto _ : state) {
        JobFence fence;
        // Sixteen spins of 1 us take at least 16 us on one thread and at least 2 us on eight; what
        // is measured beyond that ideal is the cost of handing out and waiting.
        scheduleJobForEach(fence, [](void*, uint32_t) { spinFor(std::chrono::microseconds(1)); }, nullptr, 16);
        waitForJobAndClear(fence);
    }
}

void BM_Latency16x1us_Tbb(benchmark::State& state) {
    tbbArena().execute([&] {
        for (auto _ : state) {
            // With a grain of 1 the simple partitioner splits until each piece holds one index,
            // giving 16 tasks to match the 16 jobs of the other two versions.
            tbb::parallel_for(tbb::blocked_range<int>(0, 16, 1), [](const tbb::blocked_range<int>& r) {
                for (int i = r.begin(); i < r.end(); ++i) spinFor(std::chrono::microseconds(1));
            }, tbb::simple_partitioner());
        }
    });
}

void BM_Latency16x1us_MutexPool(benchmark::State& state) {
    MutexPool& p = pool();
    for (auto _ : state) {
        for (int i = 0; i < 16; ++i) p.submit([] { spinFor(std::chrono::microseconds(1)); });
        p.waitIdle();
    }
}

// --- the same after 2 ms of idle: the workers have gone to sleep ---
// Only the parallel-for is timed; the idle gap is not.

constexpr auto kIdle = std::chrono::milliseconds(2);

// Hands the library its own measurement in seconds, so benchmarks using it must be registered with
// UseManualTime, as the three below are.
template <typename Body>
void timeAfterIdle(benchmark::State& state, Body&& body) {
    for (auto _ : state) {
        std::this_thread::sleep_for(kIdle);
        auto start = std::chrono::steady_clock::now();
        body();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}

void BM_Latency16x1usAfterIdle_Engine(benchmark::State& state) {
    engineWorkers();
    timeAfterIdle(state, [] {
        JobFence fence;
        scheduleJobForEach(fence, [](void*, uint32_t) { spinFor(std::chrono::microseconds(1)); }, nullptr, 16);
        waitForJobAndClear(fence);
    });
}

void BM_Latency16x1usAfterIdle_Tbb(benchmark::State& state) {
    tbbArena().execute([&] {
        timeAfterIdle(state, [] {
            tbb::parallel_for(tbb::blocked_range<int>(0, 16, 1), [](const tbb::blocked_range<int>& r) {
                for (int i = r.begin(); i < r.end(); ++i) spinFor(std::chrono::microseconds(1));
            }, tbb::simple_partitioner());
        });
    });
}

void BM_Latency16x1usAfterIdle_MutexPool(benchmark::State& state) {
    MutexPool& p = pool();
    timeAfterIdle(state, [&p] {
        for (int i = 0; i < 16; ++i) p.submit([] { spinFor(std::chrono::microseconds(1)); });
        p.waitIdle();
    });
}

// --- a chain of 1,000 dependent groups ---

constexpr int kChain = 1000;

void BM_DependencyChain_Engine(benchmark::State& state) {
    engineWorkers();
    for (auto _ : state) {
        // The first link depends on this freshly made fence, which has no job scheduled on it.
        JobFence previous;
        for (int i = 0; i < kChain; ++i) {
            JobFence fence;
            scheduleJobWithDependency(fence, &emptyJob, nullptr, previous);
            // Only the newest fence is kept. Waiting for the last link is enough, because it
            // cannot run until every link before it has.
            previous = fence;
        }
        waitForJob(previous);
    }
    state.SetItemsProcessed(state.iterations() * kChain);
}

// The same work as ours: the chain is declared link by link (a node and its
// edge to the one before) and then run, every time.
void BM_DependencyChain_TbbGraphBuiltEachRun(benchmark::State& state) {
    tbbArena().execute([&] {
        for (auto _ : state) {
            tbb::flow::graph graph;
            std::vector<tbb::flow::continue_node<tbb::flow::continue_msg>> nodes;
            // Reserving is needed for correctness: edges refer to the nodes by address, so a
            // reallocation while the chain is being built would leave them pointing at moved
            // nodes.
            nodes.reserve(kChain);
            for (int i = 0; i < kChain; ++i) {
                nodes.emplace_back(graph, [](const tbb::flow::continue_msg&) {});
                if (i > 0) tbb::flow::make_edge(nodes[i - 1], nodes[i]);
            }
            // The first node has no predecessor and fires on this one message; every other node
            // fires when its single predecessor has finished.
            nodes[0].try_put(tbb::flow::continue_msg());
            graph.wait_for_all();
        }
    });
    state.SetItemsProcessed(state.iterations() * kChain);
}

// A reference that does less than ours: the graph is built once, outside the
// timed loop, and only run each time (ours declares the chain in every run).
void BM_DependencyChain_TbbPrebuiltGraph(benchmark::State& state) {
    tbbArena().execute([&] {
        tbb::flow::graph graph;
        std::vector<tbb::flow::continue_node<tbb::flow::continue_msg>> nodes;
        nodes.reserve(kChain);
        for (int i = 0; i < kChain; ++i) nodes.emplace_back(graph, [](const tbb::flow::continue_msg&) {});
        for (int i = 1; i < kChain; ++i) tbb::flow::make_edge(nodes[i - 1], nodes[i]);
        for (auto _ : state) {
            // A continue_node starts counting its predecessors afresh after firing, so the same
            // graph can be run again once wait_for_all has returned.
            nodes[0].try_put(tbb::flow::continue_msg());
            graph.wait_for_all();
        }
    });
    state.SetItemsProcessed(state.iterations() * kChain);
}

void BM_DependencyChain_MutexPool(benchmark::State& state) {
    MutexPool& p = pool();
    for (auto _ : state) {
        // Each link submits the next when it has run.
        std::function<void(int)> link = [&](int i) {
            // The next link is submitted while this one still counts as outstanding, so the count
            // goes 1, 2, 1 and reaches zero only after link 999. The function is captured by
            // reference and must outlive the wait below.
            if (i + 1 < kChain) p.submit([&link, i] { link(i + 1); });
        };
        p.submit([&link] { link(0); });
        p.waitIdle();
    }
    state.SetItemsProcessed(state.iterations() * kChain);
}

// Real time is used because much of the work happens on other threads, which the benchmark
// thread's own processor time would leave out.
BENCHMARK(BM_EmptyJobs_Engine)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyJobs_EngineBatch)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyJobs_EngineForEach)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyJobs_Tbb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyJobs_EngineOneGroup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyJobs_TbbOneGroup)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EmptyJobs_MutexPool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParallelFor_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ParallelFor_Tbb)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ParallelFor_MutexPool)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Latency16x1us_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Latency16x1us_Tbb)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Latency16x1us_MutexPool)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_Latency16x1usAfterIdle_Engine)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Latency16x1usAfterIdle_Tbb)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_Latency16x1usAfterIdle_MutexPool)->Unit(benchmark::kMicrosecond)->UseManualTime();
BENCHMARK(BM_DependencyChain_Engine)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DependencyChain_TbbGraphBuiltEachRun)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DependencyChain_TbbPrebuiltGraph)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DependencyChain_MutexPool)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
