#pragma once
// A reference-counted byte store with positional reads and writes: the bytes
// behind a memory stream. The count starts at 1; the holder that drops it to 0
// destroys the object and frees it with the memory label that holder knows.
//
// Threads: each store serialises its own operations with its own mutex, so
// streams on several threads may share one; counts change atomically.
// lockData keeps the mutex until unlockData, and the holder calls nothing else
// on the store in between.

#include <atomic>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine::vfs {

class MemoryFileData {
public:
    virtual ~MemoryFileData() = default;

    // All bytes in one piece (null when empty), held until unlockData.
    virtual bool lockData(void** out) = 0;
    virtual void unlockData(void* pointer) = 0;
    // Bytes copied, never beyond the size.
    virtual uint64_t readAt(uint64_t position, uint64_t count, void* buffer) = 0;
    // Bytes stored; the size grows to the end of the write where the store allows it.
    virtual uint64_t writeAt(uint64_t position, uint64_t count, const void* buffer) = 0;
    // False when the store cannot take the size (reported).
    virtual bool setSize(uint64_t size) = 0;
    virtual uint64_t getSize() = 0;
    // A new store with a copy of the bytes and a count of 1, under kMemFiles.
    virtual MemoryFileData* clone() = 0;

    void retain() { references_.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the store and frees it with `label`.
    void release(MemoryLabel label);
    int32_t referenceCount() const { return references_.load(std::memory_order_acquire); }

private:
    std::atomic<int32_t> references_{1};
};

// The chunk size of new memory files.
constexpr uint32_t kMemoryFileChunkSize = 32768;

}  // namespace engine::vfs
