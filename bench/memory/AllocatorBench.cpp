// Allocation paths of the memory manager beside glibc malloc, mimalloc and
// TBB's scalable allocator: alloc/free pairs per size on one and eight threads,
// a random mix of 16 to 4,096 bytes with 10,000 live blocks per thread on one
// and eight threads, reallocation growth, and the scratch
// (kMemScratch) and per-frame (kMemFrame) bump paths beside a plain bump arena
// and one that carries the scratch header.
#include <benchmark/benchmark.h>
#include <mimalloc.h>
#include <tbb/scalable_allocator.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"

namespace {

using namespace engine;

// The manager with its default sets, the benchmark's main thread as the
// engine's main thread, and a scratch allocator on every benchmark thread.
void ensureEngineMemory() {
    static std::once_flag once;
    std::call_once(once, [] {
        initMainThreadMemory();
    });
    thread_local bool installed = false;
    if (!installed) {
        GlobalAllocator::instance().installThreadScratchAllocator(1024 * 1024);
        installed = true;
    }
}

struct Engine {
    static void* allocate(size_t size) { return memAllocate(size, 16, kMemDefault, 0, ENGINE_MEM_SITE); }
    static void* reallocate(void* block, size_t size) {
        return memReallocate(block, size, 16, kMemDefault, 0, ENGINE_MEM_SITE);
    }
    static void release(void* block) { memFree(block, kMemDefault); }
};

struct EngineScratch {
    static void* allocate(size_t size) { return memAllocate(size, 16, kMemScratch, 0, ENGINE_MEM_SITE); }
    static void release(void* block) { memFree(block, kMemScratch); }
};

struct EngineFrame {
    static void* allocate(size_t size) { return memAllocate(size, 16, kMemFrame, 0, ENGINE_MEM_SITE); }
    static void release(void* block) { memFree(block, kMemFrame); }
};

// The floor for labels 1 and 2: a per-thread bump arena without headers
// whose free of a block below the top moves the top back to it, so blocks
// freed in reverse order (as every pair here is) give their space back; it
// starts over when full.
struct BumpArena {
    static constexpr size_t kSize = 1024 * 1024;
    struct Arena {
        alignas(64) unsigned char bytes[kSize];
        size_t top = 0;
    };
    static Arena& arena() {
        thread_local Arena* own = new Arena;
        return *own;
    }
    static void* allocate(size_t size) {
        Arena& a = arena();
        size_t rounded = (size + 15) & ~size_t(15);
        if (a.top + rounded > kSize) a.top = 0;
        void* block = a.bytes + a.top;
        a.top += rounded;
        return block;
    }
    static void release(void* block) {
        Arena& a = arena();
        size_t offset = size_t(static_cast<unsigned char*>(block) - a.bytes);
        if (offset < a.top) a.top = offset;
    }
};

// What the scratch block's layout costs by itself: the bump arena with the
// header each scratch allocation carries (the allocation below it and the size
// with a freed bit) and the last allocation kept, popped through the header,
// but no statistics, no label and no registry. Label 1 cannot be cheaper.
struct HeaderedBumpArena {
    static constexpr size_t kSize = 1024 * 1024;
    struct Header {
        char* previous;
        uintptr_t sizeAndFreed;
    };
    struct Arena {
        alignas(64) unsigned char bytes[kSize];
        char* top = reinterpret_cast<char*>(bytes);
        char* last = nullptr;
    };
    static Arena& arena() {
        thread_local Arena* own = new Arena;
        return *own;
    }
    static void* allocate(size_t size) {
        Arena& a = arena();
        char* start = reinterpret_cast<char*>(a.bytes);
        if (size_t(a.top - start) + sizeof(Header) + size > kSize) {
            a.top = start;
            a.last = nullptr;
        }
        char* block = a.top + sizeof(Header);
        Header* header = reinterpret_cast<Header*>(block) - 1;
        header->previous = a.last;
        header->sizeAndFreed = uintptr_t(size) << 1;
        a.last = block;
        a.top = block + ((size + 15) & ~size_t(15));
        return block;
    }
    static void release(void* block) {
        Arena& a = arena();
        if (block != a.last) return;
        Header* header = static_cast<Header*>(block) - 1;
        header->sizeAndFreed |= 1;
        char* previous = header->previous;
        a.last = previous;
        if (!previous) {
            a.top = reinterpret_cast<char*>(a.bytes);
            return;
        }
        const uintptr_t below = reinterpret_cast<Header*>(previous)[-1].sizeAndFreed;
        a.top = previous + (((below >> 1) + 15) & ~uintptr_t(15));
    }
};

// glibc's own entry points: linking mimalloc's shared library replaces the
// process's malloc, so the glibc column calls glibc by name.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);
extern "C" void __libc_free(void* block);

struct Glibc {
    static void* allocate(size_t size) { return __libc_malloc(size); }
    static void* reallocate(void* block, size_t size) { return __libc_realloc(block, size); }
    static void release(void* block) { __libc_free(block); }
};

struct Mimalloc {
    static void* allocate(size_t size) { return mi_malloc(size); }
    static void* reallocate(void* block, size_t size) { return mi_realloc(block, size); }
    static void release(void* block) { mi_free(block); }
};

struct Tbb {
    static void* allocate(size_t size) { return scalable_malloc(size); }
    static void* reallocate(void* block, size_t size) { return scalable_realloc(block, size); }
    static void release(void* block) { scalable_free(block); }
};

template <typename A>
void allocFreePair(benchmark::State& state) {
    ensureEngineMemory();
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = A::allocate(size);
        benchmark::DoNotOptimize(block);
        A::release(block);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename A>
void randomMix(benchmark::State& state) {
    ensureEngineMemory();
    constexpr int kLive = 10000;
    std::mt19937 random(42);
    std::vector<void*> live(kLive);
    std::vector<uint32_t> sizes(1 << 16);
    for (uint32_t& size : sizes) size = 16 + random() % (4096 - 16 + 1);
    for (int i = 0; i < kLive; ++i) live[i] = A::allocate(sizes[i]);
    uint32_t step = 0;
    for (auto _ : state) {
        uint32_t slot = (step * 2654435761u) % kLive;
        A::release(live[slot]);
        // Through a local: GCC has dropped the store to the vector when the
        // element itself was handed to DoNotOptimize, and the loop then freed
        // stale pointers.
        void* block = A::allocate(sizes[step & 0xFFFF]);
        benchmark::DoNotOptimize(block);
        live[slot] = block;
        ++step;
    }
    for (void* block : live) A::release(block);
    state.SetItemsProcessed(state.iterations());
}

template <typename A>
void reallocGrowth(benchmark::State& state) {
    ensureEngineMemory();
    for (auto _ : state) {
        void* block = A::allocate(16);
        for (size_t size = 32; size <= 65536; size += size / 2) {
            block = A::reallocate(block, size);
            benchmark::DoNotOptimize(block);
        }
        A::release(block);
    }
    state.SetItemsProcessed(state.iterations());
}

// A short-lived buffer, as a function's temporary array would be.
template <typename A>
void bumpPair(benchmark::State& state) {
    ensureEngineMemory();
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* first = A::allocate(size);
        void* second = A::allocate(size);
        benchmark::DoNotOptimize(first);
        benchmark::DoNotOptimize(second);
        A::release(second);
        A::release(first);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}

void pairSizes(benchmark::internal::Benchmark* b) {
    for (int size : {16, 64, 128, 256, 1024, 4096, 16384}) b->Arg(size);
}

// Every column's pairs get the same warm-up: the engine's rows run first in
// the binary and would otherwise also pay for the clock rising from idle.
constexpr double kPairWarmUpSeconds = 0.1;

#define ENGINE_PAIR_BENCH(A)                                                                        \
    BENCHMARK_TEMPLATE(allocFreePair, A)->Apply(pairSizes)->Threads(1)->Threads(8)->UseRealTime()  \
        ->MinWarmUpTime(kPairWarmUpSeconds);                                                        \
    BENCHMARK_TEMPLATE(randomMix, A)->Threads(1)->Threads(8)->UseRealTime();                        \
    BENCHMARK_TEMPLATE(reallocGrowth, A);                                                           \
    BENCHMARK_TEMPLATE(bumpPair, A)->Arg(256)->Arg(4096)

ENGINE_PAIR_BENCH(Engine);
ENGINE_PAIR_BENCH(Glibc);
ENGINE_PAIR_BENCH(Mimalloc);
ENGINE_PAIR_BENCH(Tbb);
BENCHMARK_TEMPLATE(bumpPair, EngineScratch)->Arg(256)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(bumpPair, EngineFrame)->Arg(256)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(bumpPair, BumpArena)->Arg(256)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(bumpPair, HeaderedBumpArena)->Arg(256)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(allocFreePair, EngineScratch)->Arg(256)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(allocFreePair, BumpArena)->Arg(256)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
