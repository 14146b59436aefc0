// The object registry beside what a plain program would use instead: id
// resolution beside bare hash maps, the class-index derivation test beside
// dynamic_cast, create-register-destroy beside new + map + delete, collection
// by type beside a vector walk with dynamic_cast, and the registry's
// reader/writer lock beside std::shared_mutex.
#include <benchmark/benchmark.h>

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <new>
#include <cstdint>
#include <random>
#include <shared_mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "BenchRegistry.h"
#include "files/ReaderWriterLock.h"
#include "objects/entities/ContentObject.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "platform/HashMap.h"

namespace {

using namespace engine;

constexpr int kObjectCount = 100000;
constexpr int kLookups = 4096;

ClassDescriptor gShapeDescriptor, gBoxDescriptor, gRoundBoxDescriptor, gCircleDescriptor, gOtherDescriptor;

class BenchShape : public ContentObject {
public:
    using ContentObject::ContentObject;
    const ClassDescriptor* classDescriptor() const override { return &gShapeDescriptor; }
};
class BenchBox : public BenchShape {
public:
    using BenchShape::BenchShape;
    const ClassDescriptor* classDescriptor() const override { return &gBoxDescriptor; }
};
class BenchRoundBox : public BenchBox {
public:
    using BenchBox::BenchBox;
    const ClassDescriptor* classDescriptor() const override { return &gRoundBoxDescriptor; }
};
class BenchCircle : public BenchShape {
public:
    using BenchShape::BenchShape;
    const ClassDescriptor* classDescriptor() const override { return &gCircleDescriptor; }
};
class BenchOther : public ContentObject {
public:
    using ContentObject::ContentObject;
    const ClassDescriptor* classDescriptor() const override { return &gOtherDescriptor; }
};

// One registry for the whole run, with 10^5 live objects: every tenth a round
// box, the rest boxes, circles and others.
struct World {
    std::vector<ReflectedObject*> objects;
    std::vector<InstanceId> hitIds;   // a shuffled sample of live ids
    std::vector<InstanceId> missIds;  // run-time ids that were never handed out

    World() {
        initObjectRegistry();
        // The engine's classes and those other benchmarks of this binary add.
        registerAllClasses();
        registerClassRecord(makeClassRegistration(&gShapeDescriptor, ContentObject::staticDescriptor(), nullptr,
                                                  "BenchShape", 350, sizeof(BenchShape), true));
        registerClassRecord(makeClassRegistration(&gBoxDescriptor, &gShapeDescriptor,
                                                  &createObjectFactory<BenchBox>, "BenchBox", 351, sizeof(BenchBox),
                                                  false));
        registerClassRecord(makeClassRegistration(&gRoundBoxDescriptor, &gBoxDescriptor,
                                                  &createObjectFactory<BenchRoundBox>, "BenchRoundBox", 352,
                                                  sizeof(BenchRoundBox), false));
        registerClassRecord(makeClassRegistration(&gCircleDescriptor, &gShapeDescriptor,
                                                  &createObjectFactory<BenchCircle>, "BenchCircle", 353,
                                                  sizeof(BenchCircle), false));
        registerClassRecord(makeClassRegistration(&gOtherDescriptor, ContentObject::staticDescriptor(),
                                                  &createObjectFactory<BenchOther>, "BenchOther", 354,
                                                  sizeof(BenchOther), false));
        getTypeRegistry()->finalize();
        const ClassDescriptor* kinds[] = {&gBoxDescriptor, &gCircleDescriptor, &gOtherDescriptor};
        for (int i = 0; i < kObjectCount; ++i) {
            const ClassDescriptor* kind = i % 10 == 0 ? &gRoundBoxDescriptor : kinds[i % 3];
            objects.push_back(createObjectOfClass(kind, 0, kMemObjectCreation, kCreateRegisterLocked));
        }
        std::mt19937 random(7);
        std::vector<ReflectedObject*> shuffled = objects;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        InstanceId lowest = objects.back()->getInstanceId();
        for (int i = 0; i < kLookups; ++i) {
            hitIds.push_back(shuffled[i]->getInstanceId());
            missIds.push_back(lowest - 2 * (1 + int(random() % kObjectCount)));
        }
    }
};

World& world() {
    static World instance;
    return instance;
}

}  // namespace

void engine::bench::ensureBenchRegistry() { world(); }

namespace {

// The bare map with the plain heap behind it (the C++20 standard allocator no
// longer has the rebind the map needs).
struct HeapBackend {
    static void* allocate(size_t bytes, size_t) { return ::operator new(bytes); }
    static void free(void* block) { ::operator delete(block); }
};
template <typename Hash>
using BareDenseMapOf = platform::DenseHashMap<int32_t, void*, Hash, std::equal_to<int32_t>,
                                              platform::HashMapAllocator<std::pair<const int32_t, void*>, HeapBackend>>;
using BareDenseMap = BareDenseMapOf<std::hash<int32_t>>;
// The same bare map keyed through the instance-id map's integer hash (the one
// that fixes the listing order; look-ups go through the index and its own
// hash), to show what that hash costs a look-up.
struct RegistryHash {
    size_t operator()(int32_t id) const { return hashInstanceId(id); }
};
using BareDenseMapRegistryHash = BareDenseMapOf<RegistryHash>;

template <typename Map>
constexpr bool kIsDenseMap = std::is_same_v<Map, BareDenseMap> || std::is_same_v<Map, BareDenseMapRegistryHash>;

// The peers: the same ids mapped to the same objects.
template <typename Map>
Map& peerMap() {
    static Map map = [] {
        Map built(kObjectCount);
        if constexpr (kIsDenseMap<Map>) {
            built.set_empty_key(-1);
            built.set_deleted_key(-2);
        }
        for (ReflectedObject* object : world().objects) built[object->getInstanceId()] = object;
        return built;
    }();
    return map;
}

const std::vector<InstanceId>& lookupIds(benchmark::State& state) {
    return state.range(0) != 0 ? world().hitIds : world().missIds;
}

// The resolution loops step to the next id with a compare, not a modulo: a
// division per look-up would be the chain every iteration waits on, and would
// hide the look-ups' own cost.
void resolveOurs(benchmark::State& state) {
    const std::vector<InstanceId>& ids = lookupIds(state);
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resolveInstanceId(ids[i]));
        if (++i == ids.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Map>
void resolvePeer(benchmark::State& state) {
    const std::vector<InstanceId>& ids = lookupIds(state);
    Map& map = peerMap<Map>();
    size_t i = 0;
    for (auto _ : state) {
        auto found = map.find(ids[i]);
        benchmark::DoNotOptimize(found != map.end() ? found->second : nullptr);
        if (++i == ids.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

using AbslMap = absl::flat_hash_map<int32_t, ReflectedObject*>;
using StdMap = std::unordered_map<int32_t, ReflectedObject*>;

BENCHMARK(resolveOurs)->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK(resolvePeer<BareDenseMap>)->Name("resolveBareDenseMap")->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK(resolvePeer<BareDenseMapRegistryHash>)->Name("resolveBareDenseMapRegistryHash")->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK(resolvePeer<AbslMap>)->Name("resolveAbslFlatHashMap")->ArgName("hit")->Arg(1)->Arg(0);
BENCHMARK(resolvePeer<StdMap>)->Name("resolveStdUnorderedMap")->ArgName("hit")->Arg(1)->Arg(0);

// Is each object a box (round boxes included)?
void derivationOurs(benchmark::State& state) {
    const std::vector<ReflectedObject*>& objects = world().objects;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(objects[i]->isDerivedFrom(gBoxDescriptor));
        i = (i + 1) % kLookups;
    }
    state.SetItemsProcessed(state.iterations());
}

void derivationDynamicCast(benchmark::State& state) {
    const std::vector<ReflectedObject*>& objects = world().objects;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(dynamic_cast<BenchBox*>(objects[i]) != nullptr);
        i = (i + 1) % kLookups;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(derivationOurs);
BENCHMARK(derivationDynamicCast);

void createRegisterDestroyOurs(benchmark::State& state) {
    world();
    for (auto _ : state) {
        ReflectedObject* object = createObjectOfClass(&gBoxDescriptor, 0, kMemObjectCreation, kCreateRegisterLocked);
        destroyObject(object);
    }
    state.SetItemsProcessed(state.iterations());
}

template <typename Map>
void createRegisterDestroyPeer(benchmark::State& state) {
    world();
    Map& map = peerMap<Map>();
    InstanceId next = world().objects.back()->getInstanceId() - 1000000;
    for (auto _ : state) {
        ReflectedObject* object = new BenchBox(kMemNewDelete, 0);
        next -= 2;
        map.emplace(next, object);
        map.erase(next);
        delete object;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(createRegisterDestroyOurs);
BENCHMARK(createRegisterDestroyPeer<AbslMap>)->Name("createRegisterDestroyNewAbslDelete");
BENCHMARK(createRegisterDestroyPeer<StdMap>)->Name("createRegisterDestroyNewStdMapDelete");

// 10% of the objects are round boxes.
void collectOurs(benchmark::State& state) {
    world();
    DynamicArray<ReflectedObject*> out(kMemObjectCreation);
    for (auto _ : state) {
        out.clear();
        collectObjectsOfType(&gRoundBoxDescriptor, out, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = static_cast<double>(out.size());
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}

void collectVectorDynamicCast(benchmark::State& state) {
    const std::vector<ReflectedObject*>& objects = world().objects;
    std::vector<ReflectedObject*> out;
    for (auto _ : state) {
        out.clear();
        for (ReflectedObject* object : objects) {
            if (dynamic_cast<BenchRoundBox*>(object) != nullptr) out.push_back(object);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["found"] = static_cast<double>(out.size());
    state.SetItemsProcessed(state.iterations() * kObjectCount);
}

BENCHMARK(collectOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(collectVectorDynamicCast)->Unit(benchmark::kMicrosecond);

// Read holds: one thread alone, and up to 8 threads on one lock.
ReaderWriterLock gReaderWriterLock;
std::shared_mutex gSharedMutex;

void readLockOurs(benchmark::State& state) {
    for (auto _ : state) {
        gReaderWriterLock.lockRead();
        benchmark::ClobberMemory();
        gReaderWriterLock.unlockRead();
    }
    state.SetItemsProcessed(state.iterations());
}

void readLockSharedMutex(benchmark::State& state) {
    for (auto _ : state) {
        gSharedMutex.lock_shared();
        benchmark::ClobberMemory();
        gSharedMutex.unlock_shared();
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(readLockOurs)->ThreadRange(1, 8)->UseRealTime();
BENCHMARK(readLockSharedMutex)->ThreadRange(1, 8)->UseRealTime();

}  // namespace
