/*
 * Selects the entries of a collection that match a path and a script type, loads what they need in
 * the background and turns them into script objects. The main thread gathers ids into two lists,
 * one to load and one to hold, and only a non-empty load list sends the operation to the preload
 * queue. The loading thread works on an ordered copy of that list. Asking for results early loads
 * the missing objects on the spot, and the script type is tested again on the real objects.
 */
#include "loading/AssetCollectionLoadOperation.h"

#include <algorithm>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "loading/AssetCollection.h"
#include "loading/PathRegistry.h"
#include "loading/PreloadQueue.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"

namespace engine {

namespace {

bool isScriptClassOrDerived(ScriptRuntimeServices* scripts, const ScriptClass* scriptClass, const ScriptClass* wanted) {
    return scripts != nullptr && scriptClass != nullptr && scripts->isScriptSubclassOf(scriptClass, wanted);
}

}  // namespace

AssetCollectionLoadOperation::AssetCollectionLoadOperation(MemoryLabel label, const AssetCollection* collection,
                                                           const char* requestedName, ScriptObject* requestedType)
    : AsyncLoadOperation(label), requestedName_(requestedName != nullptr ? requestedName : ""),
      requestedType_(requestedType) {
    collectionName_.resetToEmpty();
    if (collection != nullptr) {
        // The id is kept rather than the pointer, so that gathering can find out whether the
        // collection is still live. The name serves the warning given when it is not.
        collectionId_ = collection->getInstanceId();
        collectionName_.assign(collection->collectionName());
    }
    createPathRegistry();
    // Registration follows the setup of the id and name, as the registry can reach the operation
    // from here on.
    getPathRegistry()->registerLoadOperation(this);
}

AssetCollectionLoadOperation::~AssetCollectionLoadOperation() {
    // Done before the members are destroyed, so that the registry no longer lists an operation
    // whose lists are going away.
    if (PathRegistry* registry = getPathRegistry()) registry->unregisterLoadOperation(this);
    collectionName_.release();
}

AssetCollectionLoadOperation* AssetCollectionLoadOperation::create(const AssetCollection* collection,
                                                                   const char* requestedName,
                                                                   ScriptObject* requestedType, bool all) {
    auto* operation =
        createAsyncOperation<AssetCollectionLoadOperation>(kMemFiles, collection, requestedName, requestedType);
    operation->gatherEntries(all);
    // The list is also empty when the collection is not live or nothing matched, and such an
    // operation completes with no results instead of waiting in the queue.
    if (operation->idsToLoad_.empty()) {
        operation->completeImmediately();
    } else {
        getPreloadQueue()->enqueue(operation);
    }
    return operation;
}

void AssetCollectionLoadOperation::gatherEntries(bool all) {
    ReflectedObject* object = collectionId_ != 0 ? findLiveObjectLocked(collectionId_) : nullptr;
    if (object == nullptr || !object->isDerivedFrom(*AssetCollection::staticDescriptor())) {
        StdString text = formatString("The asset collection '%s' is not loaded; nothing is loaded from it",
                                      collectionName_.text() != nullptr ? collectionName_.text() : "");
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, collectionId_);
        return;
    }
    const auto* collection = static_cast<const AssetCollection*>(object);
    const StringToEntryMultimap& entries = collection->lookup().pathMap;
    auto first = entries.begin();
    auto end = entries.end();
    if (!requestedName_.empty()) std::tie(first, end) = entries.equal_range(requestedName_);

    ObjectFileManager* manager = getObjectFileManager();
    ScriptRuntimeServices* scripts = getScriptRuntimeServices();
    const ScriptClass* wanted = scripts != nullptr ? scripts->scriptClassFromType(requestedType_) : nullptr;
    for (auto entry = first; entry != end; ++entry) {
        const InstanceId assetId = entry->second.asset.instanceId;
        // The class comes from the stored data, so an asset can be tested without loading it.
        // Entries whose class is unknown are left out.
        const ClassDescriptor* type = manager != nullptr ? manager->classOfStoredInstance(assetId) : nullptr;
        if (type == nullptr) continue;
        const bool isScriptComponent = type->classId == kClassIdScriptComponent;
        const bool byType =
            !isScriptComponent && scripts != nullptr &&
            isScriptClassOrDerived(scripts, scripts->scriptClassForEngineClass(type->classId), wanted);
        if (!isScriptComponent && !byType) continue;
        results_.insert({entry->first, entry->second});
        // The main asset alone decides where the entry's whole preload range goes. If it is not
        // live, dependencies that are already live land in the load list as well.
        DynamicArray<InstanceId>& list = findLiveObjectLocked(assetId) != nullptr ? idsAlreadyLoaded_ : idsToLoad_;
        collection->appendPreloadRange(entry->second.listStart, entry->second.listCount, list);
        // A script component does not end the search, because its script class is still untested
        // and getResults may reject it. With a component first and a match by type second, both
        // are gathered and a third entry is not looked at.
        if (byType && !all) break;
    }
    // Entries can share dependencies, so 7, 3, 7 becomes 3, 7. Sorting is needed because unique
    // removes only neighbouring duplicates; the numeric order is not the load order, which is made
    // later on the loading thread.
    std::sort(idsToLoad_.begin(), idsToLoad_.end());
    idsToLoad_.erase(std::unique(idsToLoad_.begin(), idsToLoad_.end()), idsToLoad_.end());
}

void AssetCollectionLoadOperation::executeOnLoadingThread() {
    // The gathered lists stay as the main thread made them: results asked for
    // before completion, and the unreferenced-object collection, read them
    // while this thread works. The load order is made on a copy.
    DynamicArray<InstanceId> ordered(idsToLoad_);
    if (PathRegistry* registry = getPathRegistry()) registry->prepareLoadList(collectionId_, false, ordered);
    instanceIds() = static_cast<DynamicArray<InstanceId>&&>(ordered);
    AsyncLoadOperation::executeOnLoadingThread();
}

void AssetCollectionLoadOperation::ensureLoaded() {
    for (const DynamicArray<InstanceId>* list : {&idsToLoad_, &idsAlreadyLoaded_}) {
        for (InstanceId id : *list) {
            // Each id is looked up just before its load, as the loading thread or an earlier load
            // in this loop may have made the object live meanwhile.
            if (findLiveObjectLocked(id) == nullptr) loadObjectForInstanceId(id);
        }
    }
}

void AssetCollectionLoadOperation::getResults(DynamicArray<ScriptObject*>& out, bool firstOnly) {
    out.clear();
    if (!isDone()) ensureLoaded();
    ScriptRuntimeServices* scripts = getScriptRuntimeServices();
    if (scripts == nullptr) return;
    const ScriptClass* wanted = scripts->scriptClassFromType(requestedType_);
    for (const auto& [path, entry] : results_) {
        const InstanceId id = entry.asset.instanceId;
        ReflectedObject* asset = findLiveObjectLocked(id);
        // A result may have been unloaded since it was gathered, so it is loaded again on demand
        // and skipped if that fails.
        if (asset == nullptr) asset = loadObjectForInstanceId(id);
        if (asset == nullptr) continue;
        ScriptObject* wrapper = scripts->getOrCreateScriptWrapper(asset);
        if (wrapper == nullptr) continue;
        // Script components were gathered without a type test, so unsuitable ones are dropped
        // here. Rejected objects do not count as the one result that firstOnly allows.
        if (!isScriptClassOrDerived(scripts, scripts->getScriptObjectClass(wrapper), wanted)) continue;
        out.push_back(wrapper);
        if (firstOnly) break;
    }
}

}  // namespace engine
