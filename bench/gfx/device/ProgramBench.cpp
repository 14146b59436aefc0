// GPU programs: variant look-ups, parameter packing and the block allocator,
// each beside the plain form it competes with.
//   - ProgramVariantSet::getProgram hits (32 variants, 32 keyword sets) at 1, 4
//     and 16 threads beside a bare dense_hash_map keyed by the same set and its
//     XXH32 (no lock), and beside a std::unordered_map with the same key and hash
//     under a std::shared_mutex (read side);
//   - packForPass of 20 parameters (8 scalars, 8 vectors, 4 matrices, values in
//     the pass table) beside a memcpy of the bytes it writes;
//   - BuddyBlockAllocator allocate + release at 1 and 8 threads beside the same
//     allocator behind one std::mutex.

#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <vector>

#include <sparsehash/dense_hash_map>
#include <xxhash.h>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/memory/BuddyBlockAllocator.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/properties/PropertyTable.h"
#include "gfx/device/shaders/GpuProgram.h"
#include "gfx/device/shaders/GpuProgramParameters.h"
#include "gfx/device/shaders/ProgramDescription.h"
#include "gfx/device/shaders/ProgramVariantSet.h"
#include "math/Vector4.h"

namespace {

using namespace engine;

constexpr int32_t kVariantCount = 32;

// Bit 40 + i alone makes each set unique; the i % 28 bit repeats from i = 28 on, and odd i add bit
// 100. For i = 29 the bits are 1, 69 and 100. With i below 32 the three groups do not overlap.
KeywordSet keywordsFor(int32_t i) {
    KeywordSet set;
    set.enable(i % 28);
    set.enable(40 + i);
    if (i & 1) set.enable(100);
    return set;
}

// Shared by the program and packing benchmarks. The registries come first and the device is made
// current before the variant set is filled. There is no destructor, so the device and the set last
// until the process ends.
struct Runtime {
    Runtime() {
        createPropertyNameRegistry();
        initKeywordRegistry();
        device = createNullDevice(0);
        setCurrentGraphicsDevice(device);
        set = ProgramVariantSet::create(0, 0, kVariantCount);
        for (int32_t i = 0; i < kVariantCount; ++i) {
            ProgramDescription d;
            d.keywords = keywordsFor(i);
            set->addProgram(createGpuProgram(d, nullptr, nullptr));
        }
        int32_t status = 0;
        // Asks for every keyword set once, so the timed requests in BM_GetProgramHits repeat ones
        // already answered.
        for (int32_t i = 0; i < kVariantCount; ++i) set->getProgram(keywordsFor(i), nullptr, &status);
    }
    GraphicsDevice* device;
    ProgramVariantSet* set;
};

// A function-local static is built once even when several benchmark threads arrive together; the
// later ones wait until the constructor has finished.
Runtime& runtime() {
    static Runtime r;
    return r;
}

// Carries its hash beside the keywords, so that a map need not compute it again while probing or
// growing.
struct Key {
    KeywordSet keywords;
    uint32_t hash;
    // Comparing the hashes first rejects most mismatches with one integer test. The full keyword
    // comparison still decides, so two sets with the same hash are not confused.
    bool operator==(const Key& other) const { return hash == other.hash && keywords == other.keywords; }
};
// Only hands back the stored value; the cost of XXH32 falls in keyOf, which both map benchmarks
// call inside their timed loops.
struct KeyHash {
    size_t operator()(const Key& key) const { return key.hash; }
};
Key keyOf(const KeywordSet& keywords) {
    return {keywords, XXH32(keywords.words, sizeof(keywords.words), kProgramCacheSeed)};
}

std::vector<KeywordSet> requests() {
    std::vector<KeywordSet> out;
    for (int32_t i = 0; i < kVariantCount; ++i) out.push_back(keywordsFor(i));
    return out;
}

void BM_GetProgramHits(benchmark::State& state) {
    ProgramVariantSet* set = runtime().set;
    const std::vector<KeywordSet> keys = requests();
    // Each thread starts at its own index, so thread 3 begins with key 3 and the threads do not
    // walk the keys in step from the same entry.
    size_t i = static_cast<size_t>(state.thread_index());
    for (auto _ : state) {
        int32_t status = 0;
        benchmark::DoNotOptimize(set->getProgram(keys[i++ % keys.size()], nullptr, &status));
    }
}
// Wall-clock time is used for the rates, so time a thread spends waiting counts too, which CPU
// time would leave out.
BENCHMARK(BM_GetProgramHits)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

google::dense_hash_map<Key, GpuProgram*, KeyHash>& bareMap() {
    static google::dense_hash_map<Key, GpuProgram*, KeyHash> map = [] {
        google::dense_hash_map<Key, GpuProgram*, KeyHash> m;
        KeywordSet all;
        for (uint32_t& w : all.words) w = 0xFFFFFFFFu;
        // dense_hash_map needs its empty key before the first insertion, and that key may never be
        // inserted itself. A set with all bits on qualifies, because keywordsFor enables at most
        // three.
        m.set_empty_key(keyOf(all));
        for (int32_t i = 0; i < kVariantCount; ++i) m[keyOf(keywordsFor(i))] = runtime().set->programAt(i);
        return m;
    }();
    return map;
}

void BM_DenseHashMapXxh32Hits(benchmark::State& state) {
    // After the static is built the map is only read, through a const reference, which is why the
    // threads can share it without a lock.
    const auto& map = bareMap();
    const std::vector<KeywordSet> keys = requests();
    size_t i = static_cast<size_t>(state.thread_index());
    for (auto _ : state) {
        const auto found = map.find(keyOf(keys[i++ % keys.size()]));
        benchmark::DoNotOptimize(found == map.end() ? nullptr : found->second);
    }
}
BENCHMARK(BM_DenseHashMapXxh32Hits)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// The mutex makes this type neither copyable nor movable, so lockedMap builds it on the heap and
// keeps a pointer.
struct LockedMap {
    std::unordered_map<Key, GpuProgram*, KeyHash> map;
    std::shared_mutex mutex;
};
LockedMap& lockedMap() {
    static LockedMap* locked = [] {
        LockedMap* m = new LockedMap();
        for (int32_t i = 0; i < kVariantCount; ++i) m->map[keyOf(keywordsFor(i))] = runtime().set->programAt(i);
        return m;
    }();
    return *locked;
}

void BM_UnorderedMapSharedMutexHits(benchmark::State& state) {
    LockedMap& locked = lockedMap();
    const std::vector<KeywordSet> keys = requests();
    size_t i = static_cast<size_t>(state.thread_index());
    for (auto _ : state) {
        // The key is hashed before the lock is taken, so the shared lock covers only the search
        // and the read of its result.
        const Key key = keyOf(keys[i++ % keys.size()]);
        std::shared_lock<std::shared_mutex> hold(locked.mutex);
        const auto found = locked.map.find(key);
        benchmark::DoNotOptimize(found == locked.map.end() ? nullptr : found->second);
    }
}
BENCHMARK(BM_UnorderedMapSharedMutexHits)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

// Lays the parameters out by offset: scalars in bytes 0 to 31, vectors in 64 to 191 and matrices
// in 256 to 511. The gaps between the groups belong to no parameter. Each parameter has a value of
// the same name in the table.
struct PackFixture {
    PackFixture() : table(kMemShaderRuntime) {
        // Must run before the first propertyIdOf, since Runtime creates the property name
        // registry.
        runtime();
        const float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (int32_t i = 0; i < 8; ++i) {
            const std::string scalar = "_Scalar" + std::to_string(i), vector = "_Vector" + std::to_string(i);
            parameters.addValueParam(scalar.c_str(), i * 4, 0, 0, 1, -1, nullptr);
            parameters.addValueParam(vector.c_str(), 64 + i * 16, 0, 0, 4, -1, nullptr);
            table.setFloat(propertyIdOf(scalar.c_str()), static_cast<float>(i), 0);
            table.setVector(propertyIdOf(vector.c_str()), Vector4{1, 2, 3, static_cast<float>(i)}, 0);
        }
        for (int32_t i = 0; i < 4; ++i) {
            const std::string name = "_Matrix" + std::to_string(i);
            parameters.addMatrixParam(name.c_str(), 256 + i * 64, 0, 0, 4, 4, -1, nullptr);
            table.setMatrix(propertyIdOf(name.c_str()), matrix, 0);
        }
        // Comes after the last parameter is added and before the first pack.
        parameters.finalize();
        DynamicArray<uint8_t> out(kMemDefault);
        // One untimed pack records the bytes. They are the source for the memcpy benchmark, and
        // their count sets the throughput figure of both, so the two can be compared directly.
        parameters.packForPass(&table, nullptr, out, 0, nullptr, nullptr);
        packed.assign(out.begin(), out.end());
    }
    GpuProgramParameters parameters;
    PropertyTable table;
    std::vector<uint8_t> packed;
};

PackFixture& packFixture() {
    static PackFixture fixture;
    return fixture;
}

void BM_PackForPass20Parameters(benchmark::State& state) {
    PackFixture& f = packFixture();
    DynamicArray<uint8_t> out(kMemDefault);
    // Room for one packed result is set aside before timing starts.
    out.reserve(static_cast<uint32_t>(f.parameters.packedSize()));
    for (auto _ : state) {
        out.clear();
        f.parameters.packForPass(&f.table, nullptr, out, 0, nullptr, nullptr);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.packed.size()));
}
BENCHMARK(BM_PackForPass20Parameters);

void BM_MemcpyOfThePackedBytes(benchmark::State& state) {
    PackFixture& f = packFixture();
    std::vector<uint8_t> out(f.packed.size());
    for (auto _ : state) {
        std::memcpy(out.data(), f.packed.data(), f.packed.size());
        benchmark::DoNotOptimize(out.data());
        // Tells the compiler that memory may be read here, so the copied bytes cannot be dropped
        // as dead stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.packed.size()));
}
BENCHMARK(BM_MemcpyOfThePackedBytes);

// A range of 16 top blocks of 64 KiB in 256-byte units; each thread keeps four
// blocks of mixed sizes and replaces one per iteration.
BuddyBlockAllocator& sharedBuddy() {
    static BuddyBlockAllocator allocator(kMemDefault, 256, 65536, 16);
    return allocator;
}

template <typename Allocate, typename Release>
void runBuddy(benchmark::State& state, Allocate allocate, Release release) {
    // Four of the eight sizes, 700, 3000, 1500 and 9000, are not a power of two. A thread holds
    // four consecutive sizes, at most 15108 bytes requested, so eight threads ask for about 121 KB
    // of the 1 MiB range.
    static const uint32_t kSizes[] = {256, 700, 3000, 256, 1500, 9000, 512, 4096};
    uint32_t held[4] = {};
    // Offsets each thread by three entries. Thread 1 first takes sizes 3 to 6 (256, 1500, 9000,
    // 512); its loop then starts at i = 7, releases slot 3 and asks for 4096.
    size_t i = static_cast<size_t>(state.thread_index()) * 3;
    for (uint32_t& h : held) h = allocate(kSizes[i++ % 8]);
    for (auto _ : state) {
        // Taken from i before the increment below, so the four slots are replaced in turn.
        const size_t slot = i & 3;
        // The old block goes back before the new one is requested, so a thread holds three blocks
        // in between.
        release(held[slot]);
        held[slot] = allocate(kSizes[i++ % 8]);
        benchmark::DoNotOptimize(held[slot]);
    }
    // Returns every block, because the allocator is a static that later runs and thread counts use
    // again.
    for (uint32_t h : held) release(h);
}

void BM_BuddyLockFree(benchmark::State& state) {
    BuddyBlockAllocator& a = sharedBuddy();
    runBuddy(
        state,
        [&](uint32_t size) {
            uint32_t h = 0;
            return a.allocate(&h, size);
        },
        [&](uint32_t h) { a.release(h); });
}
BENCHMARK(BM_BuddyLockFree)->Threads(1)->Threads(8)->UseRealTime();

// A separate allocator of the same shape, so that neither benchmark inherits blocks or free lists
// from the other.
BuddyBlockAllocator& lockedBuddy() {
    static BuddyBlockAllocator allocator(kMemDefault, 256, 65536, 16);
    return allocator;
}
std::mutex gBuddyMutex;

void BM_BuddyBehindMutex(benchmark::State& state) {
    BuddyBlockAllocator& a = lockedBuddy();
    runBuddy(
        state,
        [&](uint32_t size) {
            // The lock is taken for each call, not for the release and allocate pair, so other
            // threads can get in between the two.
            std::lock_guard<std::mutex> hold(gBuddyMutex);
            uint32_t h = 0;
            return a.allocate(&h, size);
        },
        [&](uint32_t h) {
            std::lock_guard<std::mutex> hold(gBuddyMutex);
            a.release(h);
        });
}
BENCHMARK(BM_BuddyBehindMutex)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
