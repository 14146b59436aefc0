// Allocation paths of the memory manager beside glibc malloc, mimalloc and
// TBB's scalable allocator: alloc/free pairs per size on one and eight threads,
// a random mix of 16 to 4,096 bytes with 10,000 live blocks per thread on one
// and eight threads, reallocation growth, and the scratch
// (kMemScratch) and per-frame (kMemFrame) bump paths beside a plain bump arena,
// one that carries the scratch header, and the fair references for each: bump
// arenas writing the same headers and keeping the same exact figures.
#include <benchmark/benchmark.h>
#include <mimalloc.h>
#include <tbb/scalable_allocator.h>

#include <atomic>
#include <cstdint>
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

// The fair reference for kMemScratch: a per-thread bump arena that writes
// what every scratch allocation must carry, an 8-byte header with the size
// and a freed bit (checked on free, so a second free is ignored), and keeps
// the same exact figures: the live allocations and their bytes in one word,
// and the peak of those bytes. A free first asks whether the pointer is in
// the arena (the engine hands one that is not to its fallback label). The
// last allocation's free moves the top back to its header; space freed out
// of order comes back when the arena is empty. It starts over when full
// where the engine would go to its fallback label.
struct ScratchHeadersAndCounts {
    static constexpr uint32_t kSize = 1024 * 1024;
    static constexpr uint64_t kOneLive = uint64_t(1) << 32;
    // The figures on a line of their own in front of the bytes: behind them,
    // a whole number of pages after the arena's start, the headers written
    // there would alias them and stall the loads of the figures.
    struct Arena {
        alignas(64) uint32_t top = 0;
        uint32_t peak = 0;
        uint64_t live = 0;  // count << 32 | bytes
        alignas(64) unsigned char bytes[kSize];
    };
    static Arena& arena() {
        thread_local Arena* own = new Arena;
        return *own;
    }
    static void* allocate(size_t size) {
        Arena& a = arena();
        if (size > kSize - 16) return nullptr;
        uint32_t place = ((a.top + 8) + 15) & ~uint32_t(15);
        if (place + size > kSize) place = 16;
        unsigned char* block = a.bytes + place;
        reinterpret_cast<uint64_t*>(block)[-1] = uint64_t(size) << 1;
        a.top = place + uint32_t(size);
        a.live += kOneLive + size;
        if (uint32_t(a.live) > a.peak) a.peak = uint32_t(a.live);
        return block;
    }
    static void release(void* pointer) {
        Arena& a = arena();
        auto* block = static_cast<unsigned char*>(pointer);
        const uintptr_t offset = uintptr_t(block - a.bytes);
        if (offset >= kSize) return;
        uint64_t& header = reinterpret_cast<uint64_t*>(block)[-1];
        if (header & 1) return;
        header |= 1;
        const uint64_t size = header >> 1;
        a.live -= kOneLive + size;
        if (a.live == 0) {
            a.top = 0;
        } else if (offset + size == a.top) {
            a.top = uint32_t(offset) - 8;
        }
    }
};

// The fair reference for kMemFrame: a per-thread chunk that writes the
// 12-byte header of every per-frame allocation (size, placement, and a tag
// with the frame generation and a live mark, checked on free: a stale or
// second free is counted and left; the placement word with the chunk's block
// index, read on free to tell a block allocation from a fallback one), counts
// the live allocations of each generation and of the chunk, and starts the
// chunk over when its last allocation is freed (or when it is full, where
// the engine claims another).
struct FrameHeadersAndCounts {
    static constexpr uint32_t kSize = 1024 * 1024;
    static constexpr uint32_t kLiveTag = 0x0A11CE5;
    static constexpr uint32_t kFreedTag = 0x0DEAD00;
    static constexpr uint32_t kTagMask = 0x0FFFFFFF;
    static constexpr uint32_t kFallbackBit = 0x100;
    struct Header {
        uint32_t size;
        uint32_t placement;
        uint32_t tag;
    };
    static_assert(sizeof(Header) == 12);
    // The counts in front of the bytes, as in the scratch reference.
    struct Chunk {
        alignas(64) uint32_t top = 0;
        uint32_t blockIndex = 0;
        int32_t chunkLive = 0;
        int32_t liveByGeneration[4] = {};
        int32_t badFrees = 0;
        alignas(64) unsigned char bytes[kSize];
    };
    static inline std::atomic<int32_t> generation{0};
    static Chunk& chunk() {
        thread_local Chunk* own = new Chunk;
        return *own;
    }
    static void* allocate(size_t size) {
        Chunk& c = chunk();
        const uint64_t need = uint64_t(size) + 16 + sizeof(Header) - 1;
        if (need > kSize) return nullptr;
        if (c.top + need > kSize) c.top = 0;
        unsigned char* start = c.bytes + c.top;
        auto* block = reinterpret_cast<unsigned char*>(
            (reinterpret_cast<uintptr_t>(start) + sizeof(Header) - 1 + 16) & ~uintptr_t(15));
        const int32_t g = generation.load(std::memory_order_relaxed);
        Header* header = reinterpret_cast<Header*>(block) - 1;
        header->size = uint32_t(size);
        header->placement = (uint32_t(block - start) << 9) | c.blockIndex;
        header->tag = (uint32_t(g) << 28) | kLiveTag;
        c.top += uint32_t(need);
        ++c.chunkLive;
        ++c.liveByGeneration[g & 3];
        return block;
    }
    static void release(void* pointer) {
        Chunk& c = chunk();
        Header* header = static_cast<Header*>(pointer) - 1;
        const uint32_t tag = header->tag;
        if ((tag & kTagMask) != kLiveTag) {
            ++c.badFrees;
            return;
        }
        header->tag = (tag & ~kTagMask) | kFreedTag;
        --c.liveByGeneration[(tag >> 28) & 3];
        if (header->placement & kFallbackBit) [[unlikely]] {
            ++c.badFrees;  // never here: the reference has no fallback chunks
            return;
        }
        if (--c.chunkLive == 0) c.top = 0;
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
BENCHMARK_TEMPLATE(bumpPair, ScratchHeadersAndCounts)->Arg(256)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(bumpPair, FrameHeadersAndCounts)->Arg(256)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(allocFreePair, EngineScratch)->Arg(256)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_TEMPLATE(allocFreePair, BumpArena)->Arg(256)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
