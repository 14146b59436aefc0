/*
 * Turns downloaded bytes into a mounted or cached container by driving one load operation. The
 * constructor configures the operation, feed() passes it each range, and the final range hands it
 * to the preload queue. Two atomic flags carry the outcome between threads: queued_ says that the
 * stream has ended and the operation was handed over, cached_ that the container was only stored.
 * The operation is reference-counted and can outlive the decoder.
 */
#include "loading/FedContainerDecoder.h"

#include <atomic>
#include <new>

#include "core/hash/Hash128.h"
#include "core/sync/ThreadIdentity.h"
#include "core/threads/Thread.h"
#include "files/containers/ContainerTranscoder.h"
#include "loading/AssetCollection.h"
#include "loading/PreloadQueue.h"
#include "loading/StreamedContainerLoadOperation.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

std::atomic<bool> gCheckCompatibility{true};

// Remembers the source's announced size once the header has been read.
class FedOperation final : public StreamedContainerLoadOperation {
public:
    FedOperation(MemoryLabel label, const char* url) : StreamedContainerLoadOperation(label, true, url) {}

    bool onHeaderReady(containers::ContainerTranscoder& transcoder, containers::BlockCompressedReader& reader) override {
        // Published before the base class goes on with the header. Until then totalSize() answers
        // 0, so 0 means not known yet.
        totalSize_.store(transcoder.sourceTotalSize(), std::memory_order_release);
        return StreamedContainerLoadOperation::onHeaderReady(transcoder, reader);
    }

    uint64_t totalSize() const { return totalSize_.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> totalSize_{0};
};

class FedContainerDecoder final : public ContainerStreamDecoder {
public:
    FedContainerDecoder(const char* url, uint64_t hashHigh, uint64_t hashLow, int32_t expectedCrc, bool useCache) {
        operation_ = createAsyncOperation<FedOperation>(kMemFiles, url);
        operation_->setExpectedChecksum(static_cast<uint32_t>(expectedCrc));
        // The setting is read once here; changing it later leaves this decoder as it is.
        operation_->setCheckCompatibility(downloadCompatibilityCheck());
        if (useCache) {
            Hash128 version;
            version.words64[0] = hashHigh;
            version.words64[1] = hashLow;
            operation_->setUseCache(url, version);
        }
    }

    void destroy() override {
        // A stream that never ended still holds the operation's own reference:
        // the queue's completion of the cancelled operation drops it.
        if (!queued_.load(std::memory_order_acquire)) {
            operation_->cancel();
            operation_->queueForCompletion();
        }
        // Drops the decoder's own reference. The explicit destructor call and memFree mirror the
        // placement new in createFedContainerDecoder, so the label must stay the same in both
        // places.
        operation_->release();
        this->~FedContainerDecoder();
        memFree(this, kMemFiles);
    }

    void setPriority(int32_t priority) override { operation_->setPriority(priority); }
    void start() override {}

    void feed(const void* data, size_t size, bool final) override {
        // Ranges after the final one are ignored, which also keeps the operation from being queued
        // twice.
        if (queued_.load(std::memory_order_relaxed)) return;
        // The final call may carry no bytes and then just ends the stream.
        if (size != 0) operation_->feed(data, size);
        if (!final) return;
        if (operation_->finishStream() && operation_->usesCache()) {
            // The cache path mounts it; this operation only stored it.
            cached_.store(true, std::memory_order_release);
            operation_->cancel();
        }
        // Queued whether or not the extraction succeeded, so that isDone() can become true and
        // errorCode() can be asked. queued_ is set only afterwards, so whoever sees it true knows
        // the operation is already with the queue.
        operation_->queueForCompletion();
        queued_.store(true, std::memory_order_release);
    }

    uint64_t expectedTotalSize() const override { return operation_->totalSize(); }

    void wait() override {
        // Only a finished stream is waited for; the mount needs the main thread.
        if (!queued_.load(std::memory_order_acquire) || !isMainThread()) return;
        // The completion runs on this very thread, so merely sleeping would never end the loop.
        // Each pass integrates some work and pauses only while the operation is still unfinished.
        while (!operation_->isDone()) {
            getPreloadQueue()->integrateWithinBudget();
            if (!operation_->isDone()) sleepFor(0.001);
        }
    }

    int32_t errorCode() const override {
        // A cached container's operation was cancelled on purpose, so its own code must not be
        // reported as a failure.
        return cached_.load(std::memory_order_acquire) ? kContainerLoadNoError : operation_->errorCode();
    }

    const char* errorMessage() const override {
        // Kept in a member so that the returned pointer outlives the call; the next errorMessage()
        // call or destroy() invalidates it.
        message_ = operation_->getErrorText();
        return message_.c_str();
    }

    bool isContainerCached() const override { return cached_.load(std::memory_order_acquire); }

    AssetCollection* collection() const override {
        // Looked up by id on each call instead of holding a pointer, so a collection that has
        // since been destroyed gives null. An id of 0 means that nothing was mounted.
        const InstanceId id = operation_->collection();
        ReflectedObject* object = id != 0 ? findLiveObject(id) : nullptr;
        if (object == nullptr || !object->isDerivedFrom(*AssetCollection::staticDescriptor())) return nullptr;
        return static_cast<AssetCollection*>(object);
    }

private:
    ~FedContainerDecoder() override = default;

    FedOperation* operation_ = nullptr;
    std::atomic<bool> queued_{false};
    std::atomic<bool> cached_{false};
    mutable StdString message_;
};

}  // namespace

ContainerStreamDecoder* createFedContainerDecoder(const char* url, uint64_t hashHigh, uint64_t hashLow,
                                                  int32_t expectedCrc, bool useCache) {
    void* block = memAllocate(sizeof(FedContainerDecoder), alignof(FedContainerDecoder), kMemFiles, 0, ENGINE_MEM_SITE);
    return new (block) FedContainerDecoder(url, hashHigh, hashLow, expectedCrc, useCache);
}

void setDownloadCompatibilityCheck(bool check) { gCheckCompatibility.store(check, std::memory_order_relaxed); }

bool downloadCompatibilityCheck() { return gCheckCompatibility.load(std::memory_order_relaxed); }

}  // namespace engine
