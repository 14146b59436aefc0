// The path registry beside the standard containers doing the same job:
// - sortIntoLoadOrder of 100,000 ids over 100 files with two dependency
//   levels (20,000 requested assets, each bringing two assets of a dependency
//   collection, each of those one more of the next), beside the same
//   expansion with a std::unordered_set of visited ids and std::sort;
// - scene-path look-ups of 1,000 registered scenes under the read lock,
//   beside a std::unordered_map under a std::shared_mutex.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/memory/GlobalAllocator.h"
#include "loading/AssetCollection.h"
#include "loading/LoadingClasses.h"
#include "loading/PathRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace {

using namespace engine;

// Compares the path registry with standard containers on one shared World, which world() builds on
// first use. The World links three asset collections into a dependency chain, adds a separate
// scene collection and installs a manager that reports every id as stored. The first pair of
// benchmarks expands the requested ids through the chain and puts them in load order; the second
// pair looks up scene paths under a read lock. The standard expansion still asks the registry
// which collection holds an id, so that pair differs in how visited ids are tracked and sorted.
constexpr int32_t kRequested = 20000;
constexpr int32_t kFiles = 100;
constexpr int32_t kScenes = 1000;

// Every id is stored: file id % 100, local id id / 100; one in a hundred a script asset.
class StoredIdManager final : public ObjectFileManager {
public:
    void forgetInstance(InstanceId, int32_t) override {}
    bool hasStoredData(InstanceId) override { return true; }
    ReflectedObject* takePendingOrLoad(InstanceId) override { return nullptr; }
    ReflectedObject* loadObjectById(InstanceId) override { return nullptr; }
    ReflectedObject* pendingObjectIfReady(InstanceId) override { return nullptr; }
    InstanceId instanceIdForFileObject(const char*, int64_t) override { return 0; }
    // Each id gets its own pair, since id = 100 * local id + file: 20001 becomes file 1, local id
    // 200. With no ties, the load order is fully determined.
    bool fileAndLocalIdForInstance(InstanceId id, int32_t* fileIndex, int64_t* pathId) override {
        *fileIndex = id % kFiles;
        *pathId = id / kFiles;
        return true;
    }
    // The file index is also id % 100, so the script assets are exactly the ids of file 7.
    const ClassDescriptor* classOfStoredInstance(InstanceId id) override {
        return id % 100 == 7 ? scriptAsset : plainAsset;
    }
    // Neither descriptor is owned here; world() sets both before it installs the manager.
    const ClassDescriptor* scriptAsset = nullptr;
    const ClassDescriptor* plainAsset = nullptr;
};

struct World {
    StoredIdManager manager;
    AssetCollection* game = nullptr;
    AssetCollection* level1 = nullptr;
    AssetCollection* level2 = nullptr;
    AssetCollection* scenes = nullptr;
    std::vector<InstanceId> requested;
    std::vector<std::string> scenePaths;
};

// Creates a named collection with at most one dependency, given by name. A null dependency ends
// the chain.
AssetCollection* makeCollection(const char* name, const char* dependency) {
    auto* collection = static_cast<AssetCollection*>(
        createObjectOfClass(AssetCollection::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    collection->setCollectionName(name);
    if (dependency != nullptr) collection->dependencyNames().emplace_back().assignText(dependency, kMemString);
    return collection;
}

// Adds one path to the collection, with its preload ids as a slice of the reference list that all
// entries share. The collection's indexes are not updated here; world() rebuilds them once every
// entry is in.
void addEntry(AssetCollection* collection, const std::string& path, InstanceId asset, std::initializer_list<InstanceId> preload) {
    AssetCollectionEntry entry;
    entry.asset.instanceId = asset;
    // The start must be read before the ids are pushed. In the game collection, with two ids per
    // entry, the slices start at 0, 2, 4 and so on.
    entry.listStart = collection->lookup().referenceList.size();
    entry.listCount = static_cast<int32_t>(preload.size());
    for (InstanceId id : preload) collection->lookup().referenceList.push_back(ObjectReference{id});
    collection->lookup().pathMap.emplace(StdString(path.c_str()), entry);
}

World& world() {
    static World* built = [] {
        GlobalAllocator::instance();
        addLoadingClassRegistration();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        // Never freed, because the manager inside it stays installed for the benchmarks that
        // follow.
        auto* w = new World;
        // Static because the manager keeps its address after this lambda returns.
        static ClassDescriptor scriptAssetClass{};
        scriptAssetClass.classId = kClassIdScriptAsset;
        w->manager.scriptAsset = &scriptAssetClass;
        w->manager.plainAsset = getTypeRegistry()->findById(kClassIdNamedAsset);
        installObjectFileManager(&w->manager);
        createPathRegistry();
        w->game = makeCollection("game", "level1");
        w->level1 = makeCollection("level1", "level2");
        w->level2 = makeCollection("level2", nullptr);
        char path[64];
        // Requested ids 1..20000; level-1 ids 20001..60000; level-2 ids 60001..100000.
        for (InstanceId a = 1; a <= kRequested; ++a) {
            // Gives each requested asset two ids of its own: 1 gets 20001 and 20002, and 20000
            // gets 59999 and 60000. No id is shared between assets, so the expansion has no
            // duplicates to drop.
            const InstanceId b = kRequested + 2 * (a - 1) + 1;
            std::snprintf(path, sizeof(path), "assets/a%d", a);
            addEntry(w->game, path, a, {b, b + 1});
            for (InstanceId bb : {b, b + 1}) {
                std::snprintf(path, sizeof(path), "assets/b%d", bb);
                // Adding 40,000 maps 20001 to 60001 and 60000 to 100000. These ids appear only in
                // level1's preload lists; level2 gets no entries of its own.
                addEntry(w->level1, path, bb, {bb + 2 * kRequested});
            }
            w->requested.push_back(a);
        }
        // The requests now run from 20000 down to 1, so the input is not already in ascending
        // order.
        std::reverse(w->requested.begin(), w->requested.end());
        w->scenes = makeCollection("scenes", nullptr);
        w->scenes->setSceneCollection(true);
        for (int32_t i = 0; i < kScenes; ++i) {
            std::snprintf(path, sizeof(path), "Content/World%d/Level%d.scene", i % 10, i);
            // Scene ids run from 200000 to 200999, clear of the asset ids, which end at 100000.
            addEntry(w->scenes, path, 200000 + i, {});
            w->scenePaths.push_back(path);
        }
        for (AssetCollection* collection : {w->game, w->level1, w->level2, w->scenes}) {
            // Follows the last addEntry, so the indexes cover every entry by the time the registry
            // receives the collection.
            collection->lookup().rebuildIndexes();
            getPathRegistry()->addCollection(collection);
        }
        return w;
    }();
    return *built;
}

void BM_SortIntoLoadOrder(benchmark::State& state) {
    World& w = world();
    PathRegistry* registry = getPathRegistry();
    DynamicArray<InstanceId> ids(kMemDefault);
    for (auto _ : state) {
        // The sort works on the array it is given, so each iteration restores the requested ids
        // first, with the timer paused to leave the copying out.
        state.PauseTiming();
        ids.clear();
        for (InstanceId id : w.requested) ids.push_back(id);
        state.ResumeTiming();
        registry->sortIntoLoadOrder(w.game, dependencyNameRange(w.game), false, ids);
        benchmark::DoNotOptimize(ids.data());
    }
    state.counters["ids"] = static_cast<double>(ids.size());
    state.SetItemsProcessed(state.iterations() * ids.size());
}
BENCHMARK(BM_SortIntoLoadOrder)->Unit(benchmark::kMillisecond);

// The same expansion and order with the standard containers.
struct StdRecord {
    InstanceId id;
    int32_t file;
    int64_t local;
    // -1 for script assets and 0 for everything else, which puts script assets first.
    int32_t rank;
};

// Walks the preload lists depth first and collects every id reached in visited. The benchmark
// calls it with the registry's read lock held. Each level of recursion has its own scratch and
// next arrays, so a nested call cannot overwrite the list its caller is walking.
void stdExpand(PathRegistry* registry, const AssetCollection* collection, const std::vector<InstanceId>& ids,
               std::unordered_set<InstanceId>& visited) {
    DynamicArray<InstanceId> scratch(kMemSmallArray);
    std::vector<InstanceId> next;
    for (InstanceId id : ids) {
        // Marking the id before following it visits duplicates once and ends any cycle. Ids that
        // turn out to be live or held by no collection stay in the result; only their expansion
        // stops.
        if (!visited.insert(id).second) continue;
        bool live;
        {
            // The object registry lock covers just the map look-up and is released before the
            // recursion, which takes it again for each id.
            MutexLock hold(&objectRegistryLock());
            live = gInstanceIdMap->find(id) != gInstanceIdMap->end();
        }
        if (live) continue;
        const AssetCollection* holder =
            registry->findCollectionHoldingObject(id, collection, dependencyNameRange(collection), scratch);
        if (holder == nullptr) continue;
        next.assign(scratch.begin(), scratch.end());
        scratch.clear();
        // The search continues from the holder, so the next level uses the holder's dependencies:
        // id 1 is held by game, and its preload ids are then looked up through level1.
        stdExpand(registry, holder, next, visited);
    }
}

void BM_StdSortWithUnorderedSet(benchmark::State& state) {
    World& w = world();
    PathRegistry* registry = getPathRegistry();
    std::vector<InstanceId> result;
    for (auto _ : state) {
        registry->lock().lockRead();
        std::unordered_set<InstanceId> visited;
        stdExpand(registry, w.game, w.requested, visited);
        std::vector<StdRecord> records;
        records.reserve(visited.size());
        for (InstanceId id : visited) {
            StdRecord record{id, 0, 0, 0};
            const ClassDescriptor* type = w.manager.classOfStoredInstance(id);
            record.rank = type != nullptr && type->classId == kClassIdScriptAsset ? -1 : 0;
            w.manager.fileAndLocalIdForInstance(id, &record.file, &record.local);
            records.push_back(record);
        }
        // Orders by rank, then file, then local id. For example 107 (script, file 7) comes before
        // 100 (file 0), which comes before 1 (file 1). The set's iteration order therefore does
        // not affect the result.
        std::sort(records.begin(), records.end(), [](const StdRecord& a, const StdRecord& b) {
            if (a.rank != b.rank) return a.rank < b.rank;
            if (a.file != b.file) return a.file < b.file;
            return a.local < b.local;
        });
        result.resize(records.size());
        for (size_t i = 0; i < records.size(); ++i) result[i] = records[i].id;
        registry->lock().unlockRead();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["ids"] = static_cast<double>(result.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(result.size()));
}
BENCHMARK(BM_StdSortWithUnorderedSet)->Unit(benchmark::kMillisecond);

void BM_ScenePathLookup(benchmark::State& state) {
    World& w = world();
    PathRegistry* registry = getPathRegistry();
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string& path : w.scenePaths) {
            AssetCollection* collection = nullptr;
            // Locked and unlocked for each path, so every look-up pays for the lock, as in the
            // std::shared_mutex version.
            registry->lock().lockRead();
            registry->findCollectionForScene(path, &collection, nullptr);
            registry->lock().unlockRead();
            found += collection != nullptr;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kScenes);
}
BENCHMARK(BM_ScenePathLookup);

void BM_StdUnorderedMapScenePathLookup(benchmark::State& state) {
    World& w = world();
    // Filled before the timed loop, so only look-ups are measured.
    std::unordered_map<std::string, AssetCollection*> map;
    for (const std::string& path : w.scenePaths) map.emplace(path, w.scenes);
    std::shared_mutex mutex;
    size_t found = 0;
    for (auto _ : state) {
        for (const std::string& path : w.scenePaths) {
            // Held until the end of the loop body, which gives one shared lock and unlock per
            // path.
            std::shared_lock<std::shared_mutex> hold(mutex);
            found += map.find(path) != map.end();
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kScenes);
}
BENCHMARK(BM_StdUnorderedMapScenePathLookup);

}  // namespace
