#pragma once
// Container load operations whose container is extracted first: fed piece by
// piece by the requester (the plain form, named kFedContainerSourceName), read
// from a file, or taken from the download cache.
//
// The extraction writes into a work folder marked in use from the moment it
// is chosen (so that no other process's clean-up or eviction deletes it
// meanwhile): the download-cache entry when the use-cache flag is set, else a
// new temporary download folder. The mark goes with the folder's deletion, or,
// once stored, with the unloading of the collection that uses it.
//
// Threads: feed and finishStream on one thread at a time (the requester's, or
// a worker step); the listener calls come from the extractor, on its worker
// when it is threaded. Completion on the main thread (ContainerLoadOperation).

#include <atomic>
#include <cstdint>

#include "core/hash/Hash128.h"
#include "files/containers/ContainerTranscoder.h"
#include "loading/ContainerLoadOperation.h"

namespace engine {

// The source name of operations fed by their requester.
constexpr const char kFedContainerSourceName[] = "stream";
// The name of the container file in a work folder; the entry info file of a
// cached download lists it.
constexpr const char kExtractedContainerFileName[] = "container.data";
// The block size of extracted containers.
constexpr uint32_t kExtractedContainerBlockSize = 0x20000;

class StreamedContainerLoadOperation : public ContainerLoadOperation,
                                       public containers::ContainerTranscoderListener {
public:
    // `threadedExtraction`: the extractor decodes on a worker of its own.
    StreamedContainerLoadOperation(MemoryLabel label, bool threadedExtraction,
                                   const char* sourcePath = kFedContainerSourceName);
    ~StreamedContainerLoadOperation() override;

    // Stores the result in the download cache under the entry of the address
    // and version. Main thread, before the first piece.
    void setUseCache(const char* url, const Hash128& versionHash);
    bool usesCache() const { return useCache_; }

    // False when an error is set, a container is held already, the stream
    // was finished, or the extractor refused the piece (error 9).
    bool feed(const void* data, uint64_t size);
    // Completes the extraction, stores the result when the cache is used, and
    // opens it; false with the error set otherwise.
    bool finishStream();
    // The synchronous form: finishStream, then mount and report at once, and
    // drop the operation's own reference.
    void finishAndMount();
    // The asynchronous form: the finish step on the workers, then the
    // completion in the preload queue.
    void postFinish();

    // 1 once a collection is attached; otherwise mostly the extractor's part.
    float getProgress() const;

    bool onHeaderReady(containers::ContainerTranscoder& transcoder, containers::BlockCompressedReader& reader) override;
    bool onDirectoryReady(containers::ContainerTranscoder& transcoder,
                          containers::BlockCompressedReader& reader) override;

protected:
    static void finishStep(void* operation);
    void destroyExtractor();

private:
    containers::ContainerTranscoder* extractor_ = nullptr;
    std::atomic<float> extractorProgress_{0.0f};
    StdString cacheEntryName_;
    StdString workFolder_;  // marked in use; not yet handed to the base
    StdString outputPath_;
    bool useCache_ = false;
    bool streamFinished_ = false;  // no piece is taken after the finish
    bool threadedExtraction_;
    bool compressDownloads_ = true;
};

// Opens a container file (at an offset inside it), extracting it first when
// it cannot be read in place. The file itself is never deleted.
class FileContainerLoadOperation final : public StreamedContainerLoadOperation {
public:
    static constexpr uint32_t kReadPieceSize = 0x20000;

    FileContainerLoadOperation(MemoryLabel label, const char* path, uint32_t expectedChecksum, uint64_t offset);

    // Posts the open step; the operation completes through the preload queue.
    void start();
    // Opens, extracts when needed and mounts on the calling thread, then
    // drops the operation's own reference.
    void runSynchronously();

private:
    static void openStep(void* operation);
    static void extractStep(void* operation);
    // kContainerOpenFailed, kContainerOpened or kContainerNeedsExtraction.
    int openInPlace();
    void extract();

    StdString path_;
    uint64_t offset_;
};

// Opens the container a download-cache entry holds. A miss (no entry, or one
// that does not open) completes without a collection and without an error, so
// the requester can download instead.
class CachedContainerLoadOperation final : public StreamedContainerLoadOperation {
public:
    CachedContainerLoadOperation(MemoryLabel label, const char* url, const Hash128& versionHash);

    // Finds the entry's folder and posts the cache step.
    void start();

protected:
    void completeWithoutReader() override {}

private:
    static void cacheStep(void* operation);
    void openCached();

    Hash128 versionHash_;
    StdString entryFolder_;
};

}  // namespace engine
