#pragma once
// One scene that is loaded or loading: its handle, paths and name, its build
// index, its state, its four per-scene managers (global manager slots 24 to
// 27) and the list of its root transforms. Transforms reach it as a
// LoadedScene (objects/transform/SceneRoots.h); the scene list owns it.
//
// Main thread only, except that a scene load's background part reads the
// strings (nothing changes them while it runs).
// Ownership: reference counted, created with one reference; the last release
// destroys it and frees it under kMemScenes.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "objects/model/InstanceId.h"
#include "objects/transform/SceneRoots.h"

namespace engine {

class LoadIntegrationQueue;
struct MarkingContext;

constexpr int32_t kSceneNotLoaded = 0;
constexpr int32_t kSceneLoading = 1;
constexpr int32_t kSceneLoaded = 2;
constexpr int32_t kSceneUnloading = 3;

constexpr int32_t kFirstPerSceneManagerSlot = 24;
constexpr int32_t kPerSceneManagerCount = 4;
constexpr int32_t kSceneIdSize = 16;

class SceneEntry final : public LoadedScene {
public:
    // The handle comes from the instance-id counter, so it never equals an object's id.
    SceneEntry();
    ~SceneEntry();
    SceneEntry(const SceneEntry&) = delete;
    SceneEntry& operator=(const SceneEntry&) = delete;

    static SceneEntry* create();
    void retain() { referenceCount_.fetch_add(1, std::memory_order_relaxed); }
    void release();
    int32_t referenceCount() const { return referenceCount_.load(std::memory_order_acquire); }

    int32_t handle() const { return handle_; }
    void clearHandle() { handle_ = 0; }
    const StdString& path() const { return path_; }
    // Also sets the name: the path without folders and extension.
    void setPath(const char* path);
    const StdString& name() const { return name_; }
    void setName(const char* name);
    const StdString& assetPackagePath() const { return assetPackagePath_; }
    void setAssetPackagePath(const char* path);
    const uint8_t* sceneId() const { return sceneId_; }
    void setSceneId(const uint8_t* id);
    int32_t buildIndex() const { return buildIndex_; }
    void setBuildIndex(int32_t index) { buildIndex_ = index; }
    // The one int32 that names the scene in messages: its build index.
    int32_t indexKey() const { return buildIndex_; }
    int32_t state() const { return state_; }
    void setState(int32_t state) { state_ = state; }
    // What the load made of the scene's file, set when the load completes: it
    // opened with scene objects, it could not be opened (reported), or it
    // opened but held nothing a scene is made of.
    enum class FileOutcome : uint8_t { notLoaded, loaded, failed, notAScene };
    FileOutcome fileOutcome() const { return fileOutcome_; }
    void setFileOutcome(FileOutcome outcome) { fileOutcome_ = outcome; }
    InstanceId perSceneManager(int32_t index) const { return perSceneManagers_[index]; }

    // A transform not linked yet is linked after the head and gets this owner
    // scene; a linked one is left as it is.
    void addRootTransform(TransformComponent& transform) override;
    // Unlinks when linked; always clears the owner scene.
    void removeRootTransform(TransformComponent& transform) override;
    int32_t countRootTransforms() const;
    // The root that was linked first; null when none.
    TransformComponent* firstRootTransform() const;
    // The root transforms, the one linked first first.
    void collectRootTransforms(DynamicArray<TransformComponent*>& out) const;
    void unlinkAllRootTransforms();
    // Destroys the entity of the first root transform until none is left.
    void destroyRootObjects();
    // Every root transform moves into the target's list, owner scene the target.
    void moveRootTransformsTo(SceneEntry& target);

    // Per-scene managers from the queue's first bucket, missing ones made.
    void setUpPerSceneManagers(const LoadIntegrationQueue* queue);
    void setUpDefaultPerSceneManagers() { setUpPerSceneManagers(nullptr); }
    void installPerSceneManagers();
    void destroyPerSceneManagers();
    void markPerSceneManagersReachable(MarkingContext* context);

private:
    std::atomic<int32_t> referenceCount_{1};
    int32_t handle_ = 0;
    StdString path_;
    StdString name_;
    StdString assetPackagePath_;
    uint8_t sceneId_[kSceneIdSize] = {};
    int32_t buildIndex_ = -1;
    int32_t state_ = kSceneNotLoaded;
    FileOutcome fileOutcome_ = FileOutcome::notLoaded;
    InstanceId perSceneManagers_[kPerSceneManagerCount] = {};
    // A circular list: next is the newest root, previous the first one linked.
    SceneRootLink rootHead_;
};

}  // namespace engine
