#pragma once
// The preload-queue operation of one scene load. On the loading thread it
// reads the scene's preload list, its asset package and the scene file; the
// assets integrate in time slices through its rings, the scene's own objects
// wait in its integration queue. Completion, on the main thread, sets those
// objects up bucket by bucket, installs the per-scene managers and, in the
// replacing modes, destroys the previous scenes except the kept entities.
//
// Made and queued only by SceneList::createLoadOperation.
// Threads: as AsyncOperation; the background part reads the scene's strings
// without changing them.
// Memory: the operation under the files label, its queue under the
// serialization label.

#include <cstdint>

#include "core/memory/LabelAllocator.h"
#include "loading/AsyncLoadOperation.h"
#include "loading/SceneEntry.h"
#include "objects/model/LoadIntegrationQueue.h"

namespace engine {

class SceneEntry;

// Load modes.
constexpr int32_t kSceneLoadReplace = 0;
constexpr int32_t kSceneLoadAdd = 1;
constexpr int32_t kSceneLoadReplaceQuiet = 2;
constexpr int32_t kSceneLoadWithoutSetupCollecting = 3;
constexpr int32_t kSceneLoadWithoutSetup = 4;
constexpr int32_t kSceneLoadAddSecond = 5;

// The global manager whose set-up runs again after a quiet replace and after every activation.
constexpr int32_t kSceneSetupManagerSlot = 9;

class LoadSceneOperation final : public AsyncLoadOperation {
public:
    // Takes a reference to the scene.
    LoadSceneOperation(MemoryLabel label, SceneEntry* scene, const char* sceneFilePath, int32_t mode, bool blocking);
    // Releases the scene; a queue never completed (modes 3 and 4, or a load
    // discarded unstarted) destroys the objects it still holds.
    ~LoadSceneOperation() override;

    bool isReadyToComplete() override { return activationAllowed_ != 0; }
    bool requiresImmediateCompletion() override { return blocking_ != 0; }
    bool isActivationAllowed() const { return activationAllowed_ != 0; }
    void setActivationAllowed(bool allowed) { activationAllowed_ = allowed ? 1 : 0; }
    bool isBlocking() const { return blocking_ != 0; }
    int32_t mode() const { return mode_; }
    SceneEntry* scene() const { return scene_; }
    LoadIntegrationQueue& integrationQueue() { return queue_; }

    void executeOnLoadingThread() override;
    // Answers done at the earliest one step after the last data was integrated.
    bool integrateStep(int32_t budgetMilliseconds) override;
    void completeOnMainThread() override;

    // Is the class one whose objects integrate through the rings? An object
    // without class descriptor counts as an asset.
    static bool isPreloadedAssetClass(const ClassDescriptor* type);

private:
    void collectSceneObjects(DynamicArray<int64_t>& pathIds, DynamicArray<int32_t>& ownPositions);
    void collectPreloadIds(DynamicArray<InstanceId>& out);
    void activateLoadedScene();
    void finishLoadedObjects();
    void destroyQueuedObjects();

    SceneEntry* scene_;
    StdString sceneFilePath_;
    LoadIntegrationQueue queue_;
    int32_t mode_;
    uint8_t activationAllowed_ = 1;
    uint8_t seenDone_ = 0;
    SceneEntry::FileOutcome fileOutcome_ = SceneEntry::FileOutcome::notLoaded;
    uint8_t blocking_;
    uint8_t queueFinished_ = 0;
};

}  // namespace engine
