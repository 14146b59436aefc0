/*
 * Turns container bytes held in memory into an asset collection, either on the calling thread or
 * by copying the bytes and extracting them on a worker. Both ways feed the inherited streamed load
 * and then finish it. The factory functions only construct operations, so a run has to be started
 * separately, and the resulting collection is looked up through the id the operation holds.
 */
#include "loading/AssetCollectionCreateOperation.h"

#include <cstring>

#include "loading/AssetCollection.h"
#include "loading/DeferredCallQueue.h"
#include "loading/PathRegistry.h"
#include "loading/PreloadQueue.h"

namespace engine {

MemoryContainerLoadOperation::MemoryContainerLoadOperation(MemoryLabel label, uint32_t expectedChecksum)
    : StreamedContainerLoadOperation(label, false, kMemoryCollectionSourceName) {
    setExpectedChecksum(expectedChecksum);
}

void MemoryContainerLoadOperation::runNow(const void* bytes, uint64_t length) {
    if (bytes != nullptr && length != 0) feed(bytes, length);
    finishAndMount();
}

void MemoryContainerLoadOperation::start(const void* bytes, uint64_t length) {
    // Without bytes no worker step is posted, so the operation has to be queued for completion
    // here.
    if (bytes == nullptr || length == 0) {
        setError(kContainerLoadExtractionFailed, "No bytes were given to make an asset collection from");
        queueForCompletion();
        return;
    }
    bytes_.resize(static_cast<size_t>(length));
    std::memcpy(bytes_.data(), bytes, static_cast<size_t>(length));
    // The queue is made on first use, which must not happen on a worker.
    getPreloadQueue();
    getDeferredCallQueue()->postToWorkers(&MemoryContainerLoadOperation::extractStep, this);
}

void MemoryContainerLoadOperation::extractStep(void* operation) {
    auto* self = static_cast<MemoryContainerLoadOperation*>(operation);
    if (self->errorCode() != kContainerLoadCancelled) {
        self->feed(self->bytes_.data(), self->bytes_.size());
        self->finishStream();
    }
    // The copy is not needed once extracted.
    self->bytes_ = DynamicArray<uint8_t>(kMemFiles);
    // Comes last because completion can drop the operation's own reference, after which self may
    // be gone. A cancelled operation skips the extraction but still arrives here, so it completes
    // too.
    self->queueForCompletion();
}

namespace AssetCollectionCreateOperation {

FileContainerLoadOperation* createForFile(const char* path, uint32_t expectedChecksum, uint64_t offset) {
    return createAsyncOperation<FileContainerLoadOperation>(kMemFiles, path, expectedChecksum, offset);
}

MemoryContainerLoadOperation* createForMemory(uint32_t expectedChecksum) {
    return createAsyncOperation<MemoryContainerLoadOperation>(kMemFiles, expectedChecksum);
}

AssetCollection* resultCollection(const ContainerLoadOperation& operation) {
    const InstanceId id = operation.collection();
    ReflectedObject* object = id != 0 ? findLiveObjectLocked(id) : nullptr;
    // The id can be zero or belong to an object destroyed since, and the cast below relies on the
    // type test.
    if (object == nullptr || !object->isDerivedFrom(*AssetCollection::staticDescriptor())) return nullptr;
    return static_cast<AssetCollection*>(object);
}

}  // namespace AssetCollectionCreateOperation

}  // namespace engine
