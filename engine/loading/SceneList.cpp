/*
 * Holds the scenes and takes them from load request through activation to unload. A load resolves
 * a name or index to files, adds an entry in the loading state and queues an operation;
 * popIntegrating later marks the scene loaded and activates it if no scene is active. An unload,
 * immediate or queued, hands the active role to another loaded scene, destroys the roots, runs the
 * callbacks and destroys the managers. scenes_ and loading_ each hold a counted reference, while
 * active_ and integrating_ are plain pointers. Script notices go through callbacks registered for
 * the list's lifetime.
 */
#include "loading/SceneList.h"

#include <algorithm>
#include <new>

#include "core/io/FileHelpers.h"
#include "core/log/CallbackHub.h"
#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "core/text/StringUtils.h"
#include "loading/AsyncOperation.h"
#include "loading/BuildConfigurationQueries.h"
#include "loading/LoadSceneOperation.h"
#include "loading/PathRegistry.h"
#include "loading/PreloadQueue.h"
#include "loading/UnloadUnusedAssetsOperation.h"
#include "objects/entities/EntityComponent.h"
#include "objects/entities/GameEntity.h"
#include "objects/files/ObjectFileManagerBase.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/serialize/ReferenceRemapper.h"
#include "objects/transform/TransformComponent.h"

namespace engine {

namespace {

SceneList* gSceneList = nullptr;

// Unloads one scene when it completes; the scene is found again by handle.
class UnloadSceneOperation final : public AsyncOperation {
public:
    UnloadSceneOperation(MemoryLabel label, int32_t handle) : AsyncOperation(label), handle_(handle) {}

    void completeOnMainThread() override {
        if (SceneList* list = getSceneList()) {
            // The scene may have left the list since the operation was queued, for example through
            // unloadAll; the operation then just finishes.
            if (SceneEntry* scene = list->findSceneByHandle(handle_)) {
                list->processSceneUnload(scene);
                list->removeScene(scene);
            }
        }
        handle_ = 0;
        setProgress(kAsyncOperationFinalProgress);
    }

private:
    int32_t handle_;
};

// Zero stands for no scene, as for the previous scene when the first one becomes active.
int32_t handleOf(const SceneEntry* scene) { return scene != nullptr ? scene->handle() : 0; }

void forwardSceneUnloaded(int32_t handle) {
    if (ScriptRuntimeServices* scripts = getScriptRuntimeServices()) scripts->onSceneUnloaded(handle);
}

void forwardSceneLoaded(int32_t handle, LoadIntegrationQueue*, int32_t mode) {
    if (ScriptRuntimeServices* scripts = getScriptRuntimeServices()) scripts->onSceneLoaded(handle, mode);
}

void forwardActiveSceneChanged(SceneEntry* previous, SceneEntry* scene) {
    if (ScriptRuntimeServices* scripts = getScriptRuntimeServices()) {
        scripts->onActiveSceneChanged(handleOf(previous), handleOf(scene));
    }
}

void markSceneManagers(MarkingContext* context) {
    if (SceneList* list = getSceneList()) {
        // The global slots hold the managers of one scene at a time, so the scenes in the list
        // report their own, active or not.
        for (SceneEntry* scene : list->scenes()) scene->markPerSceneManagersReachable(context);
    }
}

// The name of a scene as a path or a bare name: without a folder part it is
// compared with the last component.
bool sceneNameMatches(const SceneEntry& scene, const char* name, bool hasFolder) {
    const StdString& sceneName = scene.name();
    if (hasFolder) return compareIgnoreCase(sceneName.c_str(), name) == 0;
    return compareIgnoreCase(lastPathComponent(sceneName).c_str(), name) == 0;
}

}  // namespace

// A negative index means a lookup by name: first the path registry, whose match counts only if the
// object file registry has the file too, then the build's scene list. An index of 0 or more goes
// straight to the build, and the name is ignored.
bool resolveSceneReference(const char* nameOrPath, int32_t buildIndex, SceneLookupResult& out) {
    out.clear();
    const std::string_view name = nameOrPath != nullptr ? nameOrPath : "";
    BuildConfigurationQueries* build = getBuildConfigurationQueries();
    int32_t index = buildIndex;
    if (index < 0) {
        StdString path;
        StdString file;
        PathRegistry* registry = getPathRegistry();
        ObjectFileRegistry* files = getObjectFileRegistry();
        if (registry != nullptr && files != nullptr && registry->findSceneFile(name, &path, &file) &&
            files->hasNameEntry(file.c_str())) {
            // No index was looked up on this route, so buildIndex keeps the value clear() gave it.
            out.scenePath = path;
            out.sceneFilePath = file;
            out.assetPackagePath = file + kAssetPackageSuffix;
            return true;
        }
        index = build != nullptr ? build->sceneIndexForPath(name) : -1;
        if (index < 0) return false;
    }
    // With 3 scenes in the build, indexes 0 to 2 pass and 3 is refused.
    if (build == nullptr || index >= build->sceneCount()) return false;
    out.scenePath = build->scenePathAt(index);
    out.sceneFilePath = build->sceneFileNameAt(index);
    // One of the two strings is enough to go on; only when both are empty does the index count as
    // having no scene.
    if (out.scenePath.empty() && out.sceneFilePath.empty()) return false;
    out.assetPackagePath = formatString(kAssetPackagePattern, index);
    out.buildIndex = index;
    return true;
}

bool isSceneLoadable(const char* nameOrPath) {
    SceneLookupResult found;
    // The same lookup a load by name uses, with the result dropped, so nothing is queued or
    // reported here.
    return resolveSceneReference(nameOrPath != nullptr ? nameOrPath : "", -1, found);
}

SceneList::SceneList() {
    CallbackHub& hub = getCallbackHub();
    // processSceneUnload and unloadAll invoke sceneSetup with the handle of the scene that goes,
    // which is why the unload notice is registered on it.
    hub.sceneSetup().add(&forwardSceneUnloaded);
    hub.asyncLoadSecond().add(&forwardSceneLoaded);
    hub.sceneEvents().add(&forwardActiveSceneChanged);
    hub.unreferencedObjectsCollected().add(&markSceneManagers);
    installSceneRootDirectory(this);
}

SceneList::~SceneList() {
    // A directory that someone else installed in the meantime stays in place.
    if (getSceneRootDirectory() == this) installSceneRootDirectory(nullptr);
    CallbackHub& hub = getCallbackHub();
    hub.sceneSetup().remove(&forwardSceneUnloaded);
    hub.asyncLoadSecond().remove(&forwardSceneLoaded);
    hub.sceneEvents().remove(&forwardActiveSceneChanged);
    hub.unreferencedObjectsCollected().remove(&markSceneManagers);
    // A scene in both lists is released twice here, once for each list's reference.
    for (SceneEntry* scene : loading_) scene->release();
    for (SceneEntry* scene : scenes_) {
        // The release may not be the last one, so the unlinking is not left to the entry's
        // destructor.
        scene->unlinkAllRootTransforms();
        scene->release();
    }
}

LoadSceneOperation* SceneList::beginSceneLoad(const char* scenePath, const char* sceneFilePath,
                                              const char* assetPackagePath, const uint8_t* sceneId,
                                              int32_t buildIndex, int32_t mode, bool blocking,
                                              SceneEntry** outScene) {
    // Cleared first, so a refused path leaves the caller with null and not an old pointer.
    if (outScene != nullptr) *outScene = nullptr;
    // The file and package paths name files of the data folder or of a mounted
    // archive; one that would leave them is refused before anything opens it.
    StdString filePath(sceneFilePath != nullptr ? sceneFilePath : "");
    StdString packagePath(assetPackagePath != nullptr ? assetPackagePath : "");
    // The checked copies are used from here on, not the parameters, since acceptDataPath receives
    // them by pointer and may change them.
    if (!acceptDataPath(&filePath, "The scene file") || !acceptDataPath(&packagePath, "The scene's asset package")) {
        return nullptr;
    }
    // Created only after the path checks, so a refusal has nothing to undo.
    SceneEntry* scene = SceneEntry::create();
    scene->setPath(scenePath);
    scene->setAssetPackagePath(packagePath.c_str());
    scene->setSceneId(sceneId);
    scene->setBuildIndex(buildIndex);
    if (outScene != nullptr) *outScene = scene;
    // The list takes over the reference the entry was created with.
    scenes_.push_back(scene);
    return createLoadOperation(scene, filePath.c_str(), mode, blocking);
}

LoadSceneOperation* SceneList::createLoadOperation(SceneEntry* scene, const char* sceneFilePath, int32_t mode,
                                                   bool blocking) {
    auto* operation = createAsyncOperation<LoadSceneOperation>(kMemFiles, scene, sceneFilePath, mode, blocking);
    scene->setState(kSceneLoading);
    // A second reference, for loading_. popIntegrating or abortLoadingScenes gives it back.
    scene->retain();
    loading_.push_back(scene);
    getPreloadQueue()->enqueue(operation);
    // For these two modes an unused-asset collection follows the load. Its operation is released
    // at once because nothing here waits for it.
    if (mode == kSceneLoadReplace || mode == kSceneLoadWithoutSetupCollecting) {
        // Equal priorities complete in queue order: the collection runs after the load.
        queueUnloadUnusedAssets(1)->release();
    }
    // The caller receives a reference and has to release it, as loadSceneNow does.
    return operation;
}

LoadSceneOperation* SceneList::loadSceneByNameOrIndex(const char* nameOrPath, int32_t buildIndex, int32_t mode,
                                                      bool blocking) {
    SceneLookupResult found;
    if (!resolveSceneReference(nameOrPath, buildIndex, found)) {
        // The message follows the lookup: an index of 0 or more is reported even when a name was
        // given, because the name was ignored. With index -1 and an empty name there is no name to
        // quote, so the index is shown.
        const bool named = nameOrPath != nullptr && nameOrPath[0] != '\0';
        StdString text = buildIndex >= 0 || !named
                             ? formatString("The scene with build index %d cannot be loaded: it is not in the build",
                                            buildIndex)
                             : formatString("The scene '%s' cannot be loaded: it is not in the build", nameOrPath);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return nullptr;
    }
    // This route has no scene id, so null leaves the entry's id zeroed. The build index passed on
    // is the one the lookup found, which may differ from the parameter.
    return beginSceneLoad(found.scenePath.c_str(), found.sceneFilePath.c_str(), found.assetPackagePath.c_str(),
                          nullptr, found.buildIndex, mode, blocking, nullptr);
}

SceneEntry* SceneList::loadSceneNow(const char* scenePath, const char* sceneFilePath, const char* assetPackagePath,
                                    const uint8_t* sceneId, int32_t buildIndex, int32_t mode) {
    SceneEntry* scene = nullptr;
    LoadSceneOperation* operation =
        beginSceneLoad(scenePath, sceneFilePath, assetPackagePath, sceneId, buildIndex, mode, true, &scene);
    if (operation == nullptr) return nullptr;
    // The call takes no operation: it works on the queue as a whole, so other queued operations
    // are affected too.
    getPreloadQueue()->completeAll();
    operation->release();
    // A plain pointer without a reference of its own; the list owns the scene. Whether the file
    // really opened is told by fileOutcome().
    return scene;
}

SceneEntry* SceneList::createEmptyScene() {
    SceneEntry* scene = SceneEntry::create();
    scene->setPath("");
    scene->setBuildIndex(-1);
    scenes_.push_back(scene);
    // An empty scene skips the queue and loading_. Its managers are made before the state becomes
    // loaded, because activation requires that state and installs them.
    scene->setUpDefaultPerSceneManagers();
    scene->setState(kSceneLoaded);
    return scene;
}

SceneEntry* SceneList::createAndActivateEmptyScene() {
    SceneEntry* scene = createEmptyScene();
    setActiveScene(scene);
    return scene;
}

bool SceneList::canUnloadScene(SceneEntry* scene) {
    // The pointer is searched for by address before it is read, so one whose scene already left
    // the list is refused without being dereferenced.
    if (scene == nullptr || std::find(scenes_.begin(), scenes_.end(), scene) == scenes_.end()) return false;
    const int32_t state = scene->state();
    // A loading scene still has its load operation to come, and an unloading one has already been
    // accepted for unloading.
    if (state == kSceneLoading || state == kSceneUnloading) return false;
    // Only the loaded state counts: with one scene loaded and another still loading, the loaded
    // one has to stay.
    if (state == kSceneLoaded && countLoadedScenes() == 1) {
        StdString text = formatString("The scene '%s' (index %d) is the only loaded scene and is not unloaded",
                                      scene->name().c_str(), scene->indexKey());
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
        return false;
    }
    return true;
}

AsyncOperation* SceneList::unloadSceneAsync(SceneEntry* scene) {
    if (!canUnloadScene(scene)) return nullptr;
    auto* operation = createAsyncOperation<UnloadSceneOperation>(kMemFiles, scene->handle());
    // Set now and not at completion, so later requests see it. With two loaded scenes, unloading
    // the first leaves a count of 1, and a request for the second is then refused.
    scene->setState(kSceneUnloading);
    getPreloadQueue()->enqueue(operation);
    return operation;
}

bool SceneList::unloadSceneNow(SceneEntry* scene) {
    if (!canUnloadScene(scene)) return false;
    scene->setState(kSceneUnloading);
    processSceneUnload(scene);
    // Comes last, because it gives up the list's reference and may free the scene.
    removeScene(scene);
    return true;
}

bool SceneList::moveRootsAndUnload(SceneEntry* scene, SceneEntry* target) {
    // Roots still linked to the scene are destroyed by the unload, so the move has to come first.
    // With a null target, or the scene itself as target, nothing moves.
    if (scene != nullptr && target != nullptr && scene != target) scene->moveRootTransformsTo(*target);
    return unloadSceneNow(scene);
}

void SceneList::changeActiveScene(SceneEntry* previous, SceneEntry* scene) {
    // Both the pointer and the global manager slots are switched before the callbacks run, so a
    // callback that asks for the current scene gets the new one. The previous scene may be null,
    // the new one may not.
    active_ = scene;
    scene->installPerSceneManagers();
    getCallbackHub().sceneEvents().invokeAll<SceneEntry*, SceneEntry*>(previous, scene);
}

void SceneList::processSceneUnload(SceneEntry* scene) {
    // Held for the whole unload, so a callback that removes the scene from the list cannot free it
    // halfway.
    scene->retain();
    if (scene == active_) {
        // The first other loaded scene in list order takes over before anything is destroyed, so
        // its managers are already in the global slots when this scene's are destroyed. If there
        // is none, active_ stays on this scene until removeScene clears it.
        for (SceneEntry* other : scenes_) {
            if (other != scene && other->state() == kSceneLoaded) {
                changeActiveScene(scene, other);
                break;
            }
        }
    }
    scene->destroyRootObjects();
    // The callbacks run when the roots are gone but the scene's managers still exist.
    getCallbackHub().sceneSetup().invokeAll<int32_t>(scene->handle());
    scene->destroyPerSceneManagers();
    scene->setState(kSceneNotLoaded);
    scene->release();
}

// The result tells the caller whether the list held the pointer, and so whether there is a
// reference to release.
bool SceneList::removeFrom(DynamicArray<SceneEntry*>& list, SceneEntry* scene) {
    auto found = std::find(list.begin(), list.end(), scene);
    if (found == list.end()) return false;
    list.erase(found);
    return true;
}

void SceneList::removeScene(SceneEntry* scene) {
    if (scene == active_) active_ = nullptr;
    if (removeFrom(scenes_, scene)) scene->release();
}

void SceneList::unloadAll() {
    CallbackHub& hub = getCallbackHub();
    // Walked by index with the size read anew each round, because a callback may change the list
    // and invalidate an iterator.
    for (int32_t i = 0; i < scenes_.size(); ++i) {
        if (scenes_[i]->state() == kSceneLoaded) hub.sceneSetup().invokeAll<int32_t>(scenes_[i]->handle());
    }
    DynamicArray<SceneEntry*> keep(kMemSmallArray);
    for (SceneEntry* scene : scenes_) {
        // A scene still loading keeps its managers, roots and reference, so its queued operation
        // can go on with it.
        if (scene->state() == kSceneLoading) {
            keep.push_back(scene);
            continue;
        }
        scene->destroyPerSceneManagers();
        // Unlike processSceneUnload, this only unlinks the roots; their entities are not destroyed
        // here.
        if (scene->state() == kSceneLoaded) scene->unlinkAllRootTransforms();
        scene->release();
    }
    scenes_ = std::move(keep);
    // With no active scene left, the next scene that popIntegrating finishes becomes the active
    // one.
    active_ = nullptr;
}

void SceneList::abortLoadingScenes() {
    // Taken out first, so callbacks during the unloads find loading_ empty and cannot change the
    // array being walked.
    DynamicArray<SceneEntry*> loading = std::move(loading_);
    loading_ = DynamicArray<SceneEntry*>(kMemSmallArray);
    for (SceneEntry* scene : loading) {
        // Gives back the reference of loading_. The scene has to be in scenes_ still, whose
        // reference keeps it alive until removeScene.
        scene->release();
        processSceneUnload(scene);
        removeScene(scene);
    }
}

SceneEntry* SceneList::getCurrentScene() const {
    if (active_ != nullptr) return active_;
    // While a first load is integrated no scene is active yet; the innermost scene being
    // integrated answers instead.
    return integrating_.empty() ? nullptr : integrating_.back();
}

bool SceneList::setActiveScene(SceneEntry* scene) {
    // Choosing the scene that is already active also returns false, so the callbacks run only on a
    // real change.
    if (scene == nullptr || scene->state() != kSceneLoaded || scene == active_) return false;
    changeActiveScene(active_, scene);
    return true;
}

int32_t SceneList::countLoadedScenes() const {
    int32_t count = 0;
    for (const SceneEntry* scene : scenes_) count += scene->state() == kSceneLoaded ? 1 : 0;
    return count;
}

void SceneList::listScenes(DynamicArray<SceneEntry*>& out) const {
    out.clear();
    for (SceneEntry* scene : scenes_) {
        // Scenes that are loading or unloading are listed too, so a caller that needs loaded ones
        // must check the state.
        if (scene->state() != kSceneNotLoaded) out.push_back(scene);
    }
}

SceneEntry* SceneList::findSceneByHandle(int32_t handle) const {
    for (SceneEntry* scene : scenes_) {
        if (scene->handle() == handle) return scene;
    }
    return nullptr;
}

SceneEntry* SceneList::findSceneByPath(const char* path) const {
    if (path == nullptr) return nullptr;
    for (SceneEntry* scene : scenes_) {
        // An exact comparison that respects case, unlike the search by name.
        if (scene->path() == path) return scene;
    }
    return nullptr;
}

SceneEntry* SceneList::findSceneByName(const char* name) const {
    if (name == nullptr) return nullptr;
    const bool hasFolder = std::string_view(name).find('/') != std::string_view::npos;
    for (SceneEntry* scene : scenes_) {
        // When two scenes share a name, the one added to the list first is found.
        if (sceneNameMatches(*scene, name, hasFolder)) return scene;
    }
    return nullptr;
}

SceneEntry* SceneList::findSceneByIndexKey(int32_t indexKey) const {
    for (SceneEntry* scene : scenes_) {
        // Scenes created empty share the index -1, so that key finds just the first of them.
        if (scene->indexKey() == indexKey) return scene;
    }
    return nullptr;
}

bool SceneList::keepAcrossSceneLoads(ReflectedObject* object) {
    GameEntity* entity = nullptr;
    if (object != nullptr && object->isDerivedFrom(*GameEntity::staticDescriptor())) {
        entity = static_cast<GameEntity*>(object);
    } else if (object != nullptr && object->isDerivedFrom(*EntityComponent::staticDescriptor())) {
        entity = static_cast<EntityComponent*>(object)->getEntity();
    }
    TransformComponent* transform = entity != nullptr ? entity->getTransform() : nullptr;
    // A child moves and dies with its parent, so it cannot be kept alone. An entity without a
    // transform has no parent and is accepted.
    if (entity == nullptr || (transform != nullptr && transform->getParent() != nullptr)) {
        reportError(entity == nullptr ? "Only an entity or a component is kept across scene loads"
                                      : "Only a root entity is kept across scene loads; this one has a parent",
                    0, __FILE__, __LINE__, kReportWarning, object != nullptr ? object->getInstanceId() : 0);
        return false;
    }
    const InstanceId id = entity->getInstanceId();
    // Keeping an entity twice stores its id once, and the second call still succeeds.
    if (std::find(kept_.begin(), kept_.end(), id) == kept_.end()) kept_.push_back(id);
    if (transform != nullptr) {
        if (LoadedScene* scene = transform->getOwnerScene()) {
            // Off the scene's root list, the entity is no longer reached by destroyRootObjects.
            scene->removeRootTransform(*transform);
        } else {
            transform->setOwnerScene(nullptr);
        }
    }
    return true;
}

void SceneList::collectKeptObjects(DynamicArray<InstanceId>& out) {
    InstanceIdSet set;
    for (int32_t i = 0; i < kept_.size();) {
        ReflectedObject* object = resolveInstanceId(kept_[i]);
        // An object that is not in memory is loaded again; only an id that fails here as well is
        // dropped.
        if (object == nullptr) object = loadObjectForInstanceId(kept_[i]);
        if (object == nullptr) {
            // The last id fills the gap and the same index is tried again. With ids 5, 7, 9 and 5
            // gone, the list becomes 9, 7 and index 0 now checks 9. The order is not kept.
            kept_[i] = kept_.back();
            kept_.pop_back();
            continue;
        }
        // The set merges what several kept objects refer to, so an id appears once in the result.
        collectReferencedObjects(object, &set);
        ++i;
    }
    out.clear();
    for (InstanceId id : set) out.push_back(id);
}

// Takes no reference: the scene must be held elsewhere until the matching popIntegrating.
void SceneList::pushIntegrating(SceneEntry* scene) { integrating_.push_back(scene); }

void SceneList::popIntegrating() {
    if (integrating_.empty()) return;
    SceneEntry* scene = integrating_.back();
    scene->setState(kSceneLoaded);
    // Only a scene that was still in loading_ gives back that list's reference; others are left
    // with the count they have.
    if (removeFrom(loading_, scene)) scene->release();
    // Popped before activation, so the callbacks of changeActiveScene no longer find this scene on
    // the stack.
    integrating_.pop_back();
    // The first scene to finish becomes active when there is none. One that is no longer in
    // scenes_ is passed over, since active_ holds no reference to keep it alive.
    if (active_ == nullptr && scene->state() == kSceneLoaded &&
        std::find(scenes_.begin(), scenes_.end(), scene) != scenes_.end()) {
        changeActiveScene(nullptr, scene);
    }
}

SceneList* createSceneList() {
    // Repeated calls return the same list.
    if (gSceneList == nullptr) {
        void* block = memAllocate(sizeof(SceneList), alignof(SceneList), kMemScenes, 0, ENGINE_MEM_SITE);
        gSceneList = new (block) SceneList();
    }
    return gSceneList;
}

SceneList* getSceneList() { return gSceneList; }

void destroySceneList() {
    if (gSceneList == nullptr) return;
    SceneList* list = gSceneList;
    // Cleared before the destructor runs, so code called during the teardown gets null from
    // getSceneList() and not a half-destroyed list.
    gSceneList = nullptr;
    list->~SceneList();
    memFree(list, kMemScenes);
}

}  // namespace engine
