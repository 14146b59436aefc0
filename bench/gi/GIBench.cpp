// The GI worker pool and the GI file stream beside the public libraries they
// compete with, doing the same work the same way:
// - runParallel on 4 and 8 threads, one item per thread, the caller waiting for
//   all: items of about 200 us beside oneTBB's parallel_for (grain 1,
//   static_partitioner) in a task_arena of the same size; empty items (the
//   hand-off alone) beside std::threads each started and answered through
//   their own pair of std::counting_semaphores.
// - GIFileStream reading a 64 MiB file in 4-, 64- and 4,096-byte requests
//   beside fread with a 4,096-byte setvbuf buffer.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/partitioner.h>
#include <oneapi/tbb/task_arena.h>

#include "files/vfs/FileSystem.h"
#include "files/vfs/VfsFile.h"
#include "gi/data/GIFileStream.h"
#include "gi/library/GILibrary.h"
#include "gi/workers/GIWorkerPool.h"

using namespace engine;
using namespace engine::gi;

namespace {

// About 200 us of arithmetic on one core; the same for every contender.
constexpr uint32_t kItemIterations = 150000;

// Each step takes the previous x as its input, so the iterations form one chain that can't be
// split. `seed | 1` makes the start odd, so seeds 0 and 1 give the same result; with 0 iterations
// that start value is returned as it is.
uint64_t itemWork(uint64_t seed, uint32_t iterations) {
    uint64_t x = seed | 1;
    for (uint32_t i = 0; i < iterations; ++i) x = x * 6364136223846793005ull + 1442695040888963407ull;
    return x;
}

// `result` is both input and output: it holds the seed until runItem replaces it with the computed
// value. An argument must therefore be filled again before each run to repeat the same work.
struct ItemArgument {
    uint32_t iterations;
    uint64_t result;
};

void runItem(void* argument) {
    auto* item = static_cast<ItemArgument*>(argument);
    item->result = itemWork(item->result, item->iterations);
}

// With `iterations` 0 the contexts carry a null function and a 0, so runParallel is timed without
// runItem. The pool is started before the timed loop and shut down after it, which keeps thread
// creation out of the figures. `items` points into `contexts` and `arguments`, which are sized
// once and must not be resized while the pool uses them.
void enginePool(benchmark::State& state, uint32_t iterations) {
    const int32_t threads = static_cast<int32_t>(state.range(0));
    GIWorkerPool pool(threads);
    pool.start();
    std::vector<GIWorkContext> contexts(threads);
    std::vector<ItemArgument> arguments(threads);
    std::vector<GIWorkItem> items(threads);
    for (auto _ : state) {
        for (int32_t i = 0; i < threads; ++i) {
            contexts[i] = GIWorkContext{iterations ? &runItem : nullptr, iterations ? 1 : 0};
            arguments[i] = ItemArgument{iterations, static_cast<uint64_t>(i)};
            items[i] = GIWorkItem{&contexts[i], nullptr, &arguments[i]};
        }
        pool.runParallel(items.data());
        benchmark::DoNotOptimize(arguments.data());
    }
    pool.shutdown();
}

// The range [0, threads) has one index per thread, so with 4 threads and grain 1 it can be cut
// into four single items. Refilling the arguments is part of the timed loop here, as it is in
// enginePool.
void tbbPeer(benchmark::State& state) {
    const int32_t threads = static_cast<int32_t>(state.range(0));
    tbb::task_arena arena(threads);
    std::vector<ItemArgument> arguments(threads);
    for (auto _ : state) {
        for (int32_t i = 0; i < threads; ++i) arguments[i] = ItemArgument{kItemIterations, static_cast<uint64_t>(i)};
        // Running inside the arena limits parallel_for to `threads` slots; called directly, it
        // would use the default arena and its own concurrency. The calling thread takes one of the
        // slots, and execute returns when the loop is complete.
        arena.execute([&] {
            tbb::parallel_for(
                tbb::blocked_range<int32_t>(0, threads, 1),
                [&](const tbb::blocked_range<int32_t>& range) {
                    for (int32_t i = range.begin(); i != range.end(); ++i) runItem(&arguments[i]);
                },
                tbb::static_partitioner());
        });
        benchmark::DoNotOptimize(arguments.data());
    }
}

// std::threads, each with its own start and done semaphore.
class SemaphorePool {
public:
    // `slots_` gets its final size here and must never grow: each thread keeps a reference to its
    // Slot, and a Slot with semaphores can't be moved. The threads start in the constructor body,
    // after `stop_` has been initialised.
    explicit SemaphorePool(int32_t threads) : slots_(threads) {
        for (Slot& slot : slots_) {
            slot.thread = std::thread([&slot, this] {
                for (;;) {
                    // Acquiring `start` also makes the context and argument written by run visible
                    // to this thread, so those two fields need no atomics.
                    slot.start.acquire();
                    if (stop_.load(std::memory_order_acquire)) return;
                    if (slot.context) {
                        // One wake-up keeps calling giLibraryRunWork until it returns false, and
                        // only then is `done` released.
                        while (giLibraryRunWork(slot.context, slot.argument)) {
                        }
                    }
                    slot.done.release();
                }
            });
        }
    }
    // `stop_` is set before the wake-ups. In the other order a thread could wake, still read
    // false, go round once more and sleep on `start` for good, leaving join to hang.
    ~SemaphorePool() {
        stop_.store(true, std::memory_order_release);
        for (Slot& slot : slots_) slot.start.release();
        for (Slot& slot : slots_) slot.thread.join();
    }
    // `items` must hold at least as many entries as there are slots, since no count is passed. All
    // threads are started before the first wait; waiting inside the first loop would run the items
    // one after another. Threads may finish in any order, because an early one leaves its permit
    // in `done` until the caller gets to it.
    void run(GIWorkItem* items) {
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].context = items[i].context;
            slots_[i].argument = items[i].argument;
            slots_[i].start.release();
        }
        for (Slot& slot : slots_) slot.done.acquire();
    }

private:
    // Both semaphores begin at 0, so a new thread sleeps until the first run or the destructor
    // wakes it.
    struct Slot {
        std::thread thread;
        std::counting_semaphore<> start{0};
        std::counting_semaphore<> done{0};
        void* context = nullptr;
        void* argument = nullptr;
    };
    std::vector<Slot> slots_;
    std::atomic<bool> stop_{false};
};

// The context's fields are empty but its address isn't null, so each worker still calls
// giLibraryRunWork and that call is part of the measured hand-off.
void semaphorePeer(benchmark::State& state) {
    const int32_t threads = static_cast<int32_t>(state.range(0));
    SemaphorePool pool(threads);
    std::vector<GIWorkContext> contexts(threads);
    std::vector<GIWorkItem> items(threads);
    for (auto _ : state) {
        for (int32_t i = 0; i < threads; ++i) {
            contexts[i] = GIWorkContext{nullptr, 0};
            items[i] = GIWorkItem{&contexts[i], nullptr, nullptr};
        }
        pool.run(items.data());
    }
}

void BM_GIWorkerPool_200usItems(benchmark::State& state) { enginePool(state, kItemIterations); }
void BM_TbbParallelFor_200usItems(benchmark::State& state) { tbbPeer(state); }
void BM_GIWorkerPool_EmptyItems(benchmark::State& state) { enginePool(state, 0); }
void BM_SemaphorePairPool_EmptyItems(benchmark::State& state) { semaphorePeer(state); }

// Wall-clock time is used because the items run on other threads, whose work the calling thread's
// CPU time would miss.
BENCHMARK(BM_GIWorkerPool_200usItems)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_TbbParallelFor_200usItems)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_GIWorkerPool_EmptyItems)->Arg(4)->Arg(8)->UseRealTime();
BENCHMARK(BM_SemaphorePairPool_EmptyItems)->Arg(4)->Arg(8)->UseRealTime();

// A multiple of each request size below, so the read loops end exactly at the end of the file.
constexpr uint64_t kFileBytes = 64ull << 20;

// The static's initialiser runs once, at the first call from either reader and ahead of its timed
// loop. It writes 64 blocks of 1 MiB; byte i is i * 31 modulo 256, so byte 9 is 23.
const std::string& streamFile() {
    static std::string path = [] {
        std::string name = (std::filesystem::temp_directory_path() / "engine_gi_bench_stream.bin").string();
        std::vector<uint8_t> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
        FILE* file = std::fopen(name.c_str(), "wb");
        for (uint64_t written = 0; written < kFileBytes; written += block.size()) std::fwrite(block.data(), 1, block.size(), file);
        std::fclose(file);
        // Placed here so that the file system exists before BM_GIFileStream_Read opens its file.
        vfs::createFileSystem();
        return name;
    }();
    return path;
}

// One iteration is a whole pass over the file, with opening and closing timed as they are for the
// fread peer. Summing the first byte of each request gives the reads a result that is used.
void BM_GIFileStream_Read(benchmark::State& state) {
    const size_t request = static_cast<size_t>(state.range(0));
    const std::string& path = streamFile();
    std::vector<uint8_t> buffer(request);
    for (auto _ : state) {
        vfs::VfsFile file;
        file.openPath(path.c_str(), vfs::kFileModeRead, 3);
        GIFileStream stream(file, "bench");
        uint64_t sum = 0;
        for (uint64_t at = 0; at < kFileBytes; at += request) {
            stream.read(buffer.data(), 1, request);
            sum += buffer[0];
        }
        benchmark::DoNotOptimize(sum);
        file.close();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

void BM_Fread4096Buffer_Read(benchmark::State& state) {
    const size_t request = static_cast<size_t>(state.range(0));
    const std::string& path = streamFile();
    std::vector<uint8_t> buffer(request);
    std::vector<char> fileBuffer(4096);
    for (auto _ : state) {
        FILE* file = std::fopen(path.c_str(), "rb");
        // setvbuf has to come after fopen and before the first read. `fileBuffer` lives outside
        // the loop, so it outlasts each FILE that uses it.
        std::setvbuf(file, fileBuffer.data(), _IOFBF, fileBuffer.size());
        uint64_t sum = 0;
        for (uint64_t at = 0; at < kFileBytes; at += request) {
            if (std::fread(buffer.data(), 1, request, file) != request) break;
            sum += buffer[0];
        }
        benchmark::DoNotOptimize(sum);
        std::fclose(file);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kFileBytes));
}

// A pass makes 16,777,216 calls with 4-byte requests but 16,384 with 4,096-byte ones, so the small
// sizes mostly show the cost per call.
BENCHMARK(BM_GIFileStream_Read)->Arg(4)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fread4096Buffer_Read)->Arg(4)->Arg(64)->Arg(4096)->Unit(benchmark::kMillisecond);

}  // namespace
