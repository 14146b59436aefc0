#pragma once
// Lays a tree of records out in one contiguous byte array that is used in
// place after loading: every pointer inside it is stored as a self-relative
// offset (target position minus the position of the offset field), 0 for null.
// The target may differ from the running platform in byte order (archive flag
// kArchiveSwapped) and pointer width (platforms 19, 24 and 25 take 8-byte
// offsets whose low word carries the offset and whose high word is 0).
//
// Use: beginBlock for the root record; for each pointer field, writePointer at
// the block's cursor, then beginBlock with the same alignment for the pointee,
// so that the pointee starts exactly where the offset points. Callers write
// plain fields into the output themselves (innermostBlock gives the place) and
// end a block with endBlock when its pointees are written.
//
// Main thread or one owner at a time. The output array is not owned; it may
// move as blocks are added, so callers hold positions, not pointers. Misuse
// (a pointer written with no block open or past a block's reserved size) is
// reported and writes nothing.

#include <cstdint>
#include <deque>

#include "core/containers/DynamicArray.h"
#include "core/memory/LabelAllocator.h"

namespace engine {

struct BlobBlock {
    uint32_t start;   // offset of the block in the output
    uint32_t cursor;  // offset of the next field inside the block
    uint32_t tag;     // the caller's, stored only
    uint32_t size;    // reserved size
};
static_assert(sizeof(BlobBlock) == 16);

// Where a pointer was stored and where its pointee goes; all three are
// kBlobNullPointerInfo for a null pointer.
struct BlobPointerInfo {
    uint32_t pointerPosition;
    uint32_t targetPosition;
    uint32_t outputSizeBefore;
};
constexpr uint32_t kBlobNullPointerInfo = 0xFFFFF;

class BlobWriter {
public:
    BlobWriter(DynamicArray<uint8_t>* output, uint32_t flags, int32_t targetPlatform);

    static bool isWide64Platform(int32_t platform);

    // A zero-filled block of `size` bytes at the next multiple of `alignment`
    // (a power of two) after the output's end, made the innermost block.
    void beginBlock(uint32_t size, uint32_t tag, uint32_t alignment);
    // Removes the innermost block; the bytes stay.
    void endBlock();
    // Stores, at the innermost block's cursor, the offset to where a pointee
    // appended with `alignment` will start (0 when `nonNull` is false) and
    // advances the cursor by the offset width. `info` may be null.
    void writePointer(bool nonNull, BlobPointerInfo* info, uint32_t alignment);
    // When reuse is on: after the pointee of `info` has been appended, looks
    // for an identical copy at multiples of `step` wholly inside the data that
    // was there before the pointee (alignment gap excluded) and clear of the
    // pointer's own offset field; at the first one, points the pointer there
    // and cuts the output back to that data.
    void reuseIdenticalData(const BlobPointerInfo& info, uint32_t step);
    // The raw store of an offset at `position`, in the target's width and order.
    void writeOffset(uint32_t position, uint32_t low, uint32_t high);

    void setReuseIdenticalData(bool reuse) { reuseIdenticalData_ = reuse; }
    uint32_t flags() const { return flags_; }
    int32_t targetPlatform() const { return targetPlatform_; }
    bool lastPointerNonNull() const { return lastPointerNonNull_ != 0; }
    bool wideOffsets() const { return wideOffsets_ != 0; }
    bool swapBytes() const { return swapBytes_ != 0; }
    uint32_t offsetWidth() const { return wideOffsets_ ? 8u : 4u; }
    // Null when no block is open.
    BlobBlock* innermostBlock() { return blocks_.empty() ? nullptr : &blocks_.back(); }
    size_t blockCount() const { return blocks_.size(); }

private:
    uint32_t outputSize() const { return static_cast<uint32_t>(output_->size()); }

    uint32_t flags_;
    DynamicArray<uint8_t>* output_;
    int32_t targetPlatform_;
    uint8_t lastPointerNonNull_ = 1;
    uint8_t reuseIdenticalData_ = 0;
    uint8_t wideOffsets_;
    uint8_t swapBytes_;
    std::deque<BlobBlock, LabelAllocator<BlobBlock, kMemSerialization>> blocks_;
};

}  // namespace engine
