/*
 * Stores a file's bytes in equally sized chunks, where byte p lies in chunk p / chunkSize_ at
 * offset p % chunkSize_. Writing allocates the chunks it touches, reading fills the gaps with
 * zeros, and resizing only frees chunks or adds empty slots. The chunk list covers at least size_
 * bytes, and one mutex guards both. lockData keeps that mutex until unlockData, so the two calls
 * must be paired.
 */
#include "files/vfs/ChunkedMemoryData.h"

#include <cstring>
#include <new>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"

namespace engine::vfs {

namespace {

// The largest value size_ can hold, one byte short of 4 GiB.
constexpr uint64_t kLargestSize = 0xFFFFFFFFull;
constexpr uint32_t kReservedChunks = 64;

void reportTooLarge(uint64_t size) {
    const StdString text = formatString("A chunked memory file cannot hold %llu bytes; it stays below 4 GiB",
                                        static_cast<unsigned long long>(size));
    reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
}

}  // namespace

void MemoryFileData::release(MemoryLabel label) {
    // fetch_sub gives the count before the decrement, so 1 marks the last reference. The object
    // sits in storage from memAllocate, hence the explicit destructor call and memFree; the label
    // must be the one that storage was allocated with.
    if (references_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    this->~MemoryFileData();
    memFree(this, label);
}

// A chunk size of 0 is replaced by the default, as it is the divisor in all position arithmetic.
ChunkedMemoryData::ChunkedMemoryData(MemoryLabel label, uint32_t chunkSize)
    : label_(label), chunkSize_(chunkSize > 0 ? chunkSize : kMemoryFileChunkSize), chunks_(label) {
    chunks_.reserve(kReservedChunks);
}

ChunkedMemoryData::~ChunkedMemoryData() {
    for (uint8_t* chunk : chunks_) memFree(chunk, label_);
}

// The caller holds mutex_. Chunks past the new count are freed before the resize drops their
// pointers: going from 5 slots to 2 frees chunks 2, 3 and 4. Added slots start as null.
void ChunkedMemoryData::resizeChunkList(uint32_t count) {
    for (uint32_t i = count; i < static_cast<uint32_t>(chunks_.size()); ++i) memFree(chunks_[i], label_);
    chunks_.resize(static_cast<int32_t>(count), nullptr);
}

uint64_t ChunkedMemoryData::readAt(uint64_t position, uint64_t count, void* buffer) {
    MutexLock hold(&mutex_);
    if (position >= size_) return 0;
    // Written as a subtraction, which cannot wrap after the check above, while position + count
    // could. With chunks of 100 bytes and a size of 250, a read of 300 at 90 is cut to 160 and
    // runs in steps of 10, 100 and 50.
    if (count > size_ - position) count = size_ - position;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        const uint64_t at = position + done;
        const uint32_t index = static_cast<uint32_t>(at / chunkSize_);
        const uint32_t offset = static_cast<uint32_t>(at % chunkSize_);
        if (index >= static_cast<uint32_t>(chunks_.size())) break;
        uint64_t step = chunkSize_ - offset;
        if (step > count - done) step = count - done;
        if (const uint8_t* chunk = chunks_[index]) {
            std::memcpy(out + done, chunk + offset, step);
        } else {
            std::memset(out + done, 0, step);
        }
        done += step;
    }
    return done;
}

uint64_t ChunkedMemoryData::writeAt(uint64_t position, uint64_t count, const void* buffer) {
    MutexLock hold(&mutex_);
    // A write that would pass the limit is refused as a whole, before any byte or slot changes.
    if (position > kLargestSize || count > kLargestSize - position) {
        reportTooLarge(position + count);
        return 0;
    }
    const uint64_t end = position + count;
    // Can be one slot more than the data fills: with chunks of 100 bytes, an end of 200 gives 3
    // slots, and the last stays null.
    const uint32_t needed = static_cast<uint32_t>(end / chunkSize_) + 1;
    if (needed > static_cast<uint32_t>(chunks_.size())) resizeChunkList(needed);
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint64_t done = 0;
    while (done < count) {
        const uint64_t at = position + done;
        const uint32_t index = static_cast<uint32_t>(at / chunkSize_);
        const uint32_t offset = static_cast<uint32_t>(at % chunkSize_);
        // A reference, so that a new chunk lands in the list itself. The list has its final length
        // before the loop, which keeps the reference valid.
        uint8_t*& chunk = chunks_[index];
        if (!chunk) {
            chunk = static_cast<uint8_t*>(memAllocate(chunkSize_, 16, label_, 0, ENGINE_MEM_SITE));
            // Bytes of a fresh chunk that the write does not cover read as zeros, as a missing chunk does.
            std::memset(chunk, 0, chunkSize_);
        }
        uint64_t step = chunkSize_ - offset;
        if (step > count - done) step = count - done;
        std::memcpy(chunk + offset, in + done, step);
        done += step;
    }
    if (position + done > size_) size_ = static_cast<uint32_t>(position + done);
    return done;
}

bool ChunkedMemoryData::setSize(uint64_t size) {
    MutexLock hold(&mutex_);
    if (size > kLargestSize) {
        reportTooLarge(size);
        return false;
    }
    // Rounds up: with chunks of 100 bytes, a size of 250 needs 3 slots, 200 needs 2 and 0 needs
    // none.
    resizeChunkList(static_cast<uint32_t>((size + chunkSize_ - 1) / chunkSize_));
    size_ = static_cast<uint32_t>(size);
    return true;
}

uint64_t ChunkedMemoryData::getSize() {
    MutexLock hold(&mutex_);
    return size_;
}

// The mutex stays held on return, even when out is null, until unlockData. Data longer than one
// chunk is joined into a temporary block, so writes through the pointer do not reach the file
// there.
bool ChunkedMemoryData::lockData(void** out) {
    mutex_.lock();
    *out = nullptr;
    if (size_ == 0) return true;
    if (size_ > chunkSize_) {
        auto* block = static_cast<uint8_t*>(memAllocate(size_, 16, label_, 0, ENGINE_MEM_SITE));
        for (uint32_t done = 0, index = 0; done < size_; done += chunkSize_, ++index) {
            const uint32_t step = size_ - done < chunkSize_ ? size_ - done : chunkSize_;
            if (chunks_[index]) {
                std::memcpy(block + done, chunks_[index], step);
            } else {
                std::memset(block + done, 0, step);
            }
        }
        *out = block;
    } else {
        *out = chunks_.empty() ? nullptr : chunks_[0];
    }
    return true;
}

void ChunkedMemoryData::unlockData(void* pointer) {
    // A pointer other than the first chunk is the temporary block from lockData and is freed. The
    // test holds because the mutex has kept the chunk list unchanged since.
    if (pointer && (chunks_.empty() || pointer != chunks_[0])) memFree(pointer, label_);
    mutex_.unlock();
}

// Copies each allocated chunk and leaves the gaps as gaps. The copy and its chunks come from
// kMemFiles whatever label_ is, so its last release needs that label.
MemoryFileData* ChunkedMemoryData::clone() {
    MutexLock hold(&mutex_);
    void* storage = memAllocate(sizeof(ChunkedMemoryData), alignof(ChunkedMemoryData), kMemFiles, 0, ENGINE_MEM_SITE);
    auto* copy = new (storage) ChunkedMemoryData(kMemFiles, chunkSize_);
    copy->chunks_.resize(chunks_.size(), nullptr);
    for (int32_t i = 0; i < chunks_.size(); ++i) {
        if (!chunks_[i]) continue;
        copy->chunks_[i] = static_cast<uint8_t*>(memAllocate(chunkSize_, 16, kMemFiles, 0, ENGINE_MEM_SITE));
        std::memcpy(copy->chunks_[i], chunks_[i], chunkSize_);
    }
    copy->size_ = size_;
    return copy;
}

bool ChunkedMemoryData::isChunkAllocated(uint32_t index) {
    MutexLock hold(&mutex_);
    return index < static_cast<uint32_t>(chunks_.size()) && chunks_[index] != nullptr;
}

}  // namespace engine::vfs
