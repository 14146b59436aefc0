/*
 * Loads a list of objects in the background and hands them to the main thread in small steps.
 * loadResourcesAsync collects the ids and queues the operation; the loading thread reads the
 * objects, and onObjectLoaded sorts them into the upload ring or the id ring as they arrive.
 * integrateStep then works through the same rings within its budget. The id list has no lock, so
 * it must be complete before enqueue: from there on the loading thread reads and replaces it.
 */
#include "loading/AsyncLoadOperation.h"

#include <atomic>

#include "core/log/Report.h"
#include "loading/GeneratedMaterialManager.h"
#include "loading/LoadedDataIntegration.h"
#include "loading/PendingUploadQueries.h"
#include "loading/PreloadQueue.h"
#include "loading/ResourceIdGroups.h"
#include "objects/files/LoadProgress.h"
#include "objects/model/ClassIds.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ReflectedObject.h"
#include "objects/model/TypeRegistry.h"

namespace engine {

namespace {


bool isInClassRange(const ReflectedObject* object, ClassId classId, const TypeRegistry* registry) {
    ClassRange range = registry->rangeForClassId(classId);
    // One unsigned comparison tests both ends of the range, because an index below the first class
    // wraps to a huge number. With first index 40 and count 5, index 44 gives 4 and passes, 45
    // gives 5 and fails, and 39 gives 4294967295 and fails.
    return object->getClassIndex() - static_cast<uint32_t>(range.firstClassIndex) <
           static_cast<uint32_t>(range.descendantCount);
}

// Textures and meshes are costly to set up, so they are integrated while the
// load still runs. Shaders, costly too, wait for the hand-over in set-up
// bucket order: their set-up resolves the shaders they depend on, which could
// still be in a read.
bool isIntegratedWhileLoading(const ReflectedObject* object) {
    const TypeRegistry* registry = getTypeRegistry();
    if (registry == nullptr) return false;
    return isInClassRange(object, kClassIdTextureBase, registry) || isInClassRange(object, kClassIdMeshAsset, registry);
}

}  // namespace

AsyncLoadOperation::AsyncLoadOperation(MemoryLabel label) : AsyncOperation(label) {}

AsyncLoadOperation::~AsyncLoadOperation() { rings_.release(); }

void AsyncLoadOperation::onObjectLoaded(ReflectedObject* object, void* context) {
    if (object == nullptr) return;
    auto* rings = static_cast<LoadedDataRings*>(context);
    if (PendingUploadQueries* uploads = getPendingUploadQueries()) {
        PendingUpload upload = uploads->getPendingUpload(object);
        // A nonzero fence value marks an upload to wait for. The return keeps such an object out
        // of the id ring, so it is not queued twice.
        if (upload.fenceValue != 0) {
            rings->pushUpload(UploadRingEntry{upload.uploadRecord, upload.fenceValue, object->getInstanceId()});
            return;
        }
    }
    if (isIntegratedWhileLoading(object)) rings->pushId(object->getInstanceId());
}

void AsyncLoadOperation::executeOnLoadingThread() {
    if (GeneratedMaterialManager* materials = getGeneratedMaterialManager()) materials->incrementLoadCounter();
    LoadProgress progress;
    progress.target = &progress_;
    progress.scale = kLoadedFraction;
    progress.total = static_cast<float>(static_cast<uint32_t>(instanceIds_.size()));
    // The context must be the rings, not the operation: onObjectLoaded casts the untyped pointer
    // straight to LoadedDataRings.
    progress.addCallback(&AsyncLoadOperation::onObjectLoaded, &rings_);
    if (ObjectFileManager* manager = getObjectFileManager()) {
        manager->loadObjectsById(instanceIds_.data(), instanceIds_.size(), progress);
        // Runs after the load, so it picks up the objects that onObjectLoaded left in neither
        // ring, shaders among them.
        manager->integrateAllPending(rings_);
    } else if (!instanceIds_.empty()) {
        reportError("A background load found no object-file manager; its objects are not loaded", 0, __FILE__,
                    __LINE__, kReportError, 0);
    }
    instanceIds_ = DynamicArray<InstanceId>(kMemJobs);
    setProgress(kAsyncOperationFinalProgress);
}

bool AsyncLoadOperation::integrateStep(int32_t budgetMilliseconds) {
    if (!integrateLoadedData(rings_, budgetMilliseconds)) return false;
    // Asked once the rings have nothing left; until then the step has already returned false.
    GeneratedMaterialManager* materials = getGeneratedMaterialManager();
    return materials == nullptr || !materials->hasPendingWork();
}

void AsyncLoadOperation::completeImmediately() {
    // Progress goes first, so a thread that sees the complete state also reads the final progress.
    setProgress(kAsyncOperationFinalProgress);
    setState(kAsyncOperationBackgroundDone);
    setState(kAsyncOperationComplete);
}

AsyncLoadOperation* loadResourcesAsync(const char* folderPath) {
    auto* operation = createAsyncOperation<AsyncLoadOperation>(kMemFiles);
    if (const ResourceIdGroups* groups = getResourceIdGroups()) {
        // Every resource for the empty path, else the entries under exactly that key,
        // in key order, each followed by what it depends on.
        const bool everything = folderPath == nullptr || folderPath[0] == '\0';
        const ResourceIdGroups::PathRange range =
            everything ? ResourceIdGroups::PathRange{groups->resourcePaths().begin(), groups->resourcePaths().end()}
                       : groups->findByPath(folderPath);
        for (auto entry = range.first; entry != range.second; ++entry) {
            groups->collectWithDependencies(entry->second.instanceId, operation->instanceIds());
        }
    }
    // An empty list skips the queue, so isDone is true on return. Either way the caller gets the
    // creator's reference and has to release it.
    if (operation->instanceIds().empty()) {
        operation->completeImmediately();
        return operation;
    }
    getPreloadQueue()->enqueue(operation);
    return operation;
}

}  // namespace engine
