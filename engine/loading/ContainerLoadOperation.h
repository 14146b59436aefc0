#pragma once
// Makes a block-compressed container usable: opened (or first extracted from
// a stream, a file or the download cache), its checksum verified, its object
// files registered, the container mounted and an AssetCollection attached.
// The slow steps run on the deferred-call workers, one step per job, each
// posting the next; the operation then goes into the preload queue, whose
// main-thread completion mounts the container and reports any error.
//
// Error codes go from 0 to one value once (the first one counts); the code
// and its text change under the mutex and the code and the collection id are
// published with a full fence, so the main thread reads them without it.
// Ownership: created with two references, the creator's and its own, which
// queueForCompletion drops. The attached collection outlives the operation and
// owns the reader and the work path from then on.

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"
#include "core/sync/Mutex.h"
#include "loading/AsyncOperation.h"
#include "objects/model/InstanceId.h"

namespace engine {

namespace containers {
class BlockCompressedReader;
}

class AssetCollection;

// Error codes; 3, 7 and 8 have texts but nothing here sets them.
constexpr int32_t kContainerLoadNoError = 0;
constexpr int32_t kContainerLoadCancelled = 1;
constexpr int32_t kContainerLoadChecksumMismatch = 2;
constexpr int32_t kContainerLoadNoObjectFileEntry = 4;
constexpr int32_t kContainerLoadNoObjectFiles = 5;
constexpr int32_t kContainerLoadIncompatible = 6;
constexpr int32_t kContainerLoadExtractionFailed = 9;

// What the work path is, and so what becomes of it.
enum class WorkPathKind : uint8_t {
    temporary = 0,   // made by the operation: deleted with it (or with its collection)
    cacheEntry = 1,  // in a download-cache entry: handed back to the cache, never deleted
    inPlace = 2,     // the requester's own file: never deleted nor handed to the cache
};

// openContainer results.
constexpr int kContainerOpenFailed = -1;
constexpr int kContainerOpened = 0;
constexpr int kContainerNeedsExtraction = 1;

class ContainerLoadOperation : public AsyncOperation {
public:
    static constexpr uint32_t kChecksumReadSize = 0x8000;

    ContainerLoadOperation(MemoryLabel label, const char* sourcePath);
    ~ContainerLoadOperation() override;

    bool isDone() const override;
    void completeOnMainThread() override;

    // Only the first code counts; a null text takes describeError's.
    void setError(int32_t code, const char* text = nullptr);
    int32_t errorCode() const { return errorCode_.load(std::memory_order_acquire); }
    StdString getErrorText() const;
    static StdString describeError(int32_t code, const char* sourcePath);
    // Reports the stored text for codes 2 and above; a cancellation is silent.
    void reportError();
    void cancel() { setError(kContainerLoadCancelled); }

    // kContainerOpenFailed, kContainerOpened (verified and held), or
    // kContainerNeedsExtraction (the container cannot be read in place).
    int openContainer(const char* path, uint64_t offset);
    bool verifyChecksum();
    // Puts the operation into the preload queue and drops its own reference.
    void queueForCompletion();
    // Main thread.
    void mountContainer();

    // 0 until a collection is attached.
    InstanceId collection() const { return collection_.load(std::memory_order_acquire); }
    const StdString& sourcePath() const { return sourcePath_; }
    const StdString& workPath() const { return workPath_; }
    WorkPathKind workPathKind() const { return workPathKind_; }
    containers::BlockCompressedReader* reader() const { return reader_; }
    void setExpectedChecksum(uint32_t crc) { expectedChecksum_ = crc; }
    uint32_t expectedChecksum() const { return expectedChecksum_; }
    void setCheckCompatibility(bool check) { checkCompatibility_ = check ? 1 : 0; }

protected:
    // The work path and its kind; a folder to hold in use meanwhile (marked
    // already) goes with it: the collection, or the destructor, lets it go.
    void setWorkPath(const char* path, WorkPathKind kind, const char* folderInUse = nullptr);
    // Called when the completion finds no reader. The file and fed variants
    // record an extraction error; the cached one completes without a collection.
    virtual void completeWithoutReader();

private:
    AssetCollection* findLoadedCollection(const DynamicArray<StdString>& objectFiles);
    void attachCollection(const DynamicArray<StdString>& objectFiles);
    void releaseReader();

    StdString workPath_;
    WorkPathKind workPathKind_ = WorkPathKind::temporary;
    StdString folderInUse_;
    containers::BlockCompressedReader* reader_ = nullptr;
    std::atomic<InstanceId> collection_{0};
    uint32_t expectedChecksum_ = 0;
    std::atomic<int32_t> errorCode_{kContainerLoadNoError};
    StdString errorText_;
    mutable Mutex errorMutex_;
    StdString sourcePath_;
    int32_t checkCompatibility_ = 1;
};

}  // namespace engine
