/*
 * Loads assets from a collection synchronously by path and script type, and checks whether stored
 * data suits this build. A typed load goes through each entry in stages: its script assets, its
 * main object, the type test, and the remaining dependencies only after a match. The single and
 * the all-assets loads share that loop and differ in the range they pass and in whether it stops
 * early. The checks report through a message that is cleared first, so an empty text goes with
 * success. The last function picks the collection out of a finished download.
 */
#include "loading/AssetCollectionQueries.h"

#include <cstring>

#include "core/text/Format.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/CachedDownloadOperation.h"
#include "loading/ContainerStreamDecoder.h"
#include "loading/PathRegistry.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/ScriptRuntimeServices.h"

namespace engine {

namespace {

ReflectedObject* liveOrLoaded(InstanceId id) {
    ReflectedObject* object = findLiveObjectLocked(id);
    // A live object is returned as it is, so repeated requests for shared dependencies do not load
    // them again.
    return object != nullptr ? object : loadObjectForInstanceId(id);
}

}  // namespace

void loadEntryObjects(const AssetCollection& collection, const AssetCollectionEntry& entry, bool scriptsOnly) {
    DynamicArray<InstanceId> ids(kMemScratch);
    collection.appendPreloadRange(entry.listStart, entry.listCount, ids);
    createPathRegistry();
    // The ids are put in order before the first load, so that an object's dependencies are there
    // when it is loaded. With scriptsOnly the list is also cut down to script assets.
    getPathRegistry()->sortIntoLoadOrder(&collection, dependencyNameRange(&collection), scriptsOnly, ids);
    for (InstanceId id : ids) {
        if (id != 0) liveOrLoaded(id);
    }
}

void loadAssetsOfScriptType(ScriptObject* wantedType, const AssetCollection& collection,
                            StringToEntryMultimap::const_iterator first, StringToEntryMultimap::const_iterator end,
                            DynamicArray<ReflectedObject*>& out, bool stopAtFirst) {
    ScriptRuntimeServices* scripts = getScriptRuntimeServices();
    const ScriptClass* wanted = scripts != nullptr ? scripts->scriptClassFromType(wantedType) : nullptr;
    for (auto entry = first; entry != end; ++entry) {
        // The script classes have to exist before the main object gets its wrapper, or the type
        // test below would have no class to look at.
        loadEntryObjects(collection, entry->second, true);
        const InstanceId id = entry->second.asset.instanceId;
        if (id == 0) continue;
        ReflectedObject* object = liveOrLoaded(id);
        // Without a script runtime the entry's scripts and main object are still loaded, but
        // nothing is appended.
        if (object == nullptr || scripts == nullptr) continue;
        ScriptObject* wrapper = scripts->getOrCreateScriptWrapper(object);
        if (wrapper == nullptr) continue;
        const ScriptClass* scriptClass = scripts->getScriptObjectClass(wrapper);
        if (scriptClass == nullptr || !scripts->isScriptSubclassOf(scriptClass, wanted)) continue;
        // Only a matching entry pays for its full preload range. A rejected one has cost its
        // script assets and its main object, which stay loaded.
        loadEntryObjects(collection, entry->second, false);
        out.push_back(object);
        if (stopAtFirst) return;
    }
}

ReflectedObject* loadAssetFromCollection(const AssetCollection& collection, const char* name, ScriptObject* type) {
    const AssetCollectionLookup::EntryRange range = collection.lookup().findEntryByPath(name);
    DynamicArray<ReflectedObject*> found(kMemScratch);
    // Stopping at the first match leaves later entries under the same name untouched, so found
    // holds at most one object.
    loadAssetsOfScriptType(type, collection, range.first, range.second, found, true);
    return found.empty() ? nullptr : found[0];
}

void loadAllAssetsFromCollection(const AssetCollection& collection, const char* name, ScriptObject* type,
                                 DynamicArray<ReflectedObject*>& out) {
    const StringToEntryMultimap& entries = collection.lookup().pathMap;
    AssetCollectionLookup::EntryRange range{entries.begin(), entries.end()};
    // A null or empty name keeps the range over the whole map set above.
    if (name != nullptr && name[0] != 0) range = collection.lookup().findEntryByPath(name);
    loadAssetsOfScriptType(type, collection, range.first, range.second, out, false);
}

ReflectedObject* loadMainAssetOfCollection(const AssetCollection& collection) {
    const AssetCollectionEntry& main = collection.mainAsset();
    // A live main asset is returned at once, without going through its preload range.
    if (ReflectedObject* live = findLiveObjectLocked(main.asset.instanceId)) return live;
    loadEntryObjects(collection, main, true);
    DynamicArray<InstanceId> preload(kMemScratch);
    const ObjectReference asset = collection.appendMainAssetPreload(preload);
    if (asset.instanceId == 0) return nullptr;
    // The dependencies are resolved before the main asset itself, which comes last and is the only
    // result handed back. A dependency that fails to resolve does not stop the others.
    for (InstanceId id : preload) resolveInstanceId(id);
    return resolveInstanceId(asset.instanceId);
}

bool checkCollectionVersion(const AssetCollection& collection, const char* collectionName, StdString* errorText) {
    errorText->clear();
    // Version 1 passes and version 0 is refused. There is no upper limit here, so a higher version
    // passes too.
    if (collection.getCollectionVersion() >= 1) return true;
    *errorText = formatString(
        "The asset collection '%s' was stored in a form this build cannot read; it has to be built again",
        collectionName != nullptr ? collectionName : "");
    return false;
}

bool checkTypeHashes(const char* objectFilePath, const char* collectionName, StdString* errorText) {
    errorText->clear();
    const char* name = collectionName != nullptr ? collectionName : "";
    ObjectFileRegistry* manager = getObjectFileRegistry();
    if (manager == nullptr || objectFilePath == nullptr) {
        *errorText = formatString("The asset collection '%s' has no object file to check", name);
        return false;
    }
    const BuildConfigurationQueries* build = getBuildConfigurationQueries();
    // The lock is held from the reader lookup to the end of the comparison, because the reader and
    // its type table belong to the registry. The loop leaves by break rather than return, so the
    // unlock below is always reached.
    manager->lock();
    ObjectFileReader* reader = manager->readerForPath(objectFilePath);
    // A reader with schema trees skips the loop and keeps this true, while a missing reader makes
    // the result false from the start.
    bool matches = reader != nullptr;
    bool scriptMismatch = false;
    if (reader != nullptr && !reader->hasSchemaTrees()) {
        for (const ObjectTypeEntry& type : reader->types()) {
            const bool isScript = type.classId == kClassIdScriptComponent;
            Identifier16 expected;
            if (build != nullptr) {
                if (isScript) {
                    Identifier16 key;
                    // The script hash of the type entry is copied into an identifier to serve as
                    // the lookup key. Engine classes are looked up by their descriptor instead.
                    std::memcpy(key.bytes, type.scriptHash, sizeof(key.bytes));
                    expected = build->lookupScriptTypeHash(key);
                } else {
                    expected = build->lookupClassTypeHash(type.descriptor);
                }
            }
            if (std::memcmp(expected.bytes, type.typeHash, sizeof(expected.bytes)) != 0) {
                matches = false;
                // The kind of the first mismatch selects the message. If the first type matches
                // and the second, a script component, does not, the text speaks of scripts and a
                // third type is never compared.
                scriptMismatch = isScript;
                break;
            }
        }
    }
    manager->unlock();
    // After the unlock the reader pointer is only compared with null and no longer followed.
    if (reader == nullptr) {
        *errorText = formatString("The asset collection '%s' names the object file '%s', which cannot be opened", name,
                                  objectFilePath);
    } else if (!matches) {
        *errorText = formatString(scriptMismatch
                                      ? "The asset collection '%s' holds scripts built differently from this build's"
                                      : "The asset collection '%s' holds objects stored for a different build of "
                                        "the engine",
                                  name);
    }
    return matches;
}

void closeObjectFiles(const DynamicArray<StdString>& paths) {
    ObjectFileRegistry* manager = getObjectFileRegistry();
    if (manager == nullptr) return;
    for (const StdString& path : paths) manager->closeFile(path.c_str(), true);
}

}  // namespace engine

namespace engine {

AssetCollection* CachedDownloadOperation::getResultCollection(DownloadOperation* handler) {
    if (handler == nullptr || !handler->checkSucceeded()) return nullptr;
    handler->waitForCompletion();
    // A cached download holds its collection itself. For other kinds it comes from the container
    // decoder, and a handler without one gives null.
    if (handler->resultKind() == kDownloadResultOfCachedDownload) return handler->getResult();
    ContainerStreamDecoder* decoder = handler->containerDecoder();
    if (decoder == nullptr) return nullptr;
    // The decoder answers only with an asset collection.
    return decoder->collection();
}

}  // namespace engine
