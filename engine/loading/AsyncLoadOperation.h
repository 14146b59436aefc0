#pragma once
// An operation that loads a list of objects by instance id on the loading
// thread and hands them to the main thread through its rings: textures and
// meshes as soon as each is read (uploads that are still running through the
// upload ring), every other object at the end of the background part, in set-up
// bucket order. Its integration step sets them up within the frame's budget.
//
// Threads: as AsyncOperation. The id list is filled before the operation is
// queued and belongs to the loading thread afterwards.
// Memory: the id list under the job label, the rings under the serialization label.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "files/LoadedDataRings.h"
#include "loading/AsyncOperation.h"
#include "objects/model/InstanceId.h"

namespace engine {

class ReflectedObject;

class AsyncLoadOperation : public AsyncOperation {
public:
    // The progress once every object is read; the rest comes with the end of the background part.
    static constexpr float kLoadedFraction = 0.9f;

    explicit AsyncLoadOperation(MemoryLabel label);
    ~AsyncLoadOperation() override;

    DynamicArray<InstanceId>& instanceIds() { return instanceIds_; }
    LoadedDataRings& rings() { return rings_; }

    // Loads the listed objects and queues what is left pending for integration;
    // then frees the id list and sets the final progress.
    void executeOnLoadingThread() override;
    // integrateLoadedData on the rings; done only when the procedural-material
    // manager has no work left either.
    bool integrateStep(int32_t budgetMilliseconds) override;

    // For an operation with nothing to load, never queued: final progress, state 1, then state 2.
    void completeImmediately();

    // The per-object callback of the background part's progress record; the
    // context is the operation's rings. Loading thread.
    static void onObjectLoaded(ReflectedObject* object, void* rings);

private:
    // Parenthesised: braces would make the label the list's first id.
    DynamicArray<InstanceId> instanceIds_ = DynamicArray<InstanceId>(kMemJobs);
    LoadedDataRings rings_;
};

// Queues the load of every resource under the folder path (every resource for
// an empty path) that the resource id groups (slot 12) list, in key order, each
// followed by its dependencies, without duplicates. A folder without resources,
// or no resource id groups loaded, gives an operation that is already complete and was never queued.
// The caller owns the returned reference.
AsyncLoadOperation* loadResourcesAsync(const char* folderPath);

}  // namespace engine
