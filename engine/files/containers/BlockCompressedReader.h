#pragma once
// Opens a container of any of the four kinds and serves byte ranges of its
// content to any number of threads at once, decoding blocks on demand into a
// shared cache. Decoded independent blocks are shared by all readers;
// streamed blocks are decoded in 64 KB windows from their start, one reader
// at a time; stored blocks bypass the cache.
//
// Reference counted: created with a count of 1 (createBlockCompressedReader);
// the holder that drops the last reference destroys it. The file is open while
// the open count is above 0: open leaves it at 1 until the opener's
// releaseFile; every other user brackets its reads with acquireFile and
// releaseFile. The last releaseFile closes the file and empties the cache.
//
// Threads: read, acquireFile and releaseFile from any thread. The cache mutex
// guards the slot array and reassignment, the file mutex the open count and
// each positioned read of a file that cannot take them from several threads at
// once; they are never held together except in releaseFile.
// Decoding runs outside both. The metadata is fixed after open, except the
// directory of a legacy compressed container, which loads once the first
// content bytes have been read (directoryLoaded says when).

#include <atomic>
#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/EngineString.h"
#include "core/sync/Mutex.h"
#include "files/containers/ContainerFormat.h"
#include "files/vfs/FileHandle.h"
#include "files/vfs/VfsFile.h"

namespace engine::containers {

struct BlockCacheSlot;

class BlockCompressedReader {
public:
    BlockCompressedReader();
    ~BlockCompressedReader();
    BlockCompressedReader(const BlockCompressedReader&) = delete;
    BlockCompressedReader& operator=(const BlockCompressedReader&) = delete;

    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
    // Destroys the reader (kMemFiles) when this was the last reference.
    void release();
    int32_t referenceCount() const { return references_.load(std::memory_order_acquire); }

    // `base` is the file offset of the container's first byte. kParseOk, or
    // kParseShort (metadata cut short: not reported) or kParseUnsupported
    // (reported with the path).
    int open(const vfs::FileHandle& fileHandle, uint64_t base);
    int openPath(const char* path, uint64_t base);

    // Copies up to `size` content bytes from `offset`. False before open, at or
    // beyond the content size, and when a block cannot be read or decoded; a
    // block whose stored bytes end early ends the read with true and the bytes
    // gathered so far.
    bool read(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead);

    // False (reported) when the first holder cannot open the file; the count
    // stays raised all the same, so pair every call with releaseFile.
    bool acquireFile();
    void releaseFile();

    bool hasStreamedCompressedBlocks() const;

    const ContainerHeader& header() const { return header_; }
    const BlockTable& blockTable() const { return blockTable_; }
    // Meaningful when directoryLoaded.
    const Directory& directory() const { return directory_; }
    bool directoryLoaded() const { return directoryLoaded_.load(std::memory_order_acquire); }
    const DynamicArray<uint64_t>& uncompressedOffsets() const { return uncompressedOffsets_; }
    uint64_t contentSize() const { return uncompressedOffsets_.empty() ? 0 : uncompressedOffsets_.back(); }
    uint32_t readSizeHint() const { return readSizeHint_; }
    const char* path() const { return fileHandle_.path; }
    const EngineString& mountName() const { return mountName_; }
    void setMountName(const char* name) { mountName_ = name ? name : ""; }
    bool hasGap() const { return gap_; }

    // Statistics and a view of the cache, for tests and tools.
    uint64_t storedBytesRead() const { return storedBytesRead_.load(std::memory_order_relaxed); }
    // The windows belong to whoever decodes them, so the view leaves them out.
    struct SlotView {
        int32_t block;
        int32_t useCount;
        int32_t busy;
    };
    void describeSlots(DynamicArray<SlotView>* out);

private:
    int readHeaders(uint64_t base);
    int readCompressedMetadata(ContainerInput& in);
    void buildOffsetTables();
    void dropEntriesPastContent();
    Decompressor* decompressorFor(CompressionMethod method);

    bool readBlock(int32_t block, uint32_t offsetInBlock, uint32_t count, uint8_t* destination, uint32_t* copied);
    BlockCacheSlot* findCachedSlot(int32_t block, uint32_t offsetInBlock);
    BlockCacheSlot* acquireSlot(int32_t block, int* status);
    void resetSlot(BlockCacheSlot* slot, int32_t block);
    void destroySlot(BlockCacheSlot* slot);
    int decodeWholeBlock(BlockCacheSlot* slot);
    int decodeNextWindow(BlockCacheSlot* slot);
    // Positions count from the data start; false when a positioned read fails.
    bool readStored(uint64_t position, uint64_t count, uint8_t* destination, uint64_t* done);
    void feedDirectory(uint64_t offset, const uint8_t* data, uint64_t length);

    std::atomic<int32_t> references_{1};
    ContainerHeader header_;
    BlockTable blockTable_;
    Directory directory_ = Directory(kMemFiles);
    DynamicArray<uint64_t> uncompressedOffsets_ = DynamicArray<uint64_t>(kMemFiles);
    DynamicArray<uint64_t> storedOffsets_ = DynamicArray<uint64_t>(kMemFiles);
    uint32_t readSizeHint_ = 0;

    DynamicArray<uint8_t> pendingDirectory_ = DynamicArray<uint8_t>(kMemFiles);
    bool hasPendingDirectory_ = false;
    bool pendingDirectoryAbandoned_ = false;
    std::atomic<bool> directoryLoaded_{false};
    Mutex directoryMutex_;

    vfs::FileHandle fileHandle_;
    vfs::VfsFile file_;
    uint64_t dataStart_ = 0;
    std::atomic<uint64_t> storedBytesRead_{0};
    static constexpr uint64_t kUnknownPosition = ~uint64_t{0};
    uint64_t filePosition_ = kUnknownPosition;  // where the file's own position is, under the file mutex
    int32_t openCount_ = 0;
    bool fileOpen_ = false;
    std::atomic<bool> concurrentReads_{false};  // the open file takes positioned reads from many threads at once
    Mutex fileMutex_;
    EngineString mountName_{kMemFiles};
    bool gap_ = false;

    DynamicArray<BlockCacheSlot*> slots_ = DynamicArray<BlockCacheSlot*>(kMemFiles);
    Mutex cacheMutex_;
    uint32_t useCounter_ = 0;
    static constexpr uint32_t kDecompressorCount = 5;
    std::atomic<Decompressor*> decompressors_[kDecompressorCount] = {};
};

// A new reader with one reference, under kMemFiles.
BlockCompressedReader* createBlockCompressedReader();

}  // namespace engine::containers
