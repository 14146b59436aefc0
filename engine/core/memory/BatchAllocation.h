#pragma once
// Lays out a record and the arrays that hang off it in one block: declare each
// piece with add(), then commit() makes one allocation and writes every
// piece's address into its patch location.
//
// A single-thread value, normally on the caller's stack. Pieces keep their
// declared order in the block. Failure: commit() returns null and writes null
// into every root patch location; pointers inside the (missing) block are not
// written.

#include <cstddef>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class BatchAllocation {
public:
    static constexpr int32_t kMaxEntries = 32;

    BatchAllocation() = default;

    // Appends a piece of elementSize x count bytes at the next offset aligned
    // to `alignment` (a power of two). With parentIndex -1 the patch location
    // is the address of the caller's pointer; otherwise it is the byte offset of
    // a pointer field inside the parent piece, passed as a pointer value.
    // Returns the entry's index, or -1 (reported) when the batch is full.
    int32_t add(void* patchLocation, int32_t parentIndex, uint32_t elementSize, uint32_t count, uint32_t alignment);
    // One allocation under `label`; returns the block (the first piece) or null.
    void* commit(MemoryLabel label);

    uint32_t totalSize() const { return totalSize_; }
    uint32_t alignment() const { return alignment_; }
    int32_t entryCount() const { return entryCount_; }
    uint32_t entryOffset(int32_t index) const { return entries_[index].offset; }

private:
    struct Entry {
        int32_t parentIndex;
        uint32_t offset;
        uint32_t size;
        void* patchLocation;
    };

    uint32_t totalSize_ = 0;
    int32_t entryCount_ = 0;
    uint32_t alignment_ = 4;
    Entry entries_[kMaxEntries];
    bool invalid_ = false;  // an entry could not be laid out; commit refuses
};

}  // namespace engine
