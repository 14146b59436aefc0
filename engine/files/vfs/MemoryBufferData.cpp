/*
 * Keeps a file's bytes in a single array and tracks the used size apart from the capacity. Reads
 * and writes are cut or refused by size, while growth goes through reserve, which refuses to
 * enlarge borrowed memory. Public operations take the store's mutex; reserve takes none and
 * expects its caller to hold it, except in the constructor, where no other thread knows the object
 * yet.
 */
#include "files/vfs/MemoryBufferData.h"

#include <cstring>
#include <new>

#include "core/memory/Memory.h"

namespace engine::vfs {

MemoryBufferData::MemoryBufferData(MemoryLabel label, void* data, uint64_t size, bool takeOwnership) : label_(label) {
    if (data && size > 0) {
        bytes_ = static_cast<uint8_t*>(data);
        size_ = size;
        capacity_ = size;
        borrowed_ = !takeOwnership;
    } else if (!data) {
        // This sets the capacity alone; the size stays 0 until something is written or setSize is
        // called.
        reserve(size);
    } else if (takeOwnership) {
        // Taken storage holding nothing yet is still ours to free (and to grow).
        bytes_ = static_cast<uint8_t*>(data);
    }
}

MemoryBufferData::~MemoryBufferData() {
    if (!borrowed_) memFree(bytes_, label_);
}

bool MemoryBufferData::reserve(uint64_t capacity) {
    if (capacity <= capacity_) return true;
    // The SIZE_MAX test matters where size_t is narrower than 64 bits, as the cast below would cut
    // the request short.
    if (borrowed_ || capacity > SIZE_MAX) return false;
    void* grown = memReallocate(bytes_, static_cast<size_t>(capacity), 16, label_, 0, ENGINE_MEM_SITE);
    // bytes_ and capacity_ change only after success, so a failed growth leaves the store as it
    // was.
    if (!grown) return false;
    bytes_ = static_cast<uint8_t*>(grown);
    capacity_ = capacity;
    return true;
}

uint64_t MemoryBufferData::readAt(uint64_t position, uint64_t count, void* buffer) {
    MutexLock hold(&mutex_);
    if (position >= size_) return 0;
    // Subtracting avoids an overflow in position + count: with size 100, position 90 and count 50,
    // 10 bytes are read.
    if (count > size_ - position) count = size_ - position;
    std::memcpy(buffer, bytes_ + position, count);
    return count;
}

uint64_t MemoryBufferData::writeAt(uint64_t position, uint64_t count, const void* buffer) {
    MutexLock hold(&mutex_);
    if (borrowed_) {
        if (position >= size_) return 0;
        if (count > size_ - position) count = size_ - position;
    }
    // Refuses a range whose end would wrap round, which the size test below would take for a small
    // one.
    if (count == 0 || position > UINT64_MAX - count) return 0;
    const uint64_t end = position + count;
    if (end > size_) {
        // Doubling keeps a run of small writes from reallocating every time: at capacity 64 an end
        // of 70 reserves 128, an end of 200 reserves 200. Borrowed storage never gets here, as its
        // writes were cut at the size.
        const uint64_t doubled = capacity_ * 2;
        if (end > capacity_ && !reserve(end > doubled ? end : doubled)) return 0;
        // A write that starts past the end leaves no stale bytes in the gap.
        if (position > size_) std::memset(bytes_ + size_, 0, position - size_);
        size_ = end;
    }
    std::memcpy(bytes_ + position, buffer, count);
    return count;
}

bool MemoryBufferData::setSize(uint64_t size) {
    MutexLock hold(&mutex_);
    // Shrinking keeps the capacity, so a borrowed buffer of 100 bytes set to 40 can go back to 100
    // but not beyond.
    if (!reserve(size)) return false;
    size_ = size;
    return true;
}

uint64_t MemoryBufferData::getSize() {
    MutexLock hold(&mutex_);
    return size_;
}

bool MemoryBufferData::lockData(void** out) {
    // Locked by hand because the lock must outlast this call. The pointer is good until
    // unlockData; after that a growing write may move the array.
    mutex_.lock();
    *out = size_ > 0 ? bytes_ : nullptr;
    return true;
}

void MemoryBufferData::unlockData(void*) { mutex_.unlock(); }

MemoryFileData* MemoryBufferData::clone() {
    MutexLock hold(&mutex_);
    void* storage = memAllocate(sizeof(MemoryBufferData), alignof(MemoryBufferData), kMemFiles, 0, ENGINE_MEM_SITE);
    // The clone owns its storage even if this store borrows, so it can grow where the original
    // could not.
    auto* copy = new (storage) MemoryBufferData(kMemFiles, nullptr, size_, false);
    if (size_ > 0) std::memcpy(copy->bytes_, bytes_, size_);
    copy->size_ = size_;
    return copy;
}

}  // namespace engine::vfs
