// The resource module: objects the build stored under resource paths, by
// path and type, every one of a folder, loads in the background, built-in
// resources by type and name, and unloading.

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "loading/BuiltinResourceTable.h"
#include "loading/GeneratedMaterialManager.h"
#include "loading/ResourceFolderIndex.h"
#include "loading/UnloadUnusedAssetsOperation.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/ObjectRegistry.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptOperationObjects.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponentLookup.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {
namespace {

// Each thunk turns its script strings into native text, then runs its work inside callStatic, and
// the table at the end ties it to its script-side name. The two synchronous path loads share one
// route: the resource folder index supplies entries, matchEntry loads each and picks the object or
// component to return, and pending generated materials are finished before the result goes back.
// The background load and the unused-asset unload instead return a script object wrapping an
// operation. Built-in resources bypass the folder index and are looked up in their own table.
constexpr int32_t kUnloadUnusedMode = 1;

// The object of the entry when it is of the class, else the entity's component of the type; null for no match.
ScriptObject* matchEntry(InstanceId id, ScriptClass* requested, ScriptTypeObject* type) {
    ReflectedObject* object = ResourceFolderIndex::loadWithDependencies(id);
    if (object == nullptr) return nullptr;
    ScriptObject* wrapper = getOrCreateScriptWrapper(object);
    if (wrapper != nullptr && isScriptSubclassOf(getScriptObjectClass(wrapper), requested)) return wrapper;
    if (object->isDerivedFrom(*GameEntity::staticDescriptor())) {
        return findComponentOfTypeForScript(*static_cast<GameEntity*>(object), type);
    }
    return nullptr;
}

// Generated textures of what was loaded are ready before the script sees it.
void waitForGeneratedMaterials() {
    if (GeneratedMaterialManager* materials = getGeneratedMaterialManager()) {
        if (materials->hasPendingWork()) materials->update(true);
    }
}

// Raising does not leave the calling function, so a caller must return at once when this gives
// null. A type that maps to no class raises the same error as a null type.
ScriptClass* requestedClassOrRaise(ScriptTypeObject* type) {
    ScriptClass* requested = type != nullptr ? getScriptClassFromType(type) : nullptr;
    if (requested == nullptr) raiseNullReferenceErrorFormatted("The type of the resource to load is null");
    return requested;
}

// A short ASCII path is read in place (cut at a NUL, as every string argument
// is); others through the UTF-8 copy.
constexpr int32_t kShortPathUnits = 256;

ScriptObject* loadThunk(ScriptString* path, ScriptTypeObject* type) {
    const ScriptStringArg argument(path);
    char shortPath[kShortPathUnits];
    // Exactly 256 units still fit, because the key is a view with an explicit length and needs no
    // terminator in the buffer.
    int32_t shortLength = argument.length();
    bool isShort = shortLength <= kShortPathUnits;
    for (int32_t i = 0; isShort && i < shortLength; ++i) {
        const uint16_t unit = argument.chars()[i];
        if (unit == 0) {
            // Shortening the length also ends the loop: for the units a, b, NUL, c it becomes 2
            // and the key is "ab".
            shortLength = i;
        } else if (unit > 127) {
            // One unit above 127 drops the whole in-place copy, and the key is then built from the
            // UTF-8 text instead.
            isShort = false;
        } else {
            shortPath[i] = static_cast<char>(unit);
        }
    }
    // Declared outside the lambda because key may point into it, just as it may point into
    // shortPath; both must outlive the lookup.
    const EngineString text = isShort ? EngineString() : argument.asStdString();
    const std::string_view key = isShort ? std::string_view(shortPath, size_t(shortLength))
                                         : std::string_view(text.c_str(), text.size());
    return callStatic([&]() -> ScriptObject* {
        ScriptClass* requested = requestedClassOrRaise(type);
        if (requested == nullptr) return nullptr;
        ResourceFolderIndex* index = getResourceFolderIndex();
        const ResourceFolderIndex::Range range = index->findPath(key);
        ScriptObject* found = nullptr;
        // Several entries can share a path, so they are tried in index order until one fits. With
        // first 4 and count 3, a match at entry 5 stops the loop and entry 6 is not loaded. A path
        // without entries gives null and no exception.
        for (int32_t i = 0; i < range.count && found == nullptr; ++i) {
            found = matchEntry(index->allEntries()[range.first + i].instanceId, requested, type);
        }
        waitForGeneratedMaterials();
        return found;
    });
}

ScriptArray* loadAllThunk(ScriptString* folder, ScriptTypeObject* type) {
    const ScriptStringArg folderArg(folder);
    const EngineString text = folderArg.asStdString();
    return callStatic([&]() -> ScriptArray* {
        // Null is tested on the argument, as the copied text is not used to tell a null folder
        // from an empty one. An empty folder string passes on to the normalization.
        if (folderArg.isNull()) {
            raiseScriptInvalidArgumentError("The folder of the resources to load is null");
            return nullptr;
        }
        ScriptClass* requested = requestedClassOrRaise(type);
        if (requested == nullptr) return nullptr;
        // Only the folder is normalized here; entry paths are compared as the index stores them.
        const StdString normalized = normalizeResourcePath(std::string_view(text.c_str(), text.size()));
        DynamicArray<InstanceId> matches(kMemScratch);
        ResourceFolderIndex* index = getResourceFolderIndex();
        const DynamicArray<ResourceFolderEntry>& entries = index->allEntries();
        for (int32_t i = 0; i < static_cast<int32_t>(entries.size()); ++i) {
            const ResourceFolderEntry& entry = entries[i];
            if (!isPathInFolder(std::string_view(entry.path.data(), entry.path.size()), normalized)) continue;
            if (ScriptObject* match = matchEntry(entry.instanceId, requested, type)) {
                // Ids are kept instead of wrapper pointers, and each is resolved again when the
                // array is filled. For a component match this is the component's id, not that of
                // the entry.
                matches.push_back(getInstanceIdFromScriptWrapper(match));
            }
        }
        waitForGeneratedMaterials();
        ScriptClassCache* cache = getScriptClassCache();
        // The array's element class is the cached engine object class whatever type was requested,
        // so the script side receives a general array. No matches give a length of zero.
        ScriptClass* elementClass = cache != nullptr ? cache->classAt(kScriptCacheEngineObjectClass) : nullptr;
        ScriptArray* array = newScriptArray(elementClass, int32_t(kScriptArrayRefSize), static_cast<int32_t>(matches.size()));
        if (array == nullptr) return nullptr;
        for (int32_t i = 0; i < static_cast<int32_t>(matches.size()); ++i) {
            scriptArraySetRef(array, i, getOrCreateScriptWrapper(findLiveObject(matches[i])));
        }
        return array;
    });
}

// A resource request: the operation, the path argument and the type argument.
ScriptObject* loadAsyncThunk(ScriptString* path, ScriptTypeObject* type) {
    const EngineString text = ScriptStringArg(path).asStdString();
    return callStatic([&]() -> ScriptObject* {
        // The load starts from the path alone; the type takes no part here and is only stored in
        // the request.
        AsyncOperation* operation = startResourceLoadAsync(std::string_view(text.c_str(), text.size()));
        ScriptObject* request = newScriptRecordObject(kScriptCacheResourceRequestClass, operation);
        if (request == nullptr) {
            // No script object took the operation, so its reference is given back here. On success
            // it stays with the request.
            operation->release();
            return nullptr;
        }
        // The layout must agree with the script class: the operation pointer comes first, then
        // path and type one pointer apart, at 8 and 16 bytes past the native offset on a 64-bit
        // build.
        char* fields = reinterpret_cast<char*>(request) + kScriptWrapperNativeOffset;
        scriptStoreRef(fields + sizeof(void*), reinterpret_cast<ScriptObject*>(path));
        scriptStoreRef(fields + 2 * sizeof(void*), reinterpret_cast<ScriptObject*>(type));
        return request;
    });
}

ScriptObject* builtinResourceThunk(ScriptTypeObject* type, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&]() -> ScriptObject* {
        ScriptClass* requested = type != nullptr ? getScriptClassFromType(type) : nullptr;
        if (requested == nullptr) {
            raiseNullReferenceErrorFormatted("The type of the built-in resource is null");
            return nullptr;
        }
        if (text.empty()) {
            raiseScriptInvalidArgumentError("A built-in resource needs a name");
            return nullptr;
        }
        // A script class without a native counterpart gives null quietly, unlike the null type and
        // empty name above, which raise.
        const ClassDescriptor* native = nativeClassForScriptClass(requested);
        BuiltinResourceTable* table = getBuiltinResourceTable();
        if (native == nullptr || table == nullptr) return nullptr;
        ScriptObject* wrapper = getOrCreateScriptWrapper(table->find(native, text.c_str()));
        // The table searches by native class, so the script class is checked again before the
        // wrapper is returned.
        return wrapper != nullptr && isScriptSubclassOf(getScriptObjectClass(wrapper), requested) ? wrapper : nullptr;
    });
}

void unloadAssetThunk(ScriptObject* wrapper) {
    callStatic([=] { unloadAssetFromScript(scriptWrapperEngineObject(wrapper)); });
}

ScriptObject* unloadUnusedAssetsThunk() {
    return callStatic([]() -> ScriptObject* {
        // The unload is only queued here; the script gets the operation, whose reference is
        // released if its wrapper cannot be made.
        AsyncOperation* operation = queueUnloadUnusedAssets(kUnloadUnusedMode);
        ScriptObject* object = newScriptRecordObject(kScriptCacheAsyncOperationClass, operation);
        if (object == nullptr) operation->release();
        return object;
    });
}

constexpr const char* kResourceCallNames[] = {
    "Engine.Scenes.Resources::Load",
    "Engine.Scenes.Resources::LoadAll",
    "Engine.Scenes.Resources::LoadAsyncInternal",
    "Engine.Scenes.Resources::GetBuiltinResource",
    "Engine.Scenes.Resources::UnloadAsset",
    "Engine.Scenes.Resources::UnloadUnusedAssets",
    nullptr,
};
// Paired with the names by position, both ending in null. A new call needs its entry at the same
// index in each, or a name would be bound to a function with other parameters.
const void* const kResourceCallFunctions[] = {
    reinterpret_cast<const void*>(&loadThunk),
    reinterpret_cast<const void*>(&loadAllThunk),
    reinterpret_cast<const void*>(&loadAsyncThunk),
    reinterpret_cast<const void*>(&builtinResourceThunk),
    reinterpret_cast<const void*>(&unloadAssetThunk),
    reinterpret_cast<const void*>(&unloadUnusedAssetsThunk),
    nullptr,
};

}  // namespace

void registerResourceBindings() { registerInternalCalls(kResourceCallNames, kResourceCallFunctions); }

}  // namespace engine
