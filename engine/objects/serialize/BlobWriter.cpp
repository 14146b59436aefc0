#include "objects/serialize/BlobWriter.h"

#include <cstring>

#include "core/log/Report.h"
#include "core/text/Format.h"
#include "objects/serialize/ArchiveFlags.h"
#include "objects/serialize/ByteSwap.h"

namespace engine {
namespace {

void reportMisuse(const char* text) { reportError(text, 0, __FILE__, __LINE__, kReportError, 0); }

// An alignment that is not a power of two is reported and taken as 1, so a
// block never lands on data written before it.
uint32_t roundUp(uint32_t value, uint32_t alignment) {
    if (alignment == 0 || (alignment & (alignment - 1)) != 0) {
        StdString text = formatString("A blob alignment of %u is not a power of two; 1 is used", alignment);
        reportMisuse(text.c_str());
        return value;
    }
    return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

BlobWriter::BlobWriter(DynamicArray<uint8_t>* output, uint32_t flags, int32_t targetPlatform)
    : flags_(flags),
      output_(output),
      targetPlatform_(targetPlatform),
      wideOffsets_(isWide64Platform(targetPlatform) ? 1 : 0),
      swapBytes_((flags & kArchiveSwapped) != 0 ? 1 : 0) {}

bool BlobWriter::isWide64Platform(int32_t platform) { return platform == 19 || platform == 24 || platform == 25; }

void BlobWriter::beginBlock(uint32_t size, uint32_t tag, uint32_t alignment) {
    const uint32_t start = roundUp(outputSize(), alignment);
    blocks_.push_back(BlobBlock{start, 0, tag, size});
    output_->resizeZeroed(static_cast<int32_t>(start + size), kMemSerialization);
    lastPointerNonNull_ = 0;
}

void BlobWriter::endBlock() {
    if (blocks_.empty()) {
        reportMisuse("A blob block was ended with no block open");
        return;
    }
    blocks_.pop_back();
}

void BlobWriter::writePointer(bool nonNull, BlobPointerInfo* info, uint32_t alignment) {
    if (info) *info = BlobPointerInfo{kBlobNullPointerInfo, kBlobNullPointerInfo, kBlobNullPointerInfo};
    BlobBlock* block = innermostBlock();
    if (!block) {
        reportMisuse("A blob pointer was written with no block open");
        return;
    }
    if (uint64_t(block->cursor) + offsetWidth() > block->size) {
        StdString text = formatString("A blob pointer at %u does not fit the block's %u bytes", block->cursor,
                                      block->size);
        reportMisuse(text.c_str());
        return;
    }
    lastPointerNonNull_ = nonNull ? 1 : 0;
    const uint32_t target = roundUp(outputSize(), alignment);
    const uint32_t position = block->start + block->cursor;
    writeOffset(position, nonNull ? target - position : 0, 0);
    if (info && nonNull) *info = BlobPointerInfo{position, target, outputSize()};
    block->cursor += offsetWidth();
}

void BlobWriter::writeOffset(uint32_t position, uint32_t low, uint32_t high) {
    if (uint64_t(position) + offsetWidth() > outputSize()) {
        StdString text = formatString("A blob offset at %u lies past the blob's %u bytes", position, outputSize());
        reportMisuse(text.c_str());
        return;
    }
    uint8_t* at = output_->data() + position;
    if (wideOffsets_) {
        uint64_t value = (uint64_t(high) << 32) | low;
        if (swapBytes_) value = swapBytes64(value);
        std::memcpy(at, &value, 8);
    } else {
        if (swapBytes_) low = swapBytes32(low);
        std::memcpy(at, &low, 4);
    }
}

void BlobWriter::reuseIdenticalData(const BlobPointerInfo& info, uint32_t step) {
    if (!reuseIdenticalData_ || info.targetPosition == kBlobNullPointerInfo || info.targetPosition == 0) return;
    const uint32_t size = outputSize();
    if (step == 0 || info.targetPosition > size || info.outputSizeBefore > info.targetPosition) {
        StdString text = formatString("Blob data at %u (output %u bytes, %u before it) cannot be folded with step %u",
                                      info.targetPosition, size, info.outputSizeBefore, step);
        reportMisuse(text.c_str());
        return;
    }
    const uint32_t length = size - info.targetPosition;
    const uint8_t* bytes = output_->data();
    // The pointer's own offset field changes when it is folded: a copy that
    // overlaps it would no longer hold the pointee's bytes afterwards.
    const uint64_t fieldBegin = info.pointerPosition;
    const uint64_t fieldEnd = fieldBegin + offsetWidth();
    for (uint64_t candidate = 0; candidate + length <= info.outputSizeBefore; candidate += step) {
        if (candidate < fieldEnd && fieldBegin < candidate + length) continue;
        if (std::memcmp(bytes + candidate, bytes + info.targetPosition, length) != 0) continue;
        writeOffset(info.pointerPosition, static_cast<uint32_t>(candidate) - info.pointerPosition, 0);
        output_->resizeZeroed(static_cast<int32_t>(info.outputSizeBefore), kMemSerialization);
        return;
    }
}

}  // namespace engine
