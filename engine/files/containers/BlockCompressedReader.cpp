/*
 * Reads byte ranges of a container's uncompressed content, which is cut into blocks that are
 * stored or compressed. Opening parses the headers and builds running offset tables; a read then
 * finds its first block by binary search and goes on block by block. Stored blocks are read
 * directly, others through a cache of decoded slots: an independent block is decoded whole and
 * shared by use count, a streamed one window by window by the reader that holds its busy flag.
 * Where opening leaves the directory unknown, the reads themselves supply the bytes to parse it
 * from.
 */
#include "files/containers/BlockCompressedReader.h"

#include <cinttypes>
#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "core/threads/Thread.h"
#include "files/containers/BlockCacheSlot.h"
#include "files/containers/ContainerInput.h"
#include "files/vfs/FileSystemBackend.h"

namespace engine::containers {

namespace {

// Content bytes decoded per step of a streamed block. A block of 150000 bytes comes in windows of
// 65536, 65536 and 18928 bytes.
constexpr uint32_t kWindowSize = 0x10000;
constexpr uint32_t kInputChunkSize = 0x10000;
constexpr uint32_t kInitialReadSizeHint = 0x10000;
constexpr float kInitialSmallestRatio = 1.0f;
// Metadata smaller than this is handled in stack buffers. readCompressedMetadata has two of them,
// so raising the limit costs twice the increase in stack.
constexpr uint32_t kStackMetadataLimit = 2000;
// In a container with the gap, stored positions 0 to 4 lie right at the data start and positions
// from 5 on lie 8 bytes further along.
constexpr uint32_t kGapStart = 5;
constexpr uint32_t kGapSize = 8;
// A legacy directory still unreadable after this many content bytes is given up.
constexpr uint64_t kMaxPendingDirectory = 16u << 20;

// Decode statuses.
constexpr int kDecodeOk = 0;
// Must stay positive: readBlock counts a status of zero or more as success, so a short block still
// hands over the bytes it has, while the negative statuses fail the read.
constexpr int kDecodeShort = 1;  // the stored bytes ended early
constexpr int kDecodeFailed = -1;
constexpr int kDecodeReadFailed = -2;

void reportText(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

// An LZ4 sequence turns at least one stored byte into at most 255 content
// bytes; a block claiming more cannot decode and is refused before its buffer.
// The most each method can make of its stored bytes, so that a claimed size is
// refused before anything is sized for it: LZ4 expands at most 255 to 1 (plus
// its last literals); an LZMA stream spends a fraction of a bit on a long
// repeated match and stays well under 2^14 to 1 (plus its properties and the
// range coder's first bytes); stored bytes are the content itself. Other
// methods have no decompressor and fail on their own.
bool claimExceedsMethod(CompressionMethod method, uint64_t stored, uint64_t uncompressed) {
    // The sizes are 64 bits wide here, so the products of 32-bit sizes cannot wrap. Four stored
    // LZ4 bytes may claim up to 4 * 255 + 64 = 1084 bytes; a claim of 1085 is refused.
    switch (method) {
        case kCompressionNone: return uncompressed > stored;
        case kCompressionLzma: return uncompressed > stored * 16384 + 64;
        case kCompressionLz4:
        case kCompressionLz4Alt: return uncompressed > stored * 255 + 64;
        default: return false;
    }
}

}  // namespace

BlockCompressedReader::BlockCompressedReader() = default;

BlockCompressedReader::~BlockCompressedReader() {
    // Slots go before the decompressors, because destroySlot needs the decompressor of a slot's
    // method to end its open stream.
    for (BlockCacheSlot* slot : slots_) destroySlot(slot);
    slots_.clear();
    for (std::atomic<Decompressor*>& entry : decompressors_) destroyCodec(entry.load(), kMemFiles);
    file_.close();
}

void BlockCompressedReader::release() {
    // Only the caller that takes the count from 1 to 0 goes on. The object was built in memory
    // from memAllocate, so it is destroyed by hand, and nothing may touch its members afterwards.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~BlockCompressedReader();
    memFree(this, kMemFiles);
}

BlockCompressedReader* createBlockCompressedReader() {
    void* storage = memAllocate(sizeof(BlockCompressedReader), alignof(BlockCompressedReader), kMemFiles, 0,
                                ENGINE_MEM_SITE);
    return new (storage) BlockCompressedReader();
}

Decompressor* BlockCompressedReader::decompressorFor(CompressionMethod method) {
    // The upper bound keeps the method, which comes from the file, inside the decompressors_
    // array. Callers take null to mean that the method cannot be decoded.
    if (method == kCompressionNone || method >= kDecompressorCount) return nullptr;
    Decompressor* existing = decompressors_[method].load(std::memory_order_acquire);
    if (existing) return existing;
    Decompressor* created = createDecompressor(method, kMemFiles);
    if (!created) return nullptr;
    // Two threads may both have created a decompressor. The one that loses the exchange destroys
    // its own and uses the winner's, which the failed exchange has loaded into existing.
    if (!decompressors_[method].compare_exchange_strong(existing, created, std::memory_order_acq_rel)) {
        destroyCodec(created, kMemFiles);
        return existing;
    }
    return created;
}

int BlockCompressedReader::openPath(const char* path, uint64_t base) {
    const vfs::FileHandle handle(path);
    return open(handle, base);
}

int BlockCompressedReader::open(const vfs::FileHandle& fileHandle, uint64_t base) {
    fileHandle_.assign(fileHandle);
    if (!acquireFile()) {
        // acquireFile counts its caller even when the file does not open, so the count has to be
        // given back here.
        releaseFile();
        return kParseUnsupported;
    }
    const int result = readHeaders(base);
    {
        // The headers were read through the file at positions of their own.
        MutexLock hold(&fileMutex_);
        filePosition_ = kUnknownPosition;
    }
    if (result != kParseOk) {
        if (result == kParseUnsupported) {
            reportText(formatString("'%s' is not a container this engine reads, or its sizes do not agree",
                                    fileHandle_.path));
        }
        releaseFile();
        return result;
    }
    buildOffsetTables();
    // When the directory is not loaded yet, feedDirectory makes the same check once it has parsed
    // it.
    if (directoryLoaded()) dropEntriesPastContent();
    return kParseOk;
}

int BlockCompressedReader::readHeaders(uint64_t base) {
    ContainerInput in(file_, base);
    if (readContainerSignature(in, &header_) != kParseOk) return kParseUnsupported;
    switch (header_.kind) {
        case ContainerKind::indexed:
        case ContainerKind::legacyStored: {
            const int result = readLegacyOrIndexedLayout(in, &header_, &blockTable_, &directory_);
            directoryLoaded_.store(result == kParseOk, std::memory_order_release);
            if (result != kParseOk) return result;
            break;
        }
        case ContainerKind::legacyCompressed: {
            const int result = readLegacyHeader(in, &header_, &blockTable_);
            // This kind keeps its directory inside the compressed content, so it stays marked as
            // missing here and feedDirectory gathers it from the reads.
            directoryLoaded_.store(false, std::memory_order_release);
            if (result != kParseOk) return result;
            break;
        }
        default: {
            int result = readCurrentHeader(in, &header_);
            if (result != kParseOk) return result;
            const uint64_t at = metadataOffset(header_);
            if (at == kInvalidPosition) return kParseShort;
            in.seek(at);
            // Counts are bounded by the metadata's size, not by the rest of the file.
            in.limitTo(at + header_.metadataSize);
            if ((header_.flags & kHeaderMethodMask) == kCompressionNone) {
                result = readMetadataTables(in, header_, &blockTable_, &directory_);
            } else {
                result = readCompressedMetadata(in);
            }
            if (result != kParseOk) return result;
            directoryLoaded_.store(true, std::memory_order_release);
            break;
        }
    }
    dataStart_ = base + dataOffset(header_);
    if (std::strcmp(header_.signature.c_str(), kGapSignature) == 0 && !blockTable_.blocks.empty() &&
        blockTable_.blocks[0].storedSize > kGapSize) {
        gap_ = true;
        // Takes the gap out of the table, so stored offsets count data bytes alone and readStored
        // adds the gap back. A first block of 108 stored bytes becomes 100; the second block then
        // has stored offset 100 and is read at dataStart_ + 108.
        blockTable_.blocks[0].storedSize -= kGapSize;
    }
    return kParseOk;
}

// Decodes the whole metadata into memory and parses the tables from there, so the parser sees the
// same kind of input as for metadata that is not compressed.
int BlockCompressedReader::readCompressedMetadata(ContainerInput& in) {
    const CompressionMethod method = header_.flags & kHeaderMethodMask;
    Decompressor* decompressor = decompressorFor(method);
    if (!decompressor) return kParseUnsupported;
    const uint32_t storedSize = header_.metadataStoredSize;
    const uint32_t size = header_.metadataSize;
    if (storedSize > in.bytesLeft()) return kParseShort;
    if (claimExceedsMethod(method, storedSize, size)) {
        reportText(formatString("'%s' claims %u bytes of metadata from %u stored bytes, more than its method makes",
                                fileHandle_.path, size, storedSize));
        return kParseUnsupported;
    }
    uint8_t storedOnStack[kStackMetadataLimit];
    uint8_t decodedOnStack[kStackMetadataLimit];
    uint8_t* stored = storedOnStack;
    uint8_t* decoded = decodedOnStack;
    // Sizes from the file: a claim that cannot be had fails without an out-of-memory report.
    if (storedSize >= kStackMetadataLimit) {
        stored = static_cast<uint8_t*>(memAllocate(storedSize, 16, kMemScratch, kAllocQuiet, ENGINE_MEM_SITE));
    }
    if (size >= kStackMetadataLimit) {
        decoded = static_cast<uint8_t*>(memAllocate(size, 16, kMemScratch, kAllocQuiet, ENGINE_MEM_SITE));
    }
    // Stays the result both when the file ends early and when the bytes do not decode to exactly
    // the claimed size.
    int result = kParseShort;
    if (!stored || !decoded) {
        reportText(formatString("'%s' claims %u bytes of metadata, more than can be had", fileHandle_.path, size));
        result = kParseUnsupported;
    } else if (in.read(stored, storedSize) == storedSize) {
        uint32_t consumed = storedSize;
        uint32_t produced = size;
        if (decompressor->decompress(stored, &consumed, decoded, &produced) && produced == size) {
            ContainerInput metadata(decoded, size);
            result = readMetadataTables(metadata, header_, &blockTable_, &directory_);
        }
    }
    // The address tells where a buffer lives: only one that no longer points at its stack array
    // came from memAllocate.
    if (decoded != decodedOnStack) memFree(decoded, kMemScratch);
    if (stored != storedOnStack) memFree(stored, kMemScratch);
    return result;
}

// Builds running sums with one entry more than there are blocks, so entry i is where block i
// starts and the last entry is the total. Sizes 100, 0 and 150 give 0, 100, 100, 250; an empty
// block shares its start with the next one.
void BlockCompressedReader::buildOffsetTables() {
    const int32_t count = blockTable_.blocks.size();
    uncompressedOffsets_.resize(count + 1);
    storedOffsets_.resize(count + 1);
    uncompressedOffsets_[0] = 0;
    storedOffsets_[0] = 0;
    uint32_t hint = kInitialReadSizeHint;
    float smallestRatio = kInitialSmallestRatio;
    for (int32_t i = 0; i < count; ++i) {
        const BlockEntry& block = blockTable_.blocks[i];
        uncompressedOffsets_[i + 1] = uncompressedOffsets_[i] + block.uncompressedSize;
        storedOffsets_[i + 1] = storedOffsets_[i] + block.storedSize;
        // Only independent blocks raise the hint, since they are decoded whole; streamed ones are
        // read in chunks.
        if (!block.isStreamed() && block.storedSize > hint) hint = block.storedSize;
        if (block.uncompressedSize > 0) {
            const float ratio = static_cast<float>(block.storedSize) / static_cast<float>(block.uncompressedSize);
            if (ratio < smallestRatio) smallestRatio = ratio;
        }
    }
    // Scales the largest stored size to content bytes by the best compression seen: 131072 stored
    // bytes at a ratio of 0.5 give 262144. A ratio of zero, from a block that stores nothing but
    // claims content, would divide by zero.
    const float scaled = smallestRatio > 0.0f ? static_cast<float>(hint) / smallestRatio : 4294967296.0f;
    // Clamped before the cast, because converting a float of 2^32 or more to a 32-bit integer is
    // undefined.
    readSizeHint_ = scaled >= 4294967296.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(scaled);
}

void BlockCompressedReader::dropEntriesPastContent() {
    const uint64_t size = contentSize();
    int32_t kept = 0;
    for (int32_t i = 0; i < directory_.size(); ++i) {
        DirectoryEntry& entry = directory_[i];
        // Written as a subtraction so that huge values cannot wrap a sum. With 1000 bytes of
        // content, an entry at 900 of 200 bytes is dropped, as 200 exceeds the 100 left, while an
        // empty entry at 1000 stays.
        if (entry.offset > size || entry.size > size - entry.offset) {
            reportText(formatString("'%s': the entry '%s' lies past the content (%" PRIu64 " + %" PRIu64
                                    " bytes of %" PRIu64 "); it is left out",
                                    fileHandle_.path, entry.name.c_str(), entry.offset, entry.size, size));
            continue;
        }
        // Closes the holes in place and keeps the order; the test avoids moving an entry onto
        // itself while nothing has been dropped yet.
        if (kept != i) directory_[kept] = static_cast<DirectoryEntry&&>(entry);
        ++kept;
    }
    directory_.resize(kept);
}

bool BlockCompressedReader::acquireFile() {
    MutexLock hold(&fileMutex_);
    // Raised before the open is tried, so each call needs a matching releaseFile, whatever it
    // returned. Later callers share the file that is already open.
    ++openCount_;
    if (fileOpen_) return true;
    filePosition_ = kUnknownPosition;
    fileOpen_ = file_.open(fileHandle_, vfs::kFileModeRead, 0);
    concurrentReads_.store(fileOpen_ && file_.providesConcurrentReads(), std::memory_order_release);
    if (!fileOpen_) reportText(formatString("The container '%s' cannot be opened", fileHandle_.path));
    return fileOpen_;
}

void BlockCompressedReader::releaseFile() {
    MutexLock hold(&fileMutex_);
    if (openCount_ <= 0) return;
    // Only the last user closes the file and frees the decoded slots; an extra call with the count
    // at zero has already returned.
    if (--openCount_ > 0) return;
    concurrentReads_.store(false, std::memory_order_release);
    if (fileOpen_) file_.close();
    fileOpen_ = false;
    // Taken while fileMutex_ is held. Code that holds cacheMutex_ must therefore not ask for
    // fileMutex_, or two threads could wait for each other; this is why blocks are decoded outside
    // the cache mutex.
    MutexLock cache(&cacheMutex_);
    for (BlockCacheSlot* slot : slots_) destroySlot(slot);
    slots_.clear();
}

bool BlockCompressedReader::hasStreamedCompressedBlocks() const {
    for (const BlockEntry& block : blockTable_.blocks) {
        if (block.isStreamed() && block.method() != kCompressionNone) return true;
    }
    return false;
}

// The counts are a snapshot: readers lower them without the cache mutex, so they may be out of
// date as soon as they are copied.
void BlockCompressedReader::describeSlots(DynamicArray<SlotView>* out) {
    MutexLock hold(&cacheMutex_);
    out->clear();
    for (BlockCacheSlot* slot : slots_) {
        out->push_back(SlotView{slot->block, slot->useCount.load(), slot->busy.load()});
    }
}

// Fails for an offset at or past the end of the content. A range that begins inside but runs past
// the end succeeds with fewer bytes, so callers must look at bytesRead as well as the result.
bool BlockCompressedReader::read(uint64_t offset, uint64_t size, void* buffer, uint64_t* bytesRead) {
    *bytesRead = 0;
    if (uncompressedOffsets_.empty()) return false;
    if (offset >= contentSize()) return false;
    // The last block that starts at or before the offset.
    const uint64_t* first = uncompressedOffsets_.begin();
    const uint64_t* last = uncompressedOffsets_.end();
    const uint64_t* above = first;
    // Finds the first table entry above the offset. With offsets 0, 100, 100, 250 and offset 100,
    // the middle entry 100 is not above it, so the search moves on to 250 at index 3. One less is
    // block 2, which passes over the empty block 1.
    for (uint64_t length = static_cast<uint64_t>(last - first); length > 0;) {
        const uint64_t half = length / 2;
        if (above[half] <= offset) {
            above += half + 1;
            length -= half + 1;
        } else {
            length = half;
        }
    }
    int32_t block = static_cast<int32_t>(above - first) - 1;
    auto* destination = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    const int32_t count = blockTable_.blocks.size();
    for (; done < size && block < count; ++block) {
        const uint64_t start = uncompressedOffsets_[block];
        // Only the first block can begin in its middle. If it gives no bytes the loop ends, so
        // done is above zero for the blocks that follow.
        const uint32_t inBlock = done == 0 ? static_cast<uint32_t>(offset - start) : 0;
        const uint32_t blockSize = blockTable_.blocks[block].uncompressedSize;
        if (inBlock >= blockSize) continue;  // an empty block
        const uint64_t want64 = size - done < blockSize - inBlock ? size - done : blockSize - inBlock;
        const uint32_t want = static_cast<uint32_t>(want64);
        uint32_t copied = 0;
        // A failure here leaves bytesRead at 0, even if earlier blocks have already been copied
        // into the buffer.
        if (!readBlock(block, inBlock, want, destination + done, &copied)) return false;
        done += copied;
        // A block cut short ends the read: the next block's bytes belong further on.
        if (copied < want) break;
    }
    // Hands the bytes just delivered to the directory parser, so the directory becomes known
    // without a read of its own.
    if (!directoryLoaded() && done > 0) feedDirectory(offset, destination, done);
    *bytesRead = done;
    return true;
}

bool BlockCompressedReader::readBlock(int32_t block, uint32_t offsetInBlock, uint32_t count, uint8_t* destination,
                                      uint32_t* copied) {
    *copied = 0;
    const BlockEntry& entry = blockTable_.blocks[block];
    if (entry.method() == kCompressionNone) {
        // Stored bytes are read where they lie, streamed or not: a read at the
        // end or before an earlier one costs only its own bytes. A block that
        // stores fewer bytes than it claims gives what it has.
        const uint32_t stored = offsetInBlock < entry.storedSize ? entry.storedSize - offsetInBlock : 0;
        uint64_t done = 0;
        if (!readStored(storedOffsets_[block] + offsetInBlock, count < stored ? count : stored, destination, &done)) {
            return false;
        }
        *copied = static_cast<uint32_t>(done);
        return true;
    }
    int status = kDecodeOk;
    // Either call returns a slot with one use counted for this reader; for a streamed block its
    // busy flag is held too. Both are given back at the end.
    BlockCacheSlot* slot = findCachedSlot(block, offsetInBlock);
    if (!slot) slot = acquireSlot(block, &status);
    // Null with a short status counts as a success that copied nothing; only a negative status
    // fails the read.
    if (!slot) return status >= 0;
    uint32_t done = 0;
    // Copies what the current window covers, then decodes the next one until the request is met.
    // Windows before the wanted offset are decoded and passed over: offset 200000 in a fresh slot
    // needs the windows at 0, 65536, 131072 and 196608 before the first byte is copied.
    while (done < count) {
        const uint32_t wanted = offsetInBlock + done;
        if (slot->windowContains(wanted)) {
            const uint32_t available = slot->windowStart + slot->output.size() - wanted;
            const uint32_t take = available < count - done ? available : count - done;
            std::memcpy(destination + done, slot->output.data() + (wanted - slot->windowStart), take);
            done += take;
            continue;
        }
        // An independent block has just one window, so an offset outside it means the block has
        // ended.
        status = slot->streamed ? decodeNextWindow(slot) : kDecodeShort;
        if (status != kDecodeOk) break;
    }
    // Once the use count drops, another reader may give the slot a new block.
    const bool streamed = slot->streamed;
    // acquireSlot takes a slot only with no uses and a clear busy flag, so a streamed slot becomes
    // free for another block with the second of these stores.
    slot->useCount.fetch_sub(1, std::memory_order_acq_rel);
    if (streamed) slot->busy.store(0, std::memory_order_release);
    *copied = done;
    return status >= 0;
}

// Returns a slot that already serves the offset, or null when the caller has to decode. One
// streamed block may sit in several slots at different positions, so the search goes on past those
// that are busy or have moved beyond the offset.
BlockCacheSlot* BlockCompressedReader::findCachedSlot(int32_t block, uint32_t offsetInBlock) {
    MutexLock hold(&cacheMutex_);
    for (int32_t i = 0; i < slots_.size(); ++i) {
        BlockCacheSlot* slot = slots_[i];
        if (slot->block != block) continue;
        if (blockTable_.blocks[block].isStreamed()) {
            int32_t expected = 0;
            if (!slot->busy.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
            // The end of the window is accepted too, because decoding can simply continue from
            // there. With a window of 0 to 65535, offset 65536 reuses the slot, while 70000 does
            // not and 0 does. A stream cannot go back, so an offset before the window needs
            // another slot.
            if (offsetInBlock >= slot->windowStart && offsetInBlock - slot->windowStart <= slot->output.size()) {
                slot->useCount.fetch_add(1, std::memory_order_acq_rel);
                slot->stamp = ++useCounter_;
                return slot;
            }
            slot->busy.store(0, std::memory_order_release);
            continue;
        }
        // Held before the mutex goes, so the slot cannot be given to another block meanwhile.
        slot->useCount.fetch_add(1, std::memory_order_acq_rel);
        // The mutex must be free during the wait: a reader whose decode failed needs it in
        // acquireSlot before it clears busy, so waiting with it held would never end.
        cacheMutex_.unlock();
        while (slot->busy.load(std::memory_order_acquire) != 0) sleepFor(0.0);
        cacheMutex_.lock();
        // Checked again because a failed decode sets the block to -1. The use is then given back,
        // and null makes the caller try the block for itself.
        if (slot->block == block) {
            slot->stamp = ++useCounter_;
            return slot;
        }
        slot->useCount.fetch_sub(1, std::memory_order_acq_rel);
        return nullptr;
    }
    return nullptr;
}

// Claims the least recently used free slot, or adds one, and decodes the block's start into it. On
// success the slot comes back with one use counted.
BlockCacheSlot* BlockCompressedReader::acquireSlot(int32_t block, int* status) {
    BlockCacheSlot* chosen = nullptr;
    {
        MutexLock hold(&cacheMutex_);
        for (BlockCacheSlot* slot : slots_) {
            int32_t expected = 0;
            if (slot->useCount.load(std::memory_order_acquire) != 0) continue;
            if (!slot->busy.compare_exchange_strong(expected, 1, std::memory_order_acquire)) continue;
            // At most one candidate is kept claimed at a time, the one with the lowest stamp. With
            // stamps 7, 3 and 5, the slot of 7 is claimed, then exchanged for 3, and 5 is let go
            // again.
            if (slot->useCount.load(std::memory_order_acquire) != 0 || (chosen && chosen->stamp <= slot->stamp)) {
                slot->busy.store(0, std::memory_order_release);
                continue;
            }
            if (chosen) chosen->busy.store(0, std::memory_order_release);
            chosen = slot;
        }
        // The cache has no fixed limit: it grows by a slot only when all the others are in use, so
        // its size follows the number of blocks held at once.
        if (!chosen) {
            void* storage = memAllocate(sizeof(BlockCacheSlot), alignof(BlockCacheSlot), kMemFiles, 0, ENGINE_MEM_SITE);
            chosen = new (storage) BlockCacheSlot();
            chosen->busy.store(1, std::memory_order_relaxed);
            chosen->windowStart = ~0u;
            chosen->stamp = ++useCounter_;
            if (slots_.size() == static_cast<int32_t>(slots_.capacity())) {
                slots_.reserve(slots_.capacity() > 0 ? slots_.capacity() * 2 : 1);
            }
            slots_.push_back(chosen);
        }
        resetSlot(chosen, block);
        // Block, use count and busy are all set before the mutex goes. Another reader of the same
        // independent block then finds this slot and waits for it instead of decoding the block a
        // second time.
        chosen->useCount.store(1, std::memory_order_release);
    }
    *status = chosen->streamed ? decodeNextWindow(chosen) : decodeWholeBlock(chosen);
    // A streamed block that ended early is kept, as the bytes it gave can still be read. An
    // independent one is dropped, because its buffer has the claimed size but is not filled.
    if (*status < 0 || (*status == kDecodeShort && !chosen->streamed)) {
        MutexLock hold(&cacheMutex_);
        // Cleared before busy, so readers waiting in findCachedSlot see that the block is gone
        // once they wake.
        chosen->block = -1;
        chosen->output.clear();
        // Lowered by one rather than set to zero, since waiting readers may have counted their own
        // uses meanwhile.
        chosen->useCount.fetch_sub(1, std::memory_order_acq_rel);
        chosen->busy.store(0, std::memory_order_release);
        return nullptr;
    }
    // Others may now share an independent block; a streamed one stays exclusive.
    if (!chosen->streamed) chosen->busy.store(0, std::memory_order_release);
    return chosen;
}

void BlockCompressedReader::resetSlot(BlockCacheSlot* slot, int32_t block) {
    const BlockEntry& entry = blockTable_.blocks[block];
    const CompressionMethod method = entry.method();
    // An open stream is kept only when the new block is streamed with the same method; beginStream
    // then receives the existing state. Otherwise the decompressor that made the state has to end
    // it.
    if (slot->streamState && (!entry.isStreamed() || slot->streamMethod != method)) {
        if (Decompressor* old = decompressorFor(slot->streamMethod)) old->endStream(slot->streamState);
        slot->streamState = nullptr;
    }
    slot->block = block;
    slot->streamed = entry.isStreamed();
    slot->windowStart = 0;
    slot->output.clear();
    if (slot->streamed && method != kCompressionNone) {
        if (Decompressor* decompressor = decompressorFor(method)) {
            slot->streamMethod = method;
            // A state left behind by a failed start is ended here. The null pointer then makes
            // decodeNextWindow fail the block.
            if (!decompressor->beginStream(&slot->streamState) && slot->streamState) {
                decompressor->endStream(slot->streamState);
                slot->streamState = nullptr;
            }
        }
    }
    slot->input.clear();
    slot->inputConsumed = 0;
    slot->storedRead = 0;
    slot->stamp = ++useCounter_;
}

void BlockCompressedReader::destroySlot(BlockCacheSlot* slot) {
    if (slot->streamState) {
        if (Decompressor* decompressor = decompressorFor(slot->streamMethod)) {
            decompressor->endStream(slot->streamState);
        }
    }
    slot->~BlockCacheSlot();
    memFree(slot, kMemFiles);
}

int BlockCompressedReader::decodeWholeBlock(BlockCacheSlot* slot) {
    const BlockEntry& entry = blockTable_.blocks[slot->block];
    const CompressionMethod method = entry.method();
    Decompressor* decompressor = decompressorFor(method);
    if (!decompressor && method != kCompressionNone) return kDecodeFailed;
    // Stored bytes the file does not hold would read short: before a buffer
    // grows for a claim, the block is found short instead.
    if (slot->output.capacity() < entry.uncompressedSize || slot->input.capacity() < entry.storedSize) {
        uint64_t fileSize = 0;
        {
            MutexLock hold(&fileMutex_);
            fileSize = file_.getSize();
        }
        // The gap is added back because the block's stored size and the offsets no longer include
        // it.
        const uint64_t storedEnd = dataStart_ + storedOffsets_[slot->block] + entry.storedSize + (gap_ ? kGapSize : 0);
        if (storedEnd > fileSize) return kDecodeShort;
    }
    // The claim is judged before the output grows, so a small block cannot ask for a huge buffer.
    if (claimExceedsMethod(method, entry.storedSize, entry.uncompressedSize) ||
        !slot->output.resize(entry.uncompressedSize)) {
        slot->output.clear();
        return kDecodeFailed;
    }
    slot->windowStart = 0;
    const uint64_t position = storedOffsets_[slot->block];
    uint64_t done = 0;
    // Equal sizes mean the bytes are kept as they are, whatever the method says, and they are read
    // straight into the output without the input buffer.
    if (decompressor && entry.storedSize != entry.uncompressedSize) {
        if (!slot->input.resize(entry.storedSize)) return kDecodeFailed;
        if (!readStored(position, entry.storedSize, slot->input.data(), &done)) return kDecodeReadFailed;
        if (done < entry.storedSize) return kDecodeShort;
        uint32_t consumed = entry.storedSize;
        uint32_t produced = entry.uncompressedSize;
        // Anything but exactly the claimed size is a failure, so a slot that is handed out is
        // completely filled.
        if (!decompressor->decompress(slot->input.data(), &consumed, slot->output.data(), &produced) ||
            produced != entry.uncompressedSize) {
            return kDecodeFailed;
        }
        return kDecodeOk;
    }
    if (!readStored(position, entry.uncompressedSize, slot->output.data(), &done)) return kDecodeReadFailed;
    return done < entry.uncompressedSize ? kDecodeShort : kDecodeOk;
}

// Replaces the slot's window by the one after it. Stored bytes left over from the last call stay
// in the input buffer, and inputConsumed marks where decoding resumes.
int BlockCompressedReader::decodeNextWindow(BlockCacheSlot* slot) {
    const BlockEntry& entry = blockTable_.blocks[slot->block];
    const CompressionMethod method = entry.method();
    Decompressor* decompressor = method == kCompressionNone ? nullptr : decompressorFor(method);
    if (method != kCompressionNone && (!decompressor || !slot->streamState)) return kDecodeFailed;
    // Moves past the previous window by the bytes it really gave. After resetSlot both values are
    // 0, so the first window starts at 0.
    slot->windowStart += slot->output.size();
    const uint32_t left = entry.uncompressedSize - slot->windowStart;
    const uint32_t window = left < kWindowSize ? left : kWindowSize;
    if (!slot->output.resize(window)) return kDecodeFailed;
    uint32_t produced = 0;
    int status = kDecodeOk;
    while (produced < window) {
        // Reads more only when the last chunk is used up, since refilling overwrites the buffer
        // from its start.
        if (slot->inputConsumed >= slot->input.size()) {
            const uint32_t rest = entry.storedSize - slot->storedRead;
            const uint32_t chunk = rest < kInputChunkSize ? rest : kInputChunkSize;
            if (!slot->input.resize(chunk)) {
                status = kDecodeFailed;
                break;
            }
            uint64_t done = 0;
            if (chunk > 0 &&
                !readStored(storedOffsets_[slot->block] + slot->storedRead, chunk, slot->input.data(), &done)) {
                slot->input.clear();
                status = kDecodeReadFailed;
                break;
            }
            // Cuts the size to what arrived, which keeps the bytes because the capacity suffices.
            // After a short read the loop asks again for the rest.
            slot->input.resize(static_cast<uint32_t>(done));
            slot->inputConsumed = 0;
            slot->storedRead += static_cast<uint32_t>(done);
        }
        const uint32_t available = slot->input.size() - slot->inputConsumed;
        const uint32_t room = window - produced;
        // Tells the decompressor that no input follows and that this window is the block's end.
        // The sum is taken in 64 bits so that it cannot wrap.
        const bool last = slot->storedRead == entry.storedSize &&
                          uint64_t{slot->windowStart} + window == entry.uncompressedSize;
        // Without input the loop normally stops, but in the last window the decompressor is still
        // called, as it may hold back output it has not yet delivered.
        if (available == 0 && (!decompressor || !last)) {
            status = kDecodeShort;
            break;
        }
        uint32_t consumed = available;
        uint32_t moved = room;
        if (decompressor) {
            if (!decompressor->decompressStream(slot->streamState, slot->input.data() + slot->inputConsumed, &consumed,
                                                slot->output.data() + produced, &moved, last)) {
                status = kDecodeFailed;
                break;
            }
            // A call that neither takes nor gives a byte would repeat forever, so the block counts
            // as short.
            if (consumed == 0 && moved == 0) {
                status = kDecodeShort;
                break;
            }
        } else {
            moved = consumed = available < room ? available : room;
            std::memcpy(slot->output.data() + produced, slot->input.data() + slot->inputConsumed, moved);
        }
        produced += moved;
        slot->inputConsumed += consumed;
    }
    // Trimmed to the bytes really decoded, so windowContains does not offer the unfilled rest and
    // the next window starts at the right place.
    slot->output.resize(produced);
    return status;
}

// Positions count from the start of the data and leave the gap out. A true result may still come
// with fewer bytes than asked for, so callers compare done with their count.
bool BlockCompressedReader::readStored(uint64_t position, uint64_t count, uint8_t* destination, uint64_t* done) {
    *done = 0;
    auto readPart = [&](uint64_t at, uint64_t length) {
        uint64_t got = 0;
        bool ok = false;
        const uint64_t wanted = dataStart_ + at;
        // Where the file allows it, threads read side by side without the
        // file mutex; a failed read runs again below to have its error kept.
        if (concurrentReads_.load(std::memory_order_acquire)) {
            ok = file_.readAtConcurrent(wanted, length, destination + *done, &got);
        }
        if (!ok) {
            MutexLock hold(&fileMutex_);
            // At the file's own position a plain read is the same read and
            // spares the native file its second system call.
            ok = wanted == filePosition_ ? file_.read(length, destination + *done, &got)
                                         : file_.readAt(wanted, length, destination + *done, &got);
            // After an error the native position is uncertain, so the next locked read has to
            // seek.
            filePosition_ = ok ? wanted + got : kUnknownPosition;
        }
        storedBytesRead_.fetch_add(got, std::memory_order_relaxed);
        *done += got;
        return ok;
    };
    if (!gap_) return count == 0 || readPart(position, count);
    if (position < kGapStart) {
        // A read across the gap takes two parts. Position 3 with 10 bytes reads 2 bytes at 3, then
        // 8 bytes at 5 + 8 = 13, and joins them in the destination.
        const uint64_t head = kGapStart - position < count ? kGapStart - position : count;
        if (!readPart(position, head)) return false;
        // A short first part ends the read, because bytes from beyond the gap would otherwise land
        // in the wrong place.
        if (*done < head || head == count) return true;
        position += head;
        count -= head;
    }
    return count == 0 || readPart(position + kGapSize, count);
}

void BlockCompressedReader::feedDirectory(uint64_t offset, const uint8_t* data, uint64_t length) {
    MutexLock hold(&directoryMutex_);
    // Tested again under the mutex, since another reader may have finished the directory after the
    // caller looked.
    if (directoryLoaded() || pendingDirectoryAbandoned_) return;
    bool loaded = false;
    // If the first chunk starts the content, it is parsed where it lies; the copy below is made
    // only when it does not hold the whole directory.
    if (!hasPendingDirectory_ && offset == 0) {
        ContainerInput chunk(data, length);
        loaded = readDirectory(chunk, header_, &directory_) == kParseOk;
    }
    if (!loaded) {
        hasPendingDirectory_ = true;
        const uint64_t have = static_cast<uint64_t>(pendingDirectory_.size());
        if (have <= offset) {
            // Checked before the buffer grows for a read far into the content. The bound also
            // keeps the offset within the 32-bit size below.
            if (offset + length > kMaxPendingDirectory) {
                reportText(formatString("'%s': no directory in the first %" PRIu64 " bytes of its content; its files "
                                        "stay unlisted",
                                        fileHandle_.path, kMaxPendingDirectory));
                // Ends the gathering for good: later reads still deliver content but return early
                // from here.
                pendingDirectoryAbandoned_ = true;
                pendingDirectory_ = DynamicArray<uint8_t>(kMemFiles);
                return;
            }
            // Bytes before the chunk that never arrived read as zeros.
            pendingDirectory_.resizeZeroed(static_cast<int32_t>(offset), kMemFiles);
            appendBytes(&pendingDirectory_, data, length);
        }
        ContainerInput pending(pendingDirectory_.data(), static_cast<uint64_t>(pendingDirectory_.size()));
        loaded = readDirectory(pending, header_, &directory_) == kParseOk;
    }
    if (!loaded) return;
    pendingDirectory_ = DynamicArray<uint8_t>(kMemFiles);
    hasPendingDirectory_ = false;
    dropEntriesPastContent();
    // Set last, so a reader that sees the flag finds the directory complete and already checked
    // against the content size.
    directoryLoaded_.store(true, std::memory_order_release);
}

}  // namespace engine::containers
