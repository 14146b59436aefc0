#pragma once
// A sub-allocator of ranges of one large linear resource (a big GPU buffer or
// heap) for the back ends: blocks of power-of-two sizes between a minimum and a
// maximum, named by 32-bit handles that hold the block's offset (bits 0..25)
// and its level + 1 (bits 26..31). Freed blocks merge with a free buddy.
//
// Threads: allocate and release are lock-free and may run on any thread at any
// time; every size class keeps a bit set of free blocks changed only by
// compare-and-swap on one word, and a block shares its word with its buddy, so
// a merge decision is atomic. Construction and destruction run alone.
// Memory: the level records and their bit sets with the allocator's label.

#include <atomic>
#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

// The handle allocate gives on failure; below kBuddyFirstHandle, so release ignores it.
constexpr uint32_t kInvalidBuddyHandle = 0;
constexpr uint32_t kBuddyFirstHandle = 0x4000000u;
constexpr uint32_t kBuddyOffsetMask = 0x3FFFFFFu;
constexpr uint32_t kBuddyLevelShift = 26;
// What 26 offset bits address: the managed range never exceeds it.
constexpr uint64_t kBuddyMaxRangeBytes = uint64_t(1) << kBuddyLevelShift;

class BuddyBlockAllocator {
public:
    // Sizes are rounded up to powers of two; a range (maximum x top count)
    // beyond 64 MiB is reported and the top count reduced to fit.
    BuddyBlockAllocator(MemoryLabel label, uint32_t minimumSize, uint32_t maximumSize, uint32_t topBlockCount);
    ~BuddyBlockAllocator();
    BuddyBlockAllocator(const BuddyBlockAllocator&) = delete;
    BuddyBlockAllocator& operator=(const BuddyBlockAllocator&) = delete;

    // Writes the handle of a block of at least `size` bytes into out (and
    // returns it); kInvalidBuddyHandle when the size exceeds the maximum or no
    // block is left.
    uint32_t allocate(uint32_t* out, uint32_t size);
    // Handles below kBuddyFirstHandle are ignored.
    void release(uint32_t handle);
    // 0 for handles below kBuddyFirstHandle.
    uint32_t blockSize(uint32_t handle) const;

    uint32_t minimumBlockSize() const { return minimumSize_; }
    uint32_t maximumBlockSize() const { return maximumSize_; }
    uint32_t topBlockCount() const { return topCount_; }
    int32_t levelCount() const { return topLevel_ + 1; }
    // The free blocks of a level (the counter; momentarily above the bits while blocks move).
    int32_t freeCount(int32_t level) const;
    // Whether block `index` of the level is free (its bit).
    bool isFree(int32_t level, uint32_t index) const;

private:
    // One cache line per level: threads working on different sizes do not share lines.
    struct alignas(64) Level {
        std::atomic<uint32_t>* freeBits;
        std::atomic<int32_t> freeCount;
        int32_t wordCount;
        std::atomic<int32_t> hint;
    };

    int64_t allocateAtLevel(int32_t level);
    int64_t popFree(int32_t level);
    void markFree(int32_t level, uint32_t index, bool updateHint);

    MemoryLabel label_;
    Level* levels_ = nullptr;
    uint32_t minimumSize_;
    uint32_t maximumSize_;
    uint32_t topCount_;
    uint8_t minimumShift_;
    uint8_t maximumShift_;
    uint8_t topLevel_;
};

}  // namespace engine
