// Reads arbitrary bytes as an AssetCollection's stored form, natively or
// byte-swapped, writes it again and runs what the loaders run on a loaded
// collection: path and name look-ups of every entry, the preload ranges of
// every asset and of the main asset, the name lists, registration in the
// path registry (by name, or by scene path for a scene collection) with scene
// look-ups, the load order through its dependency names, and removal.
// Whatever the bytes, nothing may crash, read out of bounds or allocate what
// the window could not pay for; a preload range outside the table is cut.
//
// Input: one selector byte (bit 0: byte-swapped), then the object's stream.
// Seeds: the writer's streams of an empty collection, of one with shared and
// out-of-range preload ranges, and of a scene collection.

#include <cstdint>

#include "StreamedReadFuzzing.h"
#include "loading/AssetCollection.h"
#include "loading/LoadingClasses.h"
#include "loading/PathRegistry.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "support/FuzzSeeds.h"

using namespace engine;

namespace {

AssetCollection* createCollection() {
    static bool ready = [] {
        addLoadingClassRegistration();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        createPathRegistry();
        return true;
    }();
    (void)ready;
    return static_cast<AssetCollection*>(
        createObjectOfClass(AssetCollection::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
}

void addEntry(AssetCollection* collection, const char* path, InstanceId asset, int32_t start, int32_t count) {
    AssetCollectionEntry entry;
    entry.asset.instanceId = asset;
    entry.listStart = start;
    entry.listCount = count;
    collection->lookup().pathMap.emplace(StdString(path), entry);
}

void exercise(AssetCollection* collection) {
    DynamicArray<InstanceId> ids(kMemDefault);
    for (const auto& [path, entry] : collection->lookup().pathMap) {
        collection->lookup().findEntryByPath(path.c_str());
        collection->appendPreloadOfObject(entry.asset.instanceId, ids);
    }
    collection->appendMainAssetPreload(ids);
    DynamicArray<StdString> names(kMemDefault);
    collection->appendAssetNames(names);
    collection->appendScenePaths(names);

    PathRegistry* registry = getPathRegistry();
    registry->addCollection(collection);
    for (const StdString& name : names) {
        StdString scenePath;
        StdString filePath;
        registry->findSceneFile(name, &scenePath, &filePath);
    }
    registry->sortIntoLoadOrder(collection, dependencyNameRange(collection), false, ids);
    registry->removeCollection(collection);
    ReadLockScope hold(registry->lock());
    ENGINE_FUZZ_CHECK(registry->findCollectionByName(collection->collectionNameText()) != collection);
}

}  // namespace

void writeFuzzSeeds() {
    AssetCollection* empty = createCollection();
    fuzz::addStreamSeeds("empty", 0, empty);
    destroyObjectIgnoringFiles(empty);

    AssetCollection* assets = createCollection();
    assets->setName("assets");
    assets->setCollectionName("assets");
    assets->dependencyNames().emplace_back().assignText("shared", kMemString);
    for (InstanceId id : {3, 5, 7}) assets->lookup().referenceList.push_back(ObjectReference{id});
    addEntry(assets, "textures/rock.tex", 3, 0, 2);
    addEntry(assets, "textures/rock.tex", 5, 1, 2);
    addEntry(assets, "meshes/cliff", 7, 2, 9);
    AssetCollectionEntry main;
    main.asset.instanceId = 3;
    main.listCount = 3;
    assets->setMainAsset(main);
    assets->lookup().rebuildIndexes();
    fuzz::addStreamSeeds("assets-with-overlapping-ranges", 0, assets);
    destroyObjectIgnoringFiles(assets);

    AssetCollection* scenes = createCollection();
    scenes->setCollectionName("levels");
    scenes->setSceneCollection(true);
    addEntry(scenes, "Content/World/Forest.scene", 11, 0, 0);
    addEntry(scenes, "Content/Desert.scene", 13, 0, 0);
    scenes->lookup().rebuildIndexes();
    fuzz::addStreamSeeds("scenes", 0, scenes);
    destroyObjectIgnoringFiles(scenes);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const bool swapped = (data[0] & 1) != 0;
    DynamicArray<uint8_t> bytes = fuzz::inputBytes(data + 1, size - 1);
    AssetCollection* collection = createCollection();
    fuzz::readStreamedThenWrite(collection, bytes, swapped);
    exercise(collection);
    destroyObjectIgnoringFiles(collection);
    return 0;
}
