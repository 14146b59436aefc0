// The scene module: queries on one scene by its handle, a scene's roots and
// name, the active scene, the scene list with loading, unloading, creating
// and merging scenes, and build index <-> scene path. Scenes are named by
// their handle (0 for none); the scene list does the work.

#include <cstring>

#include "core/containers/DynamicArray.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/LoadSceneOperation.h"
#include "loading/SceneList.h"
#include "objects/entities/GameEntity.h"
#include "objects/entities/TransformLinks.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/transform/TransformComponent.h"
#include "script/bindings/BindingRegistration.h"
#include "script/bindings/InternalCallConventions.h"
#include "script/bindings/ScriptOperationObjects.h"
#include "script/bindings/ScriptStringArg.h"
#include "script/runtime/ScriptClassCache.h"
#include "script/runtime/ScriptComponentLookup.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine {
namespace {

// These two values become the mode argument of loadSceneByNameOrIndex; loadSceneAsyncThunk picks
// one from the script's additive flag.
constexpr int32_t kLoadModeSingle = 0;
constexpr int32_t kLoadModeAdditive = 1;
// Bit 0 of the object restriction flags: immediate destruction is not allowed now.
constexpr uint32_t kImmediateDestructionForbidden = 1;

// Every thunk that takes a handle resolves it here on each call, so no scene pointer is kept
// between calls. Handle 0 and a list that does not exist both give null without a lookup, and
// callers treat that null like a handle the list does not know.
SceneEntry* findScene(int32_t handle) {
    SceneList* list = getSceneList();
    return list != nullptr && handle != 0 ? list->findSceneByHandle(handle) : nullptr;
}

// The reverse of findScene: a null scene becomes handle 0, so a failed lookup can be handed to
// scripts without a raise.
int32_t handleOf(const SceneEntry* scene) { return scene != nullptr ? scene->handle() : 0; }

// Without a build configuration the count is 0, which makes sceneByBuildIndexThunk reject every
// index.
int32_t buildSceneCount() {
    const BuildConfigurationQueries* build = getBuildConfigurationQueries();
    return build != nullptr ? build->sceneCount() : 0;
}

// --- One scene ------------------------------------------------------------------

uint8_t isValidThunk(int32_t handle) {
    // Valid means only that the list still finds the handle. The state is not looked at, so a
    // scene can be valid here while isLoadedThunk answers false.
    return callStatic([=] { return scriptBoolResult(findScene(handle) != nullptr); });
}

uint8_t isLoadedThunk(int32_t handle) {
    return callStatic([=] {
        const SceneEntry* scene = findScene(handle);
        // Only kSceneLoaded counts; a scene in any other state answers false, as does an unknown
        // handle.
        return scriptBoolResult(scene != nullptr && scene->state() == kSceneLoaded);
    });
}

int32_t loadStateThunk(int32_t handle) {
    return callStatic([=] {
        const SceneEntry* scene = findScene(handle);
        // An unknown handle reads the same as a listed scene in state kSceneNotLoaded; a script
        // tells the two apart through isValidThunk.
        return scene != nullptr ? scene->state() : kSceneNotLoaded;
    });
}

int32_t buildIndexThunk(int32_t handle) {
    return callStatic([=] {
        const SceneEntry* scene = findScene(handle);
        // An unknown handle gives -1, because 0 is a usable build index.
        return scene != nullptr ? scene->buildIndex() : -1;
    });
}

int32_t rootCountThunk(int32_t handle) {
    return callStatic([=] {
        const SceneEntry* scene = findScene(handle);
        return scene != nullptr ? scene->countRootTransforms() : 0;
    });
}

// The list's item array is replaced when it is shorter than the roots.
void getRootObjectsThunk(int32_t handle, ScriptObject* list) {
    callStatic([=] {
        const SceneEntry* scene = findScene(handle);
        // An unknown handle or a null list returns before anything is written, so the script's
        // list keeps its former contents.
        if (scene == nullptr || list == nullptr) return;
        // Two passes: the scene first gives its root transforms, then each is mapped to its
        // entity. Both arrays are temporary and live only until the list has been filled.
        DynamicArray<TransformComponent*> roots(kMemScratch);
        scene->collectRootTransforms(roots);
        DynamicArray<ReflectedObject*> entities(kMemScratch);
        for (TransformComponent* transform : roots) {
            if (transform == nullptr) continue;
            // A transform without an entity is skipped, so the list can end up shorter than the
            // number rootCountThunk reports. With 5 roots of which one has no entity, the script
            // receives 4 objects.
            if (GameEntity* entity = entityOfTransform(*transform)) entities.push_back(entity);
        }
        ScriptClassCache* cache = getScriptClassCache();
        // The element class is needed when the list's item array has to be replaced. It is null
        // while the class cache does not exist, and that null is passed on.
        ScriptClass* elementClass = cache != nullptr ? cache->classAt(kScriptCacheEngineObjectClass) : nullptr;
        fillScriptListWithObjects(list, elementClass, entities.data(), static_cast<int32_t>(entities.size()));
    });
}

ScriptString* pathThunk(int32_t handle) {
    // The return type is spelled out because the body returns both nullptr and a ScriptString*,
    // which a deduced return type would not accept.
    return callStatic([=]() -> ScriptString* {
        const SceneEntry* scene = findScene(handle);
        // An unknown handle gives a null string without a raise.
        if (scene == nullptr) return nullptr;
        // The length is passed along, so the text does not have to be scanned for its end.
        return newScriptStringWithLength(scene->path().data(), static_cast<uint32_t>(scene->path().size()));
    });
}

ScriptString* nameThunk(int32_t handle) {
    return callStatic([=]() -> ScriptString* {
        const SceneEntry* scene = findScene(handle);
        if (scene == nullptr) return nullptr;
        // Built like the path: pointer and length from the scene's own text, and null for an
        // unknown handle.
        return newScriptStringWithLength(scene->name().data(), static_cast<uint32_t>(scene->name().size()));
    });
}

void setNameThunk(int32_t handle, ScriptString* name) {
    const EngineString text = ScriptStringArg(name).asStdString();
    callStatic([&] {
        SceneEntry* scene = findScene(handle);
        // Renaming an unknown handle does nothing and raises nothing, unlike the merge and
        // activation calls, which raise for it.
        if (scene == nullptr) return;
        // A path marks a scene that came from a file, and its name is fixed. Only a scene with an
        // empty path goes on to setName.
        if (!scene->path().empty()) {
            raiseScriptInvalidOperationError("The scene '%s' was loaded from a file and keeps its name",
                                             scene->path().c_str());
            return;
        }
        scene->setName(text.c_str());
    });
}

void activeSceneThunk(int32_t* outHandle) {
    callStatic([=] {
        // No scene list and no current scene both write handle 0, so the script always gets a
        // defined value.
        SceneList* list = getSceneList();
        *outHandle = handleOf(list != nullptr ? list->getCurrentScene() : nullptr);
    });
}

// Not found or not loaded raise; `role` names the scene in the message.
SceneEntry* loadedSceneOrRaise(int32_t handle, const char* role) {
    // Stricter than listedSceneOrRaise: exactly kSceneLoaded passes, so a scene in any state in
    // between is refused too. After a null result the caller must return at once, since the raise
    // has already been made.
    SceneEntry* scene = findScene(handle);
    if (scene == nullptr) {
        raiseScriptInvalidArgumentError("The %s scene is not valid", role);
        return nullptr;
    }
    if (scene->state() != kSceneLoaded) {
        raiseScriptInvalidArgumentError("The %s scene '%s' is not loaded", role, scene->name().c_str());
        return nullptr;
    }
    return scene;
}

void mergeScenesThunk(const int32_t* source, const int32_t* destination) {
    callStatic([=] {
        // The destination is checked first, so when both handles are bad the script sees the
        // message about the destination. Returning after the first failure also keeps a second
        // raise from following it.
        SceneEntry* into = loadedSceneOrRaise(*destination, "destination");
        if (into == nullptr) return;
        SceneEntry* from = loadedSceneOrRaise(*source, "source");
        // Merging a scene into itself ends here quietly. Going on would move its roots onto itself
        // and then unload the scene that holds them.
        if (from == nullptr || from == into) return;
        // The list needs no null test: both scenes were found through it. The source scene is gone
        // from use afterwards, as the call moves its roots and unloads it.
        getSceneList()->moveRootsAndUnload(from, into);
    });
}

// --- The scene list -------------------------------------------------------------

int32_t loadedSceneCountThunk() {
    return callStatic([] {
        SceneList* list = getSceneList();
        // This counts every entry of the list whatever its state, and it is the same bound
        // sceneAtThunk checks against, so a script can loop from 0 to this count minus 1.
        return list != nullptr ? static_cast<int32_t>(list->scenes().size()) : 0;
    });
}

int32_t buildSceneCountThunk() {
    return callStatic([] { return buildSceneCount(); });
}

// Not found, or in state 0, raise.
SceneEntry* listedSceneOrRaise(int32_t handle) {
    // Looser than loadedSceneOrRaise: every state except kSceneNotLoaded passes. Activating a
    // scene and moving an object into one both use this check, while merging needs the strict one.
    SceneEntry* scene = findScene(handle);
    if (scene == nullptr) {
        raiseScriptInvalidArgumentError("The scene is not valid");
        return nullptr;
    }
    if (scene->state() == kSceneNotLoaded) {
        raiseScriptInvalidArgumentError("The scene '%s' is not loaded", scene->name().c_str());
        return nullptr;
    }
    return scene;
}

uint8_t setActiveSceneThunk(const int32_t* handle) {
    return callStatic([=]() -> uint8_t {
        // The handle arrives by address and is read without a null test, so the script side has to
        // pass a real one. A bad scene raises and gives 0; otherwise the list decides whether the
        // switch succeeded.
        SceneEntry* scene = listedSceneOrRaise(*handle);
        if (scene == nullptr) return 0;
        return scriptBoolResult(getSceneList()->setActiveScene(scene));
    });
}

void sceneByBuildIndexThunk(int32_t index, int32_t* outHandle) {
    callStatic([=] {
        *outHandle = 0;
        // With 3 build scenes, indexes 0 to 2 pass while -1 and 3 raise. The out handle was set to
        // 0 beforehand, so it is defined after the raise as well.
        if (index < 0 || index >= buildSceneCount()) {
            raiseScriptInvalidArgumentError("The build index %d is outside the list of %d build scenes", index,
                                            buildSceneCount());
            return;
        }
        // An index inside the build range may still belong to a scene the list does not find; that
        // gives handle 0 and no raise.
        SceneList* list = getSceneList();
        *outHandle = handleOf(list != nullptr ? list->findSceneByIndexKey(index) : nullptr);
    });
}

void sceneAtThunk(int32_t index, int32_t* outHandle) {
    callStatic([=] {
        *outHandle = 0;
        SceneList* list = getSceneList();
        // A missing list counts as 0 scenes, so every index then fails the range test below and
        // the list is never used through a null pointer. The index is a position in the list, not
        // a build index.
        const int32_t count = list != nullptr ? static_cast<int32_t>(list->scenes().size()) : 0;
        if (index < 0 || index >= count) {
            raiseScriptIndexOutOfRangeError("The scene index %d is outside the %d loaded scenes", index, count);
            return;
        }
        *outHandle = list->scenes()[index]->handle();
    });
}

ScriptObject* loadSceneAsyncThunk(ScriptString* name, int32_t buildIndex, int32_t additive, int32_t secondFlag) {
    // The name is converted to an engine string before the lambda runs; the lambda captures it by
    // reference, so the text stays alive for the whole load call.
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&]() -> ScriptObject* {
        SceneList* list = getSceneList();
        if (list == nullptr) return nullptr;
        // Name and build index are both passed on unchanged, and the list settles which one
        // selects the scene. Any failure it reports as a null operation becomes a null object for
        // the script.
        LoadSceneOperation* operation = list->loadSceneByNameOrIndex(
            text.c_str(), buildIndex, scriptBoolArg(additive) ? kLoadModeAdditive : kLoadModeSingle,
            scriptBoolArg(secondFlag));
        if (operation == nullptr) return nullptr;
        // The record object stores an untyped pointer, so the cast to the AsyncOperation base must
        // come first. unloadSceneThunk stores that same base pointer type under the same script
        // class, and a LoadSceneOperation address could differ from it.
        return newScriptRecordObject(kScriptCacheAsyncOperationClass, static_cast<AsyncOperation*>(operation));
    });
}

void moveObjectToSceneThunk(ScriptObject* wrapper, const int32_t* handle) {
    callStatic([=] {
        // The target scene is checked before the object, so a bad scene is reported first even
        // when the wrapper is null too.
        SceneEntry* scene = listedSceneOrRaise(*handle);
        if (scene == nullptr) return;
        ReflectedObject* object = scriptWrapperEngineObject(wrapper);
        // The wrapper has no engine object behind it, which is raised as a null reference and not
        // as a bad argument.
        if (object == nullptr) {
            raiseNullReferenceError();
            return;
        }
        // This type test is what makes the static_cast to GameEntity below valid.
        if (!object->isDerivedFrom(*GameEntity::staticDescriptor())) {
            raiseScriptInvalidArgumentError("Only entities move to another scene");
            return;
        }
        TransformComponent* transform = static_cast<GameEntity*>(object)->getTransform();
        // Only the top of a hierarchy can move, because a scene keeps root transforms. A child has
        // to be detached from its parent first.
        if (transform == nullptr || transform->getParent() != nullptr) {
            raiseScriptInvalidArgumentError("Only root entities move to another scene; '%s' is not one",
                                            object->getName());
            return;
        }
        // The transform leaves its old scene before it joins the new one, so it is not listed as a
        // root of both. A transform without an owner scene is simply added.
        if (LoadedScene* previous = transform->getOwnerScene()) previous->removeRootTransform(*transform);
        scene->addRootTransform(*transform);
    });
}

void sceneByPathThunk(ScriptString* path, int32_t* outHandle) {
    const EngineString text = ScriptStringArg(path).asStdString();
    callStatic([&] {
        // The search covers the scene list, not the build configuration, and finding nothing gives
        // handle 0 without a raise.
        SceneList* list = getSceneList();
        *outHandle = handleOf(list != nullptr ? list->findSceneByPath(text.c_str()) : nullptr);
    });
}

void sceneByNameThunk(ScriptString* name, int32_t* outHandle) {
    const EngineString text = ScriptStringArg(name).asStdString();
    callStatic([&] {
        // As with the lookup by path, no match gives handle 0; the state of a match is not
        // checked.
        SceneList* list = getSceneList();
        *outHandle = handleOf(list != nullptr ? list->findSceneByName(text.c_str()) : nullptr);
    });
}

void createSceneThunk(ScriptString* name, int32_t* outHandle) {
    // The argument object is kept beside the converted text because a null string and an empty one
    // both convert to empty text. Only isNull tells them apart, and they raise different errors.
    const ScriptStringArg argument(name);
    const EngineString text = argument.asStdString();
    callStatic([&] {
        *outHandle = 0;
        if (argument.isNull()) {
            raiseScriptArgumentNullError("sceneName");
            return;
        }
        // This also catches a string whose first character is NUL, since the conversion stops
        // there.
        if (text.empty()) {
            raiseScriptInvalidArgumentError("A new scene needs a name");
            return;
        }
        SceneList* list = getSceneList();
        if (list == nullptr) return;
        // Names must be unique at creation, and the test has to run before createEmptyScene so
        // that a refused call leaves no unnamed scene in the list.
        if (list->findSceneByName(text.c_str()) != nullptr) {
            raiseScriptInvalidArgumentError("A scene named '%s' is already loaded", text.c_str());
            return;
        }
        SceneEntry* scene = list->createEmptyScene();
        scene->setName(text.c_str());
        *outHandle = scene->handle();
    });
}

ScriptObject* unloadSceneThunk(ScriptString* name, int32_t buildIndex, int32_t immediately, uint8_t* outResult) {
    const EngineString text = ScriptStringArg(name).asStdString();
    return callStatic([&]() -> ScriptObject* {
        *outResult = 0;
        const bool now = scriptBoolArg(immediately);
        // The restriction is tested before any lookup, so a forbidden immediate unload raises even
        // if the scene does not exist. An asynchronous unload is not held back by it.
        if (now && (getObjectRestrictionFlags() & kImmediateDestructionForbidden) != 0) {
            raiseScriptInvalidOperationError("A scene cannot be unloaded at once here: objects may not be destroyed "
                                             "immediately now");
            return nullptr;
        }
        SceneList* list = getSceneList();
        SceneEntry* scene = nullptr;
        // A build index of -1 means the text selects the scene; with any other value the text is
        // used only in the error message. Text without a slash, such as "Arena", is looked up as a
        // name, while "Levels/Arena" is treated as a path.
        if (list != nullptr && buildIndex == -1) {
            if (std::strchr(text.c_str(), '/') == nullptr) {
                scene = list->findSceneByName(text.c_str());
            } else {
                const BuildConfigurationQueries* build = getBuildConfigurationQueries();
                // The build configuration completes the path before the search. Without one, the
                // text is searched for exactly as given.
                const StdString path =
                    build != nullptr ? build->completeScenePath(std::string_view(text.c_str(), text.size()))
                                     : StdString(text.c_str());
                scene = list->findSceneByPath(path.c_str());
            }
        } else if (list != nullptr) {
            scene = list->findSceneByIndexKey(buildIndex);
        }
        // A missing scene list ends here too, because the scene stayed null. Past this point the
        // list is known to exist.
        if (scene == nullptr) {
            raiseScriptInvalidArgumentError("No loaded scene to unload is named '%s' or has build index %d",
                                            text.c_str(), buildIndex);
            return nullptr;
        }
        // The immediate form reports only through outResult and returns no object. The
        // asynchronous form sets outResult to 1 and returns the operation, so a null return alone
        // does not mean failure.
        if (now) {
            *outResult = scriptBoolResult(list->unloadSceneNow(scene));
            return nullptr;
        }
        AsyncOperation* operation = list->unloadSceneAsync(scene);
        // When no operation was started, outResult keeps the 0 written at the top.
        if (operation == nullptr) return nullptr;
        *outResult = 1;
        return newScriptRecordObject(kScriptCacheAsyncOperationClass, operation);
    });
}

// --- Build indexes and paths ----------------------------------------------------

ScriptString* scenePathByBuildIndexThunk(int32_t index) {
    return callStatic([=] {
        SceneLookupResult found;
        // An index that does not resolve gives a string object and not null, unlike pathThunk with
        // an unknown handle.
        if (!resolveSceneReference("", index, found)) return newScriptStringUtf8("");
        return newScriptStringWithLength(found.scenePath.data(), static_cast<uint32_t>(found.scenePath.size()));
    });
}

int32_t buildIndexByPathThunk(ScriptString* path) {
    const EngineString text = ScriptStringArg(path).asStdString();
    return callStatic([&] {
        SceneLookupResult found;
        // An unresolved path gives -1, the same value buildIndexThunk uses for no index.
        if (!resolveSceneReference(text.c_str(), -1, found)) return -1;
        return found.buildIndex;
    });
}

// Entry n here names the function at entry n of kSceneCallFunctions. The two tables are matched by
// position alone, so a call must be added, removed or moved in both; a slip would bind a name to a
// function with other parameters. Both end with a null entry.
constexpr const char* kSceneCallNames[] = {
    "Engine.Scenes.Scene::IsValidInternal",
    "Engine.Scenes.Scene::IsLoadedInternal",
    "Engine.Scenes.Scene::GetLoadStateInternal",
    "Engine.Scenes.Scene::GetBuildIndexInternal",
    "Engine.Scenes.Scene::GetRootCountInternal",
    "Engine.Scenes.Scene::GetRootObjectsInternal",
    "Engine.Scenes.Scene::GetPathInternal",
    "Engine.Scenes.Scene::GetNameInternal",
    "Engine.Scenes.Scene::SetNameInternal",
    "Engine.Scenes.SceneManager::GetActiveSceneInternal",
    "Engine.Scenes.SceneManager::MergeScenesInternal",
    "Engine.Scenes.SceneManager::GetLoadedSceneCount",
    "Engine.Scenes.SceneManager::GetBuildSceneCount",
    "Engine.Scenes.SceneManager::SetActiveSceneInternal",
    "Engine.Scenes.SceneManager::GetSceneByBuildIndexInternal",
    "Engine.Scenes.SceneManager::GetSceneAtInternal",
    "Engine.Scenes.SceneManager::LoadSceneAsyncInternal",
    "Engine.Scenes.SceneManager::MoveObjectToSceneInternal",
    "Engine.Scenes.SceneManager::GetSceneByPathInternal",
    "Engine.Scenes.SceneManager::GetSceneByNameInternal",
    "Engine.Scenes.SceneManager::CreateSceneInternal",
    "Engine.Scenes.SceneManager::UnloadSceneInternal",
    "Engine.Scenes.SceneManager::GetScenePathByBuildIndex",
    "Engine.Scenes.SceneManager::GetBuildIndexByScenePath",
    nullptr,
};
// The casts drop every signature, so the compiler cannot check a thunk against its script
// declaration. Parameter types and order have to be kept in step by hand.
const void* const kSceneCallFunctions[] = {
    reinterpret_cast<const void*>(&isValidThunk),
    reinterpret_cast<const void*>(&isLoadedThunk),
    reinterpret_cast<const void*>(&loadStateThunk),
    reinterpret_cast<const void*>(&buildIndexThunk),
    reinterpret_cast<const void*>(&rootCountThunk),
    reinterpret_cast<const void*>(&getRootObjectsThunk),
    reinterpret_cast<const void*>(&pathThunk),
    reinterpret_cast<const void*>(&nameThunk),
    reinterpret_cast<const void*>(&setNameThunk),
    reinterpret_cast<const void*>(&activeSceneThunk),
    reinterpret_cast<const void*>(&mergeScenesThunk),
    reinterpret_cast<const void*>(&loadedSceneCountThunk),
    reinterpret_cast<const void*>(&buildSceneCountThunk),
    reinterpret_cast<const void*>(&setActiveSceneThunk),
    reinterpret_cast<const void*>(&sceneByBuildIndexThunk),
    reinterpret_cast<const void*>(&sceneAtThunk),
    reinterpret_cast<const void*>(&loadSceneAsyncThunk),
    reinterpret_cast<const void*>(&moveObjectToSceneThunk),
    reinterpret_cast<const void*>(&sceneByPathThunk),
    reinterpret_cast<const void*>(&sceneByNameThunk),
    reinterpret_cast<const void*>(&createSceneThunk),
    reinterpret_cast<const void*>(&unloadSceneThunk),
    reinterpret_cast<const void*>(&scenePathByBuildIndexThunk),
    reinterpret_cast<const void*>(&buildIndexByPathThunk),
    nullptr,
};

}  // namespace

// Hands both tables over in one call; the scene calls are bound only once this has run.
void registerSceneBindings() { registerInternalCalls(kSceneCallNames, kSceneCallFunctions); }

}  // namespace engine
