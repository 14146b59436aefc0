// PathRegistry's dependency expansion and load order. Objects are loaded
// scripts first (their classes must exist before script-typed objects are
// read), then file by file in stored order, which keeps each file's reads
// sequential.

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "loading/AssetCollection.h"
#include "loading/PathRegistry.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"

namespace engine {

namespace {

// Sort keys gathered once per id, so that comparisons during the sort need no manager queries.
// Without an object-file manager they all stay 0.
struct LoadOrderRecord {
    InstanceId instanceId = 0;
    int32_t fileIndex = 0;
    int64_t localId = 0;
    int32_t scriptRank = 0;  // -1 for script assets
};

// A script with rank -1, file 7, local id 20 goes before another object with rank 0, file 2, local
// id 5, because rank outweighs file. Records equal in all three keys have no fixed order, as
// std::sort is not stable.
bool loadsBefore(const LoadOrderRecord& a, const LoadOrderRecord& b) {
    if (a.scriptRank != b.scriptRank) return a.scriptRank < b.scriptRank;
    if (a.fileIndex != b.fileIndex) return a.fileIndex < b.fileIndex;
    return a.localId < b.localId;
}

bool isReservedId(InstanceId id) { return id == kInstanceIdEmptyKey || id == kInstanceIdDeletedKey; }

}  // namespace

// The lock covers the look-up only, not the caller's later use of the pointer.
ReflectedObject* findLiveObjectLocked(InstanceId id) {
    MutexLock hold(&objectRegistryLock());
    return gInstanceIdIndex.find(id);
}

// The object look-up has released the object registry's lock before sortIntoLoadOrder takes the
// read lock, which keeps the required lock order.
void PathRegistry::prepareLoadList(const InstanceId& collectionId, bool scriptsOnly, DynamicArray<InstanceId>& ids) {
    ReflectedObject* object = collectionId != 0 ? findLiveObjectLocked(collectionId) : nullptr;
    if (object == nullptr) {
        StdString text = formatString("The load list of %d objects names the asset collection %d, which is not loaded",
                                      ids.size(), collectionId);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, collectionId);
        return;
    }
    if (object->isDerivedFrom(*AssetCollection::staticDescriptor())) {
        const auto* collection = static_cast<const AssetCollection*>(object);
        sortIntoLoadOrder(collection, dependencyNameRange(collection), scriptsOnly, ids);
        return;
    }
    // Two null pointers make an empty name range, which selects the sort-only branch.
    sortIntoLoadOrder(nullptr, {nullptr, nullptr}, scriptsOnly, ids);
}

// The list is both input and output: expansion can lengthen it, and scriptsOnly can shorten it,
// even to nothing.
void PathRegistry::sortIntoLoadOrder(const AssetCollection* collection, NameRange dependencyNames, bool scriptsOnly,
                                     DynamicArray<InstanceId>& ids) {
    if (ids.empty()) return;
    ReadLockScope hold(lock_);
    ObjectFileManager* manager = getObjectFileManager();
    DynamicArray<LoadOrderRecord> records(kMemSmallArray);
    auto addRecord = [&](InstanceId id) {
        // Without a manager no id counts as a script, so scriptsOnly then drops them all.
        const ClassDescriptor* type = manager != nullptr ? manager->classOfStoredInstance(id) : nullptr;
        const bool isScript = type != nullptr && type->classId == kClassIdScriptAsset;
        if (scriptsOnly && !isScript) return;
        LoadOrderRecord record;
        record.instanceId = id;
        record.scriptRank = isScript ? -1 : 0;
        if (manager != nullptr) manager->fileAndLocalIdForInstance(id, &record.fileIndex, &record.localId);
        records.push_back(record);
    };
    // This branch keeps duplicates: 5, 5 stays 5, 5. The visited set in the other branch reduces
    // them to one.
    if (dependencyNames.first == dependencyNames.second) {
        records.reserve(static_cast<uint32_t>(ids.size()));
        for (InstanceId id : ids) addRecord(id);
    } else {
        VisitedSet visited;
        // The dense set needs its empty key before the first insert.
        visited.set_empty_key(kInstanceIdEmptyKey);
        expandDependencies(collection, dependencyNames, ids, visited);
        records.reserve(static_cast<uint32_t>(visited.size()));
        for (InstanceId id : visited) addRecord(id);
    }
    // Also needed after expansion, since the visited set iterates in hash order.
    std::sort(records.begin(), records.end(), loadsBefore);
    ids.resize(records.size());
    for (int32_t i = 0; i < records.size(); ++i) ids[i] = records[i].instanceId;
}

// Depth-first walk with one visited set shared by all levels. Each id is marked before its branch
// is followed, so collections that name each other cannot recurse forever. If unloaded id 10
// brings the range 10, 11, the nested call skips 10 and goes on with 11.
void PathRegistry::expandDependencies(const AssetCollection* collection, NameRange dependencyNames,
                                      const DynamicArray<InstanceId>& ids, VisitedSet& visited) {
    DynamicArray<InstanceId> scratch(kMemSmallArray);
    for (InstanceId id : ids) {
        // The set's reserved keys cannot be listed; no stored object has them.
        if (isReservedId(id)) continue;
        if (!visited.insert(id).second) continue;
        // The id is already in the set, so a live object is still listed; only its dependencies
        // are not followed. The same holds below for an id without a holder.
        if (findLiveObjectLocked(id) != nullptr) continue;
        const AssetCollection* holder = findCollectionHoldingObject(id, collection, dependencyNames, scratch);
        if (holder == nullptr) continue;
        expandDependencies(holder, dependencyNameRange(holder), scratch, visited);
        // The next id's range must not be mixed with this one.
        scratch.clear();
    }
}

// The first match wins, so the order of the names matters. Only direct names are tried here;
// deeper ones are reached when expandDependencies recurses with the holder's own names.
const AssetCollection* PathRegistry::findCollectionHoldingObject(InstanceId id, const AssetCollection* collection,
                                                                 NameRange dependencyNames,
                                                                 DynamicArray<InstanceId>& out) const {
    if (collection != nullptr && collection->appendPreloadOfObject(id, out)) return collection;
    for (const InternedString* name = dependencyNames.first; name != dependencyNames.second; ++name) {
        const AssetCollection* named = findCollectionByName(name->text());
        if (named != nullptr && named->appendPreloadOfObject(id, out)) return named;
    }
    return nullptr;
}

}  // namespace engine
