/*
 * Turns a container file into a mounted archive with an asset collection attached. openContainer
 * stores a checksum-verified reader, queueForCompletion hands the operation to the preload queue,
 * and completeOnMainThread mounts the reader, registers its object files and attaches the
 * collection. The steps share reader_, the work path and the first error code; an error set before
 * the mount makes it drop the reader and stop. Until attachCollection moves them to the
 * collection, the reader, the work path and the folder in use belong to the operation, and its
 * destructor cleans up whatever is left.
 */
#include "loading/ContainerLoadOperation.h"

#include <cinttypes>

#include "core/hash/Crc32.h"
#include "core/io/FileHelpers.h"
#include "core/log/Report.h"
#include "core/text/Format.h"
#include "core/text/PathUtils.h"
#include "files/archives/ArchiveMountBackend.h"
#include "files/cache/FileCacheManager.h"
#include "files/containers/BlockCompressedReader.h"
#include "loading/ArchiveFolders.h"
#include "loading/AssetCollection.h"
#include "loading/AssetCollectionQueries.h"
#include "loading/PathRegistry.h"
#include "loading/PreloadQueue.h"
#include "loading/SceneUnloading.h"
#include "objects/model/ObjectFileManager.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

// The objects of a container's object file that may be its collection.
constexpr int64_t kCollectionLocalIds[] = {1, 2};

StdString parentFolder(const StdString& path) {
    // "a/b/c" gives "a/b"; a path without a slash, or whose only slash comes first, gives an empty
    // string.
    const size_t slash = path.rfind('/');
    return slash == StdString::npos ? StdString() : StdString(path.c_str(), slash);
}

}  // namespace

ContainerLoadOperation::ContainerLoadOperation(MemoryLabel label, const char* sourcePath)
    : AsyncOperation(label), sourcePath_(sourcePath != nullptr ? sourcePath : "") {
    // The operation's own reference, dropped once it is queued for completion.
    retain();
}

ContainerLoadOperation::~ContainerLoadOperation() {
    // The reader goes first, so that the operation no longer holds it when the file beneath is
    // deleted. After a successful attach the reader is null and both paths are empty, so nothing
    // here touches what the collection took over.
    releaseReader();
    if (!workPath_.empty()) {
        if (workPathKind_ == WorkPathKind::temporary) deletePath(workPath_.c_str());
    }
    // A temporary folder is handed back to the cache manager before it is deleted; a cache entry's
    // folder is only handed back.
    if (!folderInUse_.empty()) {
        cache::getFileCacheManager()->releaseInUse(folderInUse_.c_str());
        // A temporary folder holds nothing but the operation's own file.
        if (workPathKind_ == WorkPathKind::temporary) deletePath(folderInUse_.c_str());
    }
}

void ContainerLoadOperation::releaseReader() {
    if (reader_ == nullptr) return;
    reader_->release();
    reader_ = nullptr;
}

bool ContainerLoadOperation::isDone() const {
    // An error counts as done at once, even when the completion has not run yet. Done therefore
    // does not mean that a collection exists.
    return errorCode() != kContainerLoadNoError || getState() == kAsyncOperationComplete;
}

void ContainerLoadOperation::setWorkPath(const char* path, WorkPathKind kind, const char* folderInUse) {
    workPath_ = path != nullptr ? path : "";
    workPathKind_ = kind;
    folderInUse_ = folderInUse != nullptr ? folderInUse : "";
}

StdString ContainerLoadOperation::describeError(int32_t code, const char* sourcePath) {
    const char* source = sourcePath != nullptr ? sourcePath : "";
    switch (code) {
        case kContainerLoadCancelled: return formatString("Loading the container '%s' was cancelled", source);
        case kContainerLoadChecksumMismatch:
            return formatString("The container '%s' does not match its checksum", source);
        case 3: return formatString("The container '%s' could not be read", source);
        case kContainerLoadNoObjectFileEntry:
            return formatString("The directory of the container '%s' lists no object file", source);
        case kContainerLoadNoObjectFiles: return formatString("The container '%s' holds no object files", source);
        case kContainerLoadIncompatible:
            return formatString("A file of the container '%s' was not accepted or does not suit this build", source);
        case 7: return formatString("The container '%s' could not be mounted", source);
        case 8: return formatString("The download of the container '%s' failed", source);
        case kContainerLoadExtractionFailed:
            return formatString("The container '%s' could not be extracted or stored", source);
        default: return formatString("Loading the container '%s' failed with error %d", source, code);
    }
}

void ContainerLoadOperation::setError(int32_t code, const char* text) {
    // The no-error code can't be set, so an error once recorded stays for the life of the
    // operation.
    if (code == kContainerLoadNoError) return;
    MutexLock hold(&errorMutex_);
    // Checked under the mutex, so that of two threads setting errors only one wins. After cancel()
    // (1), a later checksum mismatch (2) changes nothing, and reportError stays silent.
    if (errorCode_.load(std::memory_order_acquire) != kContainerLoadNoError) return;
    errorText_ = text != nullptr ? StdString(text) : describeError(code, sourcePath_.c_str());
    // Published after the text is stored, so whoever sees a non-zero code gets the matching text
    // from getErrorText.
    errorCode_.exchange(code, std::memory_order_seq_cst);
}

StdString ContainerLoadOperation::getErrorText() const {
    MutexLock hold(&errorMutex_);
    return errorText_;
}

void ContainerLoadOperation::reportError() {
    if (errorCode() < kContainerLoadChecksumMismatch) return;
    const StdString text = getErrorText();
    engine::reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

int ContainerLoadOperation::openContainer(const char* path, uint64_t offset) {
    containers::BlockCompressedReader* reader = containers::createBlockCompressedReader();
    if (reader->openPath(path, offset) != containers::kParseOk) {
        reader->release();
        return kContainerOpenFailed;
    }
    // Not an error: no code is set and the reader is dropped, so the caller can still extract the
    // container and open the result.
    if (!reader->directoryLoaded() || reader->hasStreamedCompressedBlocks()) {
        reader->releaseFile();
        reader->release();
        return kContainerNeedsExtraction;
    }
    // Drops a reader left by an earlier call before the new one takes its place.
    releaseReader();
    reader_ = reader;
    // verifyChecksum reads through reader_, which is why the member is set before the check. A
    // mismatch has recorded its error by the time this returns, while a failed openPath above
    // records none; errorCode() tells the two apart.
    if (!verifyChecksum()) {
        reader_->releaseFile();
        releaseReader();
        return kContainerOpenFailed;
    }
    // The file opens again on demand.
    reader_->releaseFile();
    return kContainerOpened;
}

bool ContainerLoadOperation::verifyChecksum() {
    // An expected checksum of 0 switches the check off, even when there is no reader.
    if (expectedChecksum_ == 0) return true;
    if (reader_ == nullptr) return false;
    uint64_t total = 0;
    // The checksum runs over the uncompressed data of all blocks, so it does not depend on how the
    // blocks were compressed.
    for (const containers::BlockEntry& block : reader_->blockTable().blocks) total += block.uncompressedSize;
    DynamicArray<uint8_t> buffer(kMemSmallArray);
    buffer.resize(kChecksumReadSize);
    uint32_t crc = kCrcStart;
    // Reads are bracketed by a hold on the file, which opens again on demand.
    if (reader_->acquireFile()) {
        for (uint64_t at = 0; at < total;) {
            // The last read is cut to what is left: a total of 70000 bytes is read as 32768, 32768
            // and 4464.
            const uint64_t want = total - at < kChecksumReadSize ? total - at : kChecksumReadSize;
            uint64_t got = 0;
            // A read that succeeds with no bytes must also end the loop, since `at` would never
            // advance. The comparison below then sees the checksum of the shorter data.
            if (!reader_->read(at, want, buffer.data(), &got) || got == 0) break;
            crc = crcUpdate(crc, buffer.data(), static_cast<size_t>(got));
            at += got;
        }
    }
    reader_->releaseFile();
    crc = crcFinalize(crc);
    if (crc == expectedChecksum_) return true;
    const StdString text = formatString("The container '%s' does not match its checksum: %08" PRIx32
                                        " was expected, %08" PRIx32 " computed",
                                        sourcePath_.c_str(), expectedChecksum_, crc);
    setError(kContainerLoadChecksumMismatch, text.c_str());
    return false;
}

void ContainerLoadOperation::queueForCompletion() {
    // The operation is queued before its own reference goes, because release() may be the last
    // one; nothing may touch the operation after that.
    getPreloadQueue()->enqueue(this);
    release();
}

void ContainerLoadOperation::completeOnMainThread() {
    // Mounting comes before reporting, so that errors found while mounting are reported too. The
    // final progress is set only when a collection was attached.
    mountContainer();
    reportError();
    if (collection() != 0) setProgress(kAsyncOperationFinalProgress);
}

void ContainerLoadOperation::completeWithoutReader() {
    const StdString text = formatString("No container could be opened from '%s'", sourcePath_.c_str());
    setError(kContainerLoadExtractionFailed, text.c_str());
}

void ContainerLoadOperation::mountContainer() {
    // Covers errors and cancellations recorded before the main thread got here; the container is
    // then never mounted.
    if (errorCode() != kContainerLoadNoError) {
        releaseReader();
        return;
    }
    if (reader_ == nullptr) {
        completeWithoutReader();
        return;
    }
    const containers::Directory& directory = reader_->directory();
    const char* firstName =
        directory.empty() || directory[0].name.c_str() == nullptr ? "" : directory[0].name.c_str();
    // The archive serves an entry under the mount prefix, the reader's mount name and the entry's name.
    reader_->setMountName(archiveFolderName(firstName).c_str());
    DynamicArray<StdString> objectFiles(kMemSmallArray);
    for (const containers::DirectoryEntry& entry : directory) {
        if ((entry.flags & containers::kEntryObjectFile) == 0) continue;
        objectFiles.push_back(archiveEntryPath(firstName, entry.name.c_str() != nullptr ? entry.name.c_str() : ""));
    }
    if (objectFiles.empty()) {
        setError(kContainerLoadNoObjectFiles);
        releaseReader();
        return;
    }
    // Mounted first, so that the checks can open the files they look at.
    archives::ArchiveMountBackend* mounts = archives::getArchiveMountBackend();
    mounts->addContainer(reader_);
    // Undoes the mount. The container is removed before releaseReader, which sets reader_ to null
    // and would leave nothing to name it by.
    auto refuse = [&](const StdString& text) {
        setError(kContainerLoadIncompatible, text.c_str());
        mounts->removeContainer(reader_);
        releaseReader();
    };
    ObjectFileManager* files = getObjectFileManager();
    for (const StdString& path : objectFiles) {
        // The manager takes its own lock for the registration.
        if (files == nullptr || files->instanceIdForFileObject(path.c_str(), kCollectionLocalIds[0]) == 0) {
            return refuse(formatString("The object file '%s' of the container '%s' could not be registered",
                                       path.c_str(), sourcePath_.c_str()));
        }
    }
    // Runs only after every object file has been registered; the first file that fails its check
    // refuses the whole container.
    if (checkCompatibility_ != 0) {
        for (const StdString& path : objectFiles) {
            StdString text;
            if (!checkTypeHashes(path.c_str(), sourcePath_.c_str(), &text)) return refuse(text);
        }
    }
    attachCollection(objectFiles);
}

AssetCollection* ContainerLoadOperation::findLoadedCollection(const DynamicArray<StdString>& objectFiles) {
    ObjectFileManager* files = getObjectFileManager();
    if (files == nullptr) return nullptr;
    for (const StdString& path : objectFiles) {
        // Files are tried in directory order, and in each one local id 1 before 2. The type check
        // makes the cast below valid, as either id may belong to another kind of object.
        for (int64_t localId : kCollectionLocalIds) {
            ReflectedObject* object = findLiveObject(files->instanceIdForFileObject(path.c_str(), localId));
            if (object != nullptr && object->isDerivedFrom(*AssetCollection::staticDescriptor())) {
                return static_cast<AssetCollection*>(object);
            }
        }
    }
    return nullptr;
}

void ContainerLoadOperation::attachCollection(const DynamicArray<StdString>& objectFiles) {
    // A collection that the container brings itself is preferred; an empty one is made only when
    // none is found.
    AssetCollection* collection = findLoadedCollection(objectFiles);
    if (collection == nullptr) {
        collection = static_cast<AssetCollection*>(
            createObjectOfClass(AssetCollection::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        if (collection == nullptr) {
            setError(kContainerLoadIncompatible, "No asset collection could be made for the container");
            archives::getArchiveMountBackend()->removeContainer(reader_);
            releaseReader();
            return;
        }
        collection->resetToDefaults();
        collection->finishSetup(kSetupEntityByCode);
    }
    // The collection takes the reader and the work folder over: the unloading
    // hands a cache folder back, deletes only a temporary one, and leaves the
    // requester's own file alone.
    collection->setArchiveReader(reader_);
    // Cleared without a release, because the reference now belongs to the collection.
    reader_ = nullptr;
    StdString folder = folderInUse_;
    // With no folder in use, a work path "tmp/x/data" gives "tmp/x". For a file used in place the
    // folder stays empty, so the collection gets no folder of the requester's to clean up.
    if (folder.empty() && workPathKind_ != WorkPathKind::inPlace) folder = parentFolder(workPath_);
    collection->setContainerFolder(folder.c_str(), workPathKind_ == WorkPathKind::cacheEntry,
                                   workPathKind_ == WorkPathKind::temporary);
    // Emptied so that the destructor neither deletes the file nor hands the folder back while the
    // collection uses them.
    workPath_.clear();
    folderInUse_.clear();
    if (checkCompatibility_ != 0) {
        StdString text;
        if (!checkCollectionVersion(*collection, sourcePath_.c_str(), &text)) {
            setError(kContainerLoadIncompatible, text.c_str());
            // The reader and folder already belong to the collection here, so a refusal unloads
            // the collection instead of removing the container and releasing the reader as above.
            unloadAssetCollection(collection, true);
            return;
        }
    }
    if (PathRegistry* registry = getPathRegistry()) registry->addCollection(collection);
    // Published last: whoever reads a non-zero id finds the collection set up, checked and
    // registered. After a refusal the id stays 0.
    collection_.exchange(collection->getInstanceId(), std::memory_order_seq_cst);
}

}  // namespace engine
