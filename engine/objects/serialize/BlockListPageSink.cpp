#include "objects/serialize/BlockListPageSink.h"

#include "core/memory/Memory.h"

namespace engine {

namespace {

// Where the bytes of a page go whose block could not be allocated.
alignas(16) uint8_t gDiscardPage[BlockListPageSink::kPageSize];

}  // namespace

BlockListPageSink::BlockListPageSink(MemoryLabel label) : label_(label), blocks_(label) {
    blocks_.reserve(kReservedBlocks);
}

BlockListPageSink::~BlockListPageSink() {
    resizeBlocks(0);
}

void BlockListPageSink::resizeBlocks(uint32_t n) {
    const uint32_t have = static_cast<uint32_t>(blocks_.size());
    if (n <= have) {
        // Last first: blocks of the scratch label come back in reverse order.
        for (uint32_t i = have; i > n; --i) memFree(blocks_[i - 1], label_);
        blocks_.resize(static_cast<int32_t>(n));
        return;
    }
    if (blocks_.capacity() < n) {
        const uint32_t doubled = 2 * blocks_.capacity();
        blocks_.reserve(doubled > n ? doubled : n);
    }
    blocks_.resizeZeroed(static_cast<int32_t>(n), label_);
    for (uint32_t i = have; i < n; ++i) {
        blocks_[i] = static_cast<uint8_t*>(memAllocateSimple(kPageSize, label_, 16, ENGINE_MEM_SITE));
    }
}

bool BlockListPageSink::finish(uint32_t totalSize) {
    totalSize_ = totalSize;
    resizeBlocks(totalSize / kPageSize + 1);
    const bool complete = !blockMissing_;
    blockMissing_ = false;
    return complete;
}

void BlockListPageSink::mapPage(uint32_t index, uint8_t** start, uint8_t** end) {
    if (static_cast<uint32_t>(blocks_.size()) < index + 1) resizeBlocks(index + 1);
    uint8_t* block = blocks_[index];
    if (block == nullptr) {
        blockMissing_ = true;
        block = gDiscardPage;
    }
    *start = block;
    *end = block + kPageSize;
    ++pagesMapped_;
}

void BlockListPageSink::releasePage(uint32_t) {
    if (pagesMapped_ > 0) --pagesMapped_;
}

void BlockListPageSink::describe(StdString* text) const { *text = "block buffer"; }

}  // namespace engine
