/*
 * Splits the unload into releasing idle readers on the loading thread and then running an
 * installed collector on the main thread.
 */
#include "loading/UnloadUnusedAssetsOperation.h"

#include <atomic>

#include "loading/PreloadQueue.h"
#include "objects/model/ObjectFileManager.h"

namespace engine {

namespace {

std::atomic<UnusedObjectCollector> gUnusedObjectCollector{nullptr};

}  // namespace

void installUnusedObjectCollector(UnusedObjectCollector collector) {
    // The release store pairs with the acquire load at completion, so whatever the installer wrote
    // before is visible to the collector's caller.
    gUnusedObjectCollector.store(collector, std::memory_order_release);
}

UnloadUnusedAssetsOperation::UnloadUnusedAssetsOperation(MemoryLabel label, int32_t flag)
    : AsyncOperation(label), flag_(flag) {}

void UnloadUnusedAssetsOperation::executeOnLoadingThread() {
    if (ObjectFileManager* manager = getObjectFileManager()) manager->releaseIdleReaders();
}

void UnloadUnusedAssetsOperation::completeOnMainThread() {
    // Loaded once into a local, so the pointer tested is the one called.
    if (UnusedObjectCollector collect = gUnusedObjectCollector.load(std::memory_order_acquire)) collect(flag_);
    setProgress(kAsyncOperationFinalProgress);
}

UnloadUnusedAssetsOperation* queueUnloadUnusedAssets(int32_t flag) {
    auto* operation = createAsyncOperation<UnloadUnusedAssetsOperation>(kMemFiles, flag);
    getPreloadQueue()->enqueue(operation);
    return operation;
}

}  // namespace engine
