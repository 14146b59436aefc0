#pragma once
// The scene list: every scene that is loaded or loading, the active scene,
// the scenes being completed right now and the entities kept across scene
// loads. It turns requests to load or unload scenes into operations of the
// preload queue and fires the scene callbacks of the callback hub (2 scene
// unloaded, 47 active scene changed; the load operation fires 0, 5 and 6),
// which it forwards to the script runtime. It is the transforms' scene-root
// directory while it exists.
//
// Main thread only. The scene list holds one reference to each listed scene
// and one more to each loading one.
// Memory: the list and its scenes under kMemScenes, its arrays under the small-array label.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "loading/SceneEntry.h"
#include "objects/model/InstanceId.h"

namespace engine {

class LoadSceneOperation;
class ReflectedObject;
class AsyncOperation;

// What resolveSceneReference finds for a scene name, path or build index.
struct SceneLookupResult {
    StdString scenePath;
    StdString sceneFilePath;
    StdString assetPackagePath;
    int32_t buildIndex = -1;

    void clear() {
        scenePath.clear();
        sceneFilePath.clear();
        assetPackagePath.clear();
        buildIndex = -1;
    }
};

// Asset packages of archive scenes are their file followed by this; those of built scenes this pattern with the index.
constexpr const char kAssetPackageSuffix[] = ".assets";
constexpr const char kAssetPackagePattern[] = "sceneassets%d";

// A name (-1 index) is looked up through the path registry, then the build
// configuration's scene list; an index straight in the latter. False when
// nothing matches or the index is at or beyond the scene count.
bool resolveSceneReference(const char* nameOrPath, int32_t buildIndex, SceneLookupResult& out);
// Whether resolveSceneReference finds a scene for the name or path (index -1).
bool isSceneLoadable(const char* nameOrPath);

class SceneList final : public SceneRootDirectory {
public:
    SceneList();
    // Releases every scene; the forwarders leave the hub.
    ~SceneList();
    SceneList(const SceneList&) = delete;
    SceneList& operator=(const SceneList&) = delete;

    // Loading. The caller owns the returned operation's reference.
    LoadSceneOperation* beginSceneLoad(const char* scenePath, const char* sceneFilePath, const char* assetPackagePath,
                                       const uint8_t* sceneId, int32_t buildIndex, int32_t mode, bool blocking,
                                       SceneEntry** outScene);
    // Null, with an error report, when the scene is unknown.
    LoadSceneOperation* loadSceneByNameOrIndex(const char* nameOrPath, int32_t buildIndex, int32_t mode,
                                               bool blocking);
    // Loads and completes everything queued before it returns.
    SceneEntry* loadSceneNow(const char* scenePath, const char* sceneFilePath, const char* assetPackagePath,
                             const uint8_t* sceneId, int32_t buildIndex, int32_t mode);
    SceneEntry* createEmptyScene();
    SceneEntry* createAndActivateEmptyScene();

    // Unloading. Loading and unloading scenes and the only loaded one are refused.
    AsyncOperation* unloadSceneAsync(SceneEntry* scene);
    bool unloadSceneNow(SceneEntry* scene);
    // The roots move to the target first, even when the unload is then refused.
    bool moveRootsAndUnload(SceneEntry* scene, SceneEntry* target);
    // The scene replacement's clean-up: loading scenes stay, the rest go.
    void unloadAll();
    // At quit, after the preload queue stopped.
    void abortLoadingScenes();
    bool canUnloadScene(SceneEntry* scene);
    // Hands activity on, destroys the roots, fires list 2, destroys the managers, state 0.
    void processSceneUnload(SceneEntry* scene);
    void removeScene(SceneEntry* scene);

    // Queries.
    SceneEntry* getCurrentScene() const;
    bool setActiveScene(SceneEntry* scene);
    SceneEntry* activeScene() const { return active_; }
    int32_t countLoadedScenes() const;
    // The scenes not in state 0, in list order.
    void listScenes(DynamicArray<SceneEntry*>& out) const;
    SceneEntry* findSceneByHandle(int32_t handle) const;
    SceneEntry* findSceneByPath(const char* path) const;
    SceneEntry* findSceneByName(const char* name) const;
    SceneEntry* findSceneByIndexKey(int32_t indexKey) const;
    const DynamicArray<SceneEntry*>& scenes() const { return scenes_; }
    const DynamicArray<SceneEntry*>& loadingScenes() const { return loading_; }

    // Kept entities: an entity (or a component's entity) without a parent transform.
    bool keepAcrossSceneLoads(ReflectedObject* object);
    const DynamicArray<InstanceId>& keptEntities() const { return kept_; }
    // Every kept entity and what it references, ascending; vanished ones leave the list.
    void collectKeptObjects(DynamicArray<InstanceId>& out);

    // Completion of a load.
    void pushIntegrating(SceneEntry* scene);
    void popIntegrating();

    // The transforms' directory.
    LoadedScene* currentScene() override { return getCurrentScene(); }
    LoadedScene* lastLoadedScene() override { return scenes_.empty() ? nullptr : scenes_.back(); }

private:
    LoadSceneOperation* createLoadOperation(SceneEntry* scene, const char* sceneFilePath, int32_t mode,
                                            bool blocking);
    void changeActiveScene(SceneEntry* previous, SceneEntry* scene);
    bool removeFrom(DynamicArray<SceneEntry*>& list, SceneEntry* scene);

    DynamicArray<SceneEntry*> scenes_ = DynamicArray<SceneEntry*>(kMemSmallArray);
    DynamicArray<SceneEntry*> loading_ = DynamicArray<SceneEntry*>(kMemSmallArray);
    SceneEntry* active_ = nullptr;
    DynamicArray<SceneEntry*> integrating_ = DynamicArray<SceneEntry*>(kMemSmallArray);
    DynamicArray<InstanceId> kept_ = DynamicArray<InstanceId>(kMemSmallArray);
};

// The one scene list; null before createSceneList and after destroySceneList.
SceneList* createSceneList();
SceneList* getSceneList();
void destroySceneList();

}  // namespace engine
