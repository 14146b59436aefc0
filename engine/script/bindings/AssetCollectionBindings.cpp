// The asset-collection module: collections made from container files or
// bytes (at once, or through a create request that a script waits on), assets
// loaded from them by name and type (at once or through a load request), their
// names and scene paths, their unloading, and the queries of a collection
// table asset (entry hashes, names and dependencies).

#include <cstring>
#include <thread>

#include "core/containers/DynamicArray.h"
#include "core/text/StringUtils.h"
#include "loading/AssetCollection.h"
#include "loading/AssetCollectionCreateOperation.h"
#include "loading/AssetCollectionLoadOperation.h"
#include "loading/AssetCollectionQueries.h"
#include "loading/IdentifierTableAsset.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneUnloading.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptOperationObjects.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptManager.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptWrappers.h"

namespace engine {
namespace {

// Carries script calls on asset collections, their requests and collection table assets over to
// the engine's loading code and turns the answers into script objects, strings and arrays. A call
// that finishes at once runs an operation, wraps its result and lets the operation go. An
// asynchronous call instead starts an operation and ties it to a request object, which later calls
// use to reach the operation again. Two parallel tables at the end pair script method names with
// functions, and registration hands both over together.
constexpr const char kNullCreateRequest[] = "The asset collection request has no operation behind it";
// Raised by both result calls of a load request, so a script sees the same text whether it asks
// for one asset or for all of them.
constexpr const char kNullLoadRequest[] = "The asset load request has no operation behind it";
// Raised by the type check that the loads by name share. It is passed on as an argument of a "%s"
// format, never as the format itself.
constexpr const char kNullType[] = "The type of the asset to load is null";

// ---- Arrays ----

template <typename List>
ScriptArray* newScriptStringArray(const List& strings) {
    // A null manager and a missing string class end the same way, with a null array and no error
    // raised here, so a script caller can get null instead of an empty array. An empty list with
    // the class present asks for an array of length 0.
    ScriptManager* manager = getScriptManager();
    ScriptClass* stringClass = manager != nullptr ? manager->commonClasses().stringClass : nullptr;
    if (stringClass == nullptr) return nullptr;
    // The length is fixed here from strings.size(), and the loop below then fills one slot for
    // each string. The list must therefore not change in between.
    ScriptArray* array = newScriptArray(stringClass, int32_t(kScriptArrayRefSize), static_cast<int32_t>(strings.size()));
    if (array == nullptr) return nullptr;
    int32_t index = 0;
    for (const StdString& text : strings) {
        // The length goes along with the characters, so the string does not depend on a
        // terminating zero. For the list "a", "bc" the loop stores a one-character string at index
        // 0 and a two-character one at index 1.
        ScriptString* element = newScriptStringWithLength(text.data(), static_cast<uint32_t>(text.size()));
        scriptArraySetRef(array, index++, reinterpret_cast<ScriptObject*>(element));
    }
    return array;
}

// Script objects of the engine's root object class, one per wrapper, in order.
ScriptArray* newEngineObjectArray(const DynamicArray<ScriptObject*>& wrappers) {
    // The element class is the root object class whatever type a load asked for, so a script that
    // wants an array of the narrower type has to convert the elements itself. Without the cache or
    // the class the answer is null, while an empty wrapper list still goes on to make an array of
    // length 0.
    ScriptClassCache* cache = getScriptClassCache();
    ScriptClass* elementClass = cache != nullptr ? cache->classAt(kScriptCacheEngineObjectClass) : nullptr;
    if (elementClass == nullptr) return nullptr;
    return newScriptArrayOf(wrappers.data(), static_cast<int32_t>(wrappers.size()), elementClass);
}

// ---- Creating collections ----

ScriptObject* collectionWrapperOf(const ContainerLoadOperation& operation) {
    // The operation must have finished and must still be held by the caller, because the
    // collection is read out of it here. A creation that gave no collection comes back to the
    // script as null, with nothing raised at this point.
    AssetCollection* collection = AssetCollectionCreateOperation::resultCollection(operation);
    return collection != nullptr ? getOrCreateScriptWrapper(collection) : nullptr;
}

// The operation becomes the request's engine object; without the request
// class (its lookup has reported that) the operation is let go.
ScriptObject* newCreateRequest(ContainerLoadOperation* operation) {
    // Releases only on failure: on success the request object keeps the operation, and a release
    // here would take it away from under the later calls on that request. Callers must not release
    // the operation after this call in either case.
    ScriptObject* request = newScriptRecordObject(kScriptCacheCollectionCreateRequestClass, operation);
    if (request == nullptr) operation->release();
    return request;
}

// The bytes of a script byte array; null and 0 for a null array.
const uint8_t* byteArrayData(ScriptArray* bytes, uint64_t* length) {
    *length = bytes != nullptr ? static_cast<uint64_t>(getScriptArrayLengthApi(bytes)) : 0;
    // The 1 is the element size in bytes, so the array length equals the byte count. The pointer
    // leads into the script array's own storage and is not a copy.
    return bytes != nullptr ? static_cast<const uint8_t*>(getScriptArrayElementAddress(bytes, 0, 1)) : nullptr;
}

ScriptObject* createFromMemoryAsyncThunk(ScriptArray* bytes, uint32_t checksum) {
    return callStatic([&]() -> ScriptObject* {
        // A null array gives a null request without raising, and the test comes before any
        // operation exists, so there is nothing to release on this path.
        if (bytes == nullptr) return nullptr;
        uint64_t length = 0;
        const uint8_t* data = byteArrayData(bytes, &length);
        MemoryContainerLoadOperation* operation = AssetCollectionCreateOperation::createForMemory(checksum);
        // The load is started before the request object is made. If making the request then fails,
        // newCreateRequest lets the already started operation go.
        AssetCollectionCreateOperation::startMemoryLoad(operation, data, length);
        return newCreateRequest(operation);
    });
}

ScriptObject* createFromMemoryThunk(ScriptArray* bytes, uint32_t checksum) {
    return callStatic([&]() -> ScriptObject* {
        if (bytes == nullptr) return nullptr;
        uint64_t length = 0;
        const uint8_t* data = byteArrayData(bytes, &length);
        MemoryContainerLoadOperation* operation = AssetCollectionCreateOperation::createForMemory(checksum);
        // Runs the whole load inside this call, so no request object is needed and the result can
        // be read on the next line.
        AssetCollectionCreateOperation::runMemoryLoadNow(operation, data, length);
        // The wrapper has to be taken before the release, since the collection is reached through
        // the operation. The release then runs whether or not a wrapper was made, so a failed load
        // does not leave the operation behind.
        ScriptObject* wrapper = collectionWrapperOf(*operation);
        operation->release();
        return wrapper;
    });
}

ScriptObject* createFromFileAsyncThunk(ScriptString* path, uint32_t checksum, uint64_t offset) {
    // The text is converted before the call body and lives until this function returns, so the
    // pointer from c_str() stays valid while the operation is created and started.
    const EngineString text = ScriptStringArg(path).asStdString();
    return callStatic([&]() -> ScriptObject* {
        FileContainerLoadOperation* operation =
            AssetCollectionCreateOperation::createForFile(text.c_str(), checksum, offset);
        // The path, checksum and offset were all given to the operation when it was created, so
        // starting it needs nothing more. A file problem is not tested here; the script finds out
        // through the request.
        AssetCollectionCreateOperation::startFileLoad(operation);
        return newCreateRequest(operation);
    });
}

ScriptObject* createFromFileThunk(ScriptString* path, uint32_t checksum, uint64_t offset) {
    const EngineString text = ScriptStringArg(path).asStdString();
    return callStatic([&]() -> ScriptObject* {
        FileContainerLoadOperation* operation =
            AssetCollectionCreateOperation::createForFile(text.c_str(), checksum, offset);
        // Same order as the load from memory: run to the end, wrap the collection, then release.
        // Only the way the operation is created and run differs.
        AssetCollectionCreateOperation::runFileLoadNow(operation);
        ScriptObject* wrapper = collectionWrapperOf(*operation);
        operation->release();
        return wrapper;
    });
}

// Blocks until the creation has finished, integrating other loads meanwhile.
ScriptObject* createRequestResultThunk(ScriptObject* request) {
    return callStatic([&]() -> ScriptObject* {
        return callOnRecordOrRaise<ContainerLoadOperation>(
            request, kNullCreateRequest, [](ContainerLoadOperation& operation) -> ScriptObject* {
                // The waiting thread does integration work itself instead of only sleeping. An
                // operation that is already done skips the loop, so asking the same request again
                // costs only the wrapper lookup.
                while (!operation.isDone()) {
                    getPreloadQueue()->integrateWithinBudget();
                    // Asks a second time because the integration just above may have finished the
                    // operation; the thread then goes straight to the result instead of giving up
                    // its time slice first.
                    if (!operation.isDone()) std::this_thread::yield();
                }
                return collectionWrapperOf(operation);
            });
    });
}

void skipValidationThunk(ScriptObject* request) {
    // Only ever switches the check off: no call in this module sets it to true again. A request
    // without an operation raises the same error as asking it for its collection.
    callStatic([&] {
        callOnRecordOrRaise<ContainerLoadOperation>(
            request, kNullCreateRequest, [](ContainerLoadOperation& operation) { operation.setCheckCompatibility(false); });
    });
}

// ---- Loading from a collection ----

// False after raising: a collection of scenes holds no assets to load.
bool checkAssetCollection(const AssetCollection& collection, ScriptTypeObject* type) {
    // The scene test comes first, so a collection of scenes combined with a null type raises the
    // invalid-operation error and not the null-reference one. After false the caller must return
    // at once, as an error is already pending and a second one should not be raised.
    if (collection.isSceneCollection()) {
        raiseScriptInvalidOperationError(
            "Assets cannot be loaded from an asset collection of scenes; load its scenes through the scene functions");
        return false;
    }
    if (type == nullptr) {
        raiseNullReferenceErrorFormatted("%s", kNullType);
        return false;
    }
    return true;
}

// The loading functions take the type as a plain script object. This changes only the pointer's
// static type, and null stays null, which is why callers run checkAssetCollection first.
ScriptObject* typeHandle(ScriptTypeObject* type) { return reinterpret_cast<ScriptObject*>(type); }

ScriptObject* mainAssetThunk(ScriptObject* self) {
    return callOnReceiver<AssetCollection>(self, [](AssetCollection& collection) -> ScriptObject* {
        // Takes no name or type, so the shared check with its type test is not used here. A
        // collection without a main asset gives null.
        ReflectedObject* asset = loadMainAssetOfCollection(collection);
        return asset != nullptr ? getOrCreateScriptWrapper(asset) : nullptr;
    });
}

ScriptObject* loadAssetThunk(ScriptObject* self, ScriptString* name, ScriptTypeObject* type) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<AssetCollection>(self, [&](AssetCollection& collection) -> ScriptObject* {
        if (!checkAssetCollection(collection, type)) return nullptr;
        // The name goes on exactly as the script wrote it; unlike in containsThunk, no
        // lower-casing happens at this level. An asset that is not found gives null without an
        // error.
        ReflectedObject* asset = loadAssetFromCollection(collection, text.c_str(), typeHandle(type));
        return asset != nullptr ? getOrCreateScriptWrapper(asset) : nullptr;
    });
}

ScriptArray* loadAssetWithSubAssetsThunk(ScriptObject* self, ScriptString* name, ScriptTypeObject* type) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<AssetCollection>(self, [&](AssetCollection& collection) -> ScriptArray* {
        if (!checkAssetCollection(collection, type)) return nullptr;
        DynamicArray<ReflectedObject*> assets(kMemScratch);
        // Fills the list in place, and an empty list is not an error: the script then gets an
        // array of length 0, whereas a failed check above gives null.
        loadAllAssetsFromCollection(collection, text.c_str(), typeHandle(type), assets);
        DynamicArray<ScriptObject*> wrappers(kMemScratch);
        for (ReflectedObject* asset : assets) {
            // Assets that get no wrapper are left out instead of leaving a null element. With
            // three assets of which one has no wrapper, the script receives an array of length 2,
            // so positions need not match the engine's list.
            if (ScriptObject* wrapper = getOrCreateScriptWrapper(asset)) wrappers.push_back(wrapper);
        }
        return newEngineObjectArray(wrappers);
    });
}

// Shared by both asynchronous loads; the flag all is the only difference between them and is
// handed to the operation. The check runs before the operation is created, so wrong arguments
// raise at the call itself and not later through the request.
ScriptObject* startLoad(ScriptObject* self, ScriptString* name, ScriptTypeObject* type, bool all) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<AssetCollection>(self, [&](AssetCollection& collection) -> ScriptObject* {
        if (!checkAssetCollection(collection, type)) return nullptr;
        AssetCollectionLoadOperation* operation =
            AssetCollectionLoadOperation::create(&collection, text.c_str(), typeHandle(type), all);
        ScriptObject* request = newScriptRecordObject(kScriptCacheCollectionLoadRequestClass, operation);
        // The request holds the operation from here on. Only when no request could be made does
        // this function have to give the operation up itself.
        if (request == nullptr) operation->release();
        return request;
    });
}

ScriptObject* loadAssetAsyncThunk(ScriptObject* self, ScriptString* name, ScriptTypeObject* type) {
    return startLoad(self, name, type, false);
}

ScriptObject* loadAssetWithSubAssetsAsyncThunk(ScriptObject* self, ScriptString* name, ScriptTypeObject* type) {
    return startLoad(self, name, type, true);
}

uint8_t containsThunk(ScriptObject* self, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<AssetCollection>(self, [&](AssetCollection& collection) {
        // The lookup is asked with a lower-case path, so "Icons/Sword.PNG" is searched as
        // "icons/sword.png". Only ASCII letters are folded; other characters must match as they
        // are.
        const StdString lowered = stringToLowerAscii(std::string_view(text.c_str(), text.size()));
        const AssetCollectionLookup::EntryRange range = collection.lookup().findEntryByPath(lowered.c_str());
        // The lookup answers with a pair of positions, first to second, and equal positions mean
        // an empty range. One match or several both count as contained.
        return scriptBoolResult(range.first != range.second);
    });
}

ScriptArray* assetNamesThunk(ScriptObject* self) {
    return callOnReceiver<AssetCollection>(self, [](AssetCollection& collection) {
        DynamicArray<StdString> names(kMemScratch);
        // The names are gathered into a scratch list first because a script array needs its length
        // when it is made.
        collection.appendAssetNames(names);
        return newScriptStringArray(names);
    });
}

ScriptArray* scenePathsThunk(ScriptObject* self) {
    return callOnReceiver<AssetCollection>(self, [](AssetCollection& collection) {
        DynamicArray<StdString> paths(kMemScratch);
        // Works like the asset names. There is no test for the kind of collection, so the list is
        // simply whatever the collection appends, and an empty one becomes an array of length 0.
        collection.appendScenePaths(paths);
        return newScriptStringArray(paths);
    });
}

void unloadThunk(ScriptObject* self, int32_t destroyLoadedObjects) {
    callOnReceiver<AssetCollection>(self, [&](AssetCollection& collection) {
        // The script's boolean arrives as a 32-bit integer and is converted before use. Unloading
        // is the last step on purpose: nothing may touch the collection reference after it.
        unloadAssetCollection(&collection, scriptBoolArg(destroyLoadedObjects));
    });
}

// ---- Load requests ----

ScriptObject* requestAssetThunk(ScriptObject* request) {
    return callStatic([&]() -> ScriptObject* {
        return callOnRecordOrRaise<AssetCollectionLoadOperation>(
            request, kNullLoadRequest, [](AssetCollectionLoadOperation& operation) -> ScriptObject* {
                DynamicArray<ScriptObject*> found(kMemScratch);
                // The results are already script objects, so they need no wrapping here. The true
                // asks for the single-asset form, and requestAllAssetsThunk passes false.
                operation.getResults(found, true);
                // Guards the index: a load that found nothing gives the script null, not an error.
                return found.empty() ? nullptr : found[0];
            });
    });
}

ScriptArray* requestAllAssetsThunk(ScriptObject* request) {
    return callStatic([&]() -> ScriptArray* {
        return callOnRecordOrRaise<AssetCollectionLoadOperation>(
            request, kNullLoadRequest, [](AssetCollectionLoadOperation& operation) -> ScriptArray* {
                DynamicArray<ScriptObject*> found(kMemScratch);
                operation.getResults(found, false);
                // With no results this makes an array of length 0, where the single-asset call
                // answers null.
                return newEngineObjectArray(found);
            });
    });
}

// ---- Collection table asset ----

void entryHashThunk(ScriptObject* self, ScriptString* name, uint8_t* out) {
    const EngineString text = ScriptStringArg(name).asStdString();
    callOnReceiver<IdentifierTableAsset>(self, [&](IdentifierTableAsset& table) {
        const Identifier16 hash = table.getIdentifier(text.c_str());
        // Writes the raw hash bytes straight into the caller's buffer, which must have room for
        // all of them. Copying byte by byte puts no alignment demand on that buffer.
        std::memcpy(out, hash.bytes, sizeof hash.bytes);
    });
}

ScriptArray* allNamesThunk(ScriptObject* self) {
    return callOnReceiver<IdentifierTableAsset>(self, [](IdentifierTableAsset& table) {
        StringList names;
        // The table fills a StringList and not a DynamicArray; newScriptStringArray is a template
        // so that it can take both.
        table.getAllNames(names);
        return newScriptStringArray(names);
    });
}

ScriptArray* namesWithVariantsThunk(ScriptObject* self) {
    return callOnReceiver<IdentifierTableAsset>(self, [](IdentifierTableAsset& table) {
        StringList names;
        // Differs from allNamesThunk only in the query: the table itself picks out the marked
        // names, and nothing is filtered here.
        table.getMarkedNames(names);
        return newScriptStringArray(names);
    });
}

ScriptArray* directDependenciesThunk(ScriptObject* self, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<IdentifierTableAsset>(self, [&](IdentifierTableAsset& table) {
        StringList names;
        // The name is passed on as written, and the list starts empty. If the table adds nothing,
        // for whatever reason, the script sees an array of length 0.
        table.getDirectDependencies(text.c_str(), names);
        return newScriptStringArray(names);
    });
}

ScriptArray* allDependenciesThunk(ScriptObject* self, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callOnReceiver<IdentifierTableAsset>(self, [&](IdentifierTableAsset& table) {
        StringList names;
        // Following dependencies of dependencies is left to the table; this call only converts its
        // answer, in the order the table gives it.
        table.getAllDependencies(text.c_str(), names);
        return newScriptStringArray(names);
    });
}

// Entry n here belongs to entry n of the function table below, so both must be changed together
// and in the same order. For example, index 8 is LoadAssetAsyncInternal and must meet
// loadAssetAsyncThunk, with the sub-asset load following at index 9. The closing null marks the
// end.
constexpr const char* kAssetCollectionCallNames[] = {
    "Engine.Scenes.AssetCollection::CreateFromMemoryAsyncInternal",
    "Engine.Scenes.AssetCollection::CreateFromMemoryImmediate",
    "Engine.Scenes.AssetCollection::CreateFromFileAsyncInternal",
    "Engine.Scenes.AssetCollection::CreateFromFileInternal",
    "Engine.Scenes.AssetCollectionCreateRequest::GetCollection",
    "Engine.Scenes.AssetCollectionCreateRequest::SkipValidation",
    "Engine.Scenes.AssetCollection::GetMainAsset",
    "Engine.Scenes.AssetCollection::LoadAssetInternal",
    "Engine.Scenes.AssetCollection::LoadAssetAsyncInternal",
    "Engine.Scenes.AssetCollection::LoadAssetWithSubAssetsInternal",
    "Engine.Scenes.AssetCollection::LoadAssetWithSubAssetsAsyncInternal",
    "Engine.Scenes.AssetCollection::Contains",
    "Engine.Scenes.AssetCollection::GetAllAssetNames",
    "Engine.Scenes.AssetCollection::GetAllScenePaths",
    "Engine.Scenes.AssetCollection::Unload",
    "Engine.Scenes.AssetCollectionLoadRequest::GetAsset",
    "Engine.Scenes.AssetCollectionLoadRequest::GetAllAssets",
    "Engine.Scenes.IdentifierTableAsset::GetEntryHashInternal",
    "Engine.Scenes.IdentifierTableAsset::GetAllNames",
    "Engine.Scenes.IdentifierTableAsset::GetNamesWithVariants",
    "Engine.Scenes.IdentifierTableAsset::GetDirectDependencies",
    "Engine.Scenes.IdentifierTableAsset::GetAllDependencies",
    nullptr,
};
// The casts drop every signature, so the compiler cannot notice a swapped pair or a wrong
// parameter list. Each function must match its script declaration in argument order, widths and
// return type, for instance a 32-bit integer for the boolean of Unload and a byte for the answer
// of Contains.
const void* const kAssetCollectionCallFunctions[] = {
    reinterpret_cast<const void*>(&createFromMemoryAsyncThunk),
    reinterpret_cast<const void*>(&createFromMemoryThunk),
    reinterpret_cast<const void*>(&createFromFileAsyncThunk),
    reinterpret_cast<const void*>(&createFromFileThunk),
    reinterpret_cast<const void*>(&createRequestResultThunk),
    reinterpret_cast<const void*>(&skipValidationThunk),
    reinterpret_cast<const void*>(&mainAssetThunk),
    reinterpret_cast<const void*>(&loadAssetThunk),
    reinterpret_cast<const void*>(&loadAssetAsyncThunk),
    reinterpret_cast<const void*>(&loadAssetWithSubAssetsThunk),
    reinterpret_cast<const void*>(&loadAssetWithSubAssetsAsyncThunk),
    reinterpret_cast<const void*>(&containsThunk),
    reinterpret_cast<const void*>(&assetNamesThunk),
    reinterpret_cast<const void*>(&scenePathsThunk),
    reinterpret_cast<const void*>(&unloadThunk),
    reinterpret_cast<const void*>(&requestAssetThunk),
    reinterpret_cast<const void*>(&requestAllAssetsThunk),
    reinterpret_cast<const void*>(&entryHashThunk),
    reinterpret_cast<const void*>(&allNamesThunk),
    reinterpret_cast<const void*>(&namesWithVariantsThunk),
    reinterpret_cast<const void*>(&directDependenciesThunk),
    reinterpret_cast<const void*>(&allDependenciesThunk),
    nullptr,
};

}  // namespace

void registerAssetCollectionBindings() {
    // No count is passed, so the null entries that close the tables must stay last. A new call
    // needs a name and a function inserted at the same index before them.
    registerInternalCalls(kAssetCollectionCallNames, kAssetCollectionCallFunctions);
}

}  // namespace engine
