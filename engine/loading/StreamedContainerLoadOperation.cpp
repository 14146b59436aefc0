/*
 * Turns a container that cannot be read where it is into a new file and opens that file. Pieces go
 * from feed into an extractor, which calls back into the operation: the header callback picks the
 * work folder and opens the output, the directory callback checks the contents. finishStream then
 * ends the extraction, records a cache entry if wanted and hands path and folder to the base
 * class. The file operation drives the same two calls from a worker, while the cache operation
 * opens what an earlier download stored. Failures are kept as an error code, and a failed or
 * cancelled worker step still queues the operation for completion.
 */
#include "loading/StreamedContainerLoadOperation.h"

#include <cinttypes>
#include <new>

#include "core/io/FileHelpers.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "files/cache/CacheFolders.h"
#include "files/cache/CacheInfoFiles.h"
#include "files/cache/FileCache.h"
#include "files/cache/FileCacheManager.h"
#include "files/containers/BlockCompressedReader.h"
#include "files/vfs/FileSystemBackend.h"
#include "files/vfs/VfsFile.h"
#include "loading/DeferredCallQueue.h"
#include "loading/PreloadQueue.h"

namespace engine {

namespace {

// How much of the progress the extraction stands for; the rest is the mount.
constexpr float kExtractionProgressWeight = 0.9f;

// May be null: setUseCache then leaves useCache_ false, and a cached load becomes a plain miss.
cache::FileCache* activeCache() { return cache::getFileCacheManager()->cache(); }

}  // namespace

StreamedContainerLoadOperation::StreamedContainerLoadOperation(MemoryLabel label, bool threadedExtraction,
                                                               const char* sourcePath)
    : ContainerLoadOperation(label, sourcePath), threadedExtraction_(threadedExtraction) {}

// The extractor goes first because it holds this object as its listener and writes the file
// deleted below. After that workFolder_ tells whether anything is left to undo: it is empty until
// a header was accepted, and again once finishStream has passed the folder on.
StreamedContainerLoadOperation::~StreamedContainerLoadOperation() {
    destroyExtractor();
    if (workFolder_.empty()) return;
    // An extraction that never became the work path: its partial file goes,
    // and so does a temporary folder; a cache entry folder stays to the cache.
    deletePath(outputPath_.c_str());
    cache::getFileCacheManager()->releaseInUse(workFolder_.c_str());
    if (!useCache_) deletePath(workFolder_.c_str());
}

// The extractor was built by placement new, so its destructor and memFree are separate calls, the
// latter with the label of the allocation. Nulling the pointer lets the destructor call this again
// after finishStream.
void StreamedContainerLoadOperation::destroyExtractor() {
    if (extractor_ == nullptr) return;
    extractor_->~ContainerTranscoder();
    memFree(extractor_, kMemFiles);
    extractor_ = nullptr;
}

void StreamedContainerLoadOperation::setUseCache(const char* url, const Hash128& versionHash) {
    cache::FileCache* cache = activeCache();
    useCache_ = cache != nullptr;
    if (cache != nullptr) cacheEntryName_ = cache->entryFolderName(url, versionHash);
}

// With the extractor at 0.5 and the base at 0 this gives 0.9 * 0.5 = 0.45. The acquire load pairs
// with the release stores in feed and finishStream, as the reader may be on another thread.
float StreamedContainerLoadOperation::getProgress() const {
    if (collection() != 0) return kAsyncOperationFinalProgress;
    return kExtractionProgressWeight * extractorProgress_.load(std::memory_order_acquire) +
           (1.0f - kExtractionProgressWeight) * AsyncOperation::getProgress();
}

bool StreamedContainerLoadOperation::feed(const void* data, uint64_t size) {
    if (errorCode() != kContainerLoadNoError || reader() != nullptr || streamFinished_) return false;
    // Made by the first piece, so an operation that opens its container in place allocates none,
    // and finishStream can tell from the null pointer that nothing was ever fed.
    if (extractor_ == nullptr) {
        // Read on the requester's thread, where the settings live.
        compressDownloads_ = cache::getFileCacheManager()->compressDownloads();
        void* storage =
            memAllocate(sizeof(containers::ContainerTranscoder), alignof(containers::ContainerTranscoder), kMemFiles,
                        0, ENGINE_MEM_SITE);
        extractor_ = new (storage) containers::ContainerTranscoder(this, threadedExtraction_);
    }
    if (extractor_->onData(data, size) < 0) {
        setError(kContainerLoadExtractionFailed);
        return false;
    }
    extractorProgress_.store(extractor_->progress(), std::memory_order_release);
    return true;
}

// Runs from inside the extractor once the header has given the expected size, which is what
// makeRoom needs. With the use-cache flag set but no cache left, the folder stays empty and the
// error branch is taken.
bool StreamedContainerLoadOperation::onHeaderReady(containers::ContainerTranscoder& transcoder,
                                                   containers::BlockCompressedReader&) {
    cache::FileCache* cache = activeCache();
    StdString folder;
    if (useCache_ && cache != nullptr) {
        const uint64_t needed = transcoder.expectedLocalSize();
        if (needed > cache->freeSpace()) cache->makeRoom(needed);
        folder = cache->folderPath(cacheEntryName_.c_str(), true);
    } else if (!useCache_) {
        folder = cache::createTempDownloadFolder();
    }
    if (folder.empty() || cache == nullptr) {
        setError(kContainerLoadExtractionFailed);
        return false;
    }
    // Mark and workFolder_ belong together: the destructor releases the mark only when workFolder_
    // is set, so no failing return may come between the two lines.
    cache->markInUse(folder.c_str());
    workFolder_ = folder;
    outputPath_ = appendPathComponent(folder.c_str(), kExtractedContainerFileName);
    // Uses the value feed stored, since this callback can run on the extractor's own worker.
    const CompressionMethod method = compressDownloads_ ? kCompressionLz4 : kCompressionNone;
    if (!transcoder.openOutput(outputPath_.c_str(), method, kExtractedContainerBlockSize)) {
        setError(kContainerLoadExtractionFailed);
        return false;
    }
    return true;
}

// One object-file entry is enough; an empty directory fails like one without such entries.
bool StreamedContainerLoadOperation::onDirectoryReady(containers::ContainerTranscoder&,
                                                      containers::BlockCompressedReader& reader) {
    for (const containers::DirectoryEntry& entry : reader.directory()) {
        if ((entry.flags & containers::kEntryObjectFile) != 0) return true;
    }
    setError(kContainerLoadNoObjectFileEntry);
    return false;
}

// The flag is set before any check, so feed refuses further pieces even after a failed finish. An
// error set earlier, by feed or a callback, is left as it is.
bool StreamedContainerLoadOperation::finishStream() {
    streamFinished_ = true;
    if (errorCode() != kContainerLoadNoError) return false;
    if (extractor_ == nullptr) {
        setError(kContainerLoadExtractionFailed);
        return false;
    }
    uint32_t crc = 0;
    const bool finished = extractor_->finish(&crc);
    destroyExtractor();
    // An empty work folder means that no header was ever accepted, so there is no output to open
    // even if the extractor reports success.
    if (!finished || workFolder_.empty()) {
        setError(kContainerLoadExtractionFailed);
        return false;
    }
    // The extractor's CRC is 0 when it computed none: the open verifies then.
    if (expectedChecksum() != 0 && crc != 0 && crc != expectedChecksum()) {
        setError(kContainerLoadChecksumMismatch,
                 formatString("The container '%s' does not match its checksum: %08" PRIx32 " was expected, %08" PRIx32
                              " computed",
                              sourcePath().c_str(), expectedChecksum(), crc)
                     .c_str());
        return false;
    }
    WorkPathKind kind = WorkPathKind::temporary;
    if (useCache_) {
        // openCached takes the first name in this list as the container. The info file is written
        // before folderSize runs, so the size given to the cache covers it too.
        cache::CacheFileNames names(kMemFiles);
        names.push_back(EngineString(kExtractedContainerFileName));
        cache::FileCache* cache = activeCache();
        if (cache == nullptr ||
            cache::writeCacheInfoFile(workFolder_.c_str(), names, cache::fileCacheCurrentTime()) == 0) {
            setError(kContainerLoadExtractionFailed);
            return false;
        }
        cache->addEntry(workFolder_.c_str(), cache::folderSize(workFolder_.c_str()));
        kind = WorkPathKind::cacheEntry;
    }
    // The base owns the path and the folder's mark from here on.
    setWorkPath(outputPath_.c_str(), kind, workFolder_.c_str());
    // Disarms the destructor, which would otherwise delete the file and release the mark the base
    // now holds. It comes before the open, so a failing open does not clean up twice.
    workFolder_.clear();
    // Any result but opened is an error here, including a request for extraction: the extracted
    // file is not extracted again.
    if (openContainer(workPath().c_str(), 0) != kContainerOpened) {
        setError(kContainerLoadExtractionFailed);
        return false;
    }
    extractorProgress_.store(kAsyncOperationFinalProgress, std::memory_order_release);
    setProgress(kAsyncOperationFinalProgress);
    return true;
}

// The result of finishStream is not tested because the failure is in the error code, which
// reportError handles. The release stays last, since it may destroy the operation.
void StreamedContainerLoadOperation::finishAndMount() {
    finishStream();
    mountContainer();
    reportError();
    release();
}

// A cancelled operation skips the work but is still queued, or it would never complete. The
// pointer must come from the same class it is cast back to, because the class has two bases.
void StreamedContainerLoadOperation::finishStep(void* operation) {
    auto* self = static_cast<StreamedContainerLoadOperation*>(operation);
    if (self->errorCode() != kContainerLoadCancelled) self->finishStream();
    self->queueForCompletion();
}

void StreamedContainerLoadOperation::postFinish() {
    // The queue is made on first use, which must not happen on a worker.
    getPreloadQueue();
    getDeferredCallQueue()->postToWorkers(&StreamedContainerLoadOperation::finishStep, this);
}

// Extraction is not threaded here, as reading and decoding already share one worker step.
FileContainerLoadOperation::FileContainerLoadOperation(MemoryLabel label, const char* path, uint32_t expectedChecksum,
                                                       uint64_t offset)
    : StreamedContainerLoadOperation(label, false, path), path_(path != nullptr ? path : ""), offset_(offset) {
    setExpectedChecksum(expectedChecksum);
}

int FileContainerLoadOperation::openInPlace() {
    const int result = openContainer(path_.c_str(), offset_);
    // The game's own file: never deleted, never handed to the cache.
    if (result == kContainerOpened) setWorkPath(path_.c_str(), WorkPathKind::inPlace);
    return result;
}

// Reads from the offset to the end of the file. A read failure returns without finishStream and
// leaves the extractor to the destructor.
void FileContainerLoadOperation::extract() {
    vfs::VfsFile file;
    if (!file.openPath(path_.c_str(), vfs::kFileModeRead, 0) || !file.seek(offset_, vfs::kSeekStart)) {
        setError(kContainerLoadExtractionFailed);
        return;
    }
    DynamicArray<uint8_t> piece(kMemSmallArray);
    piece.resize(kReadPieceSize);
    for (;;) {
        uint64_t got = 0;
        if (!file.read(kReadPieceSize, piece.data(), &got)) {
            setError(kContainerLoadExtractionFailed);
            return;
        }
        // With 300000 bytes left the reads give 131072, 131072, 37856 and then 0. A refused piece
        // ends the loop as well; finishStream then finds the error and stops early.
        if (got == 0 || !feed(piece.data(), got)) break;
    }
    file.close();
    finishStream();
}

// Queues for completion on one path only: when extraction is needed, extractStep does it later, so
// the operation is never queued twice.
void FileContainerLoadOperation::openStep(void* operation) {
    auto* self = static_cast<FileContainerLoadOperation*>(operation);
    if (self->errorCode() != kContainerLoadCancelled && self->openInPlace() == kContainerNeedsExtraction) {
        getDeferredCallQueue()->postToWorkers(&FileContainerLoadOperation::extractStep, self);
        return;
    }
    self->queueForCompletion();
}

void FileContainerLoadOperation::extractStep(void* operation) {
    auto* self = static_cast<FileContainerLoadOperation*>(operation);
    if (self->errorCode() != kContainerLoadCancelled) self->extract();
    self->queueForCompletion();
}

void FileContainerLoadOperation::start() {
    // Called only so that the queue exists before a worker needs it, as in postFinish.
    getPreloadQueue();
    getDeferredCallQueue()->postToWorkers(&FileContainerLoadOperation::openStep, this);
}

void FileContainerLoadOperation::runSynchronously() {
    // extract ends with finishStream itself, so only the mount and the report remain.
    if (openInPlace() == kContainerNeedsExtraction) extract();
    mountContainer();
    reportError();
    release();
}

CachedContainerLoadOperation::CachedContainerLoadOperation(MemoryLabel label, const char* url,
                                                           const Hash128& versionHash)
    : StreamedContainerLoadOperation(label, false, url), versionHash_(versionHash) {}

// Builds the folder name from address and version as setUseCache does, so it finds what that
// download stored. The worker then needs only the stored string.
void CachedContainerLoadOperation::start() {
    if (cache::FileCache* cache = activeCache()) {
        entryFolder_ = cache->folderPath(cache->entryFolderName(sourcePath().c_str(), versionHash_).c_str(), false);
    }
    getPreloadQueue();
    getDeferredCallQueue()->postToWorkers(&CachedContainerLoadOperation::cacheStep, this);
}

// Each early return is a miss and sets no error. The entry is marked before the open so that it
// cannot be evicted in between, and a failed open gives the mark back.
void CachedContainerLoadOperation::openCached() {
    cache::FileCache* cache = activeCache();
    if (cache == nullptr || entryFolder_.empty()) return;
    int64_t lastUsed = 0;
    cache::CacheFileNames names(kMemFiles);
    if (!cache::readCacheInfoFile(entryFolder_.c_str(), &lastUsed, &names) || names.empty()) return;
    const StdString path = appendPathComponent(entryFolder_.c_str(), names[0].c_str());
    // Held from here; the collection's unloading lets it go.
    cache->markInUse(entryFolder_.c_str());
    if (openContainer(path.c_str(), 0) == kContainerOpened) {
        setWorkPath(path.c_str(), WorkPathKind::cacheEntry, entryFolder_.c_str());
    } else {
        cache->releaseInUse(entryFolder_.c_str());
    }
}

void CachedContainerLoadOperation::cacheStep(void* operation) {
    auto* self = static_cast<CachedContainerLoadOperation*>(operation);
    if (self->errorCode() != kContainerLoadCancelled) self->openCached();
    self->queueForCompletion();
}

}  // namespace engine
