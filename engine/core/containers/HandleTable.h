#pragma once
// Hands out 32-bit handles {24-bit index, 8-bit generation} for slots in
// caller-side arrays. Freed indexes are reused last-freed first; a handle of a
// freed or reused slot is refused by isValid until its 8-bit generation wraps.
// Handle 0 is never valid (entry 0 is reserved). Not locked: one thread at a
// time (the graphics device uses its tables on the device thread).

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

using Handle = uint32_t;

constexpr uint32_t kHandleIndexMask = 0x00FFFFFFu;
constexpr uint32_t kHandleGenerationShift = 24;

constexpr uint32_t handleIndex(Handle handle) { return handle & kHandleIndexMask; }
constexpr uint32_t handleGeneration(Handle handle) { return handle >> kHandleGenerationShift; }

class HandleTable {
public:
    explicit HandleTable(MemoryLabel label);
    ~HandleTable() { release(); }
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    // A new handle; 0 (invalid) when all 2^24 - 1 indexes are in use, reported.
    Handle allocate();
    uint32_t allocateIndex() { return handleIndex(allocate()); }
    bool isValid(Handle handle) const;
    // Returns the index (taken modulo 2^24) to the free list. Freeing an index
    // that is not in use is reported and ignored: it would let two owners share a slot.
    void free(uint32_t index);
    void freeAll();
    // Frees the entry array; a later allocate starts the table afresh.
    void release();

    uint32_t size() const { return size_; }

private:
    bool reserve(uint32_t capacity);
    void reset();

    uint32_t* entries_ = nullptr;
    MemoryLabel label_;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;  // top bit set: storage not owned
    uint32_t freeHead_ = 0;
};

}  // namespace engine
