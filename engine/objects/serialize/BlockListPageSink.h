#pragma once
// Writes into a list of separate 256-byte blocks (16-byte aligned), one block
// per page, so that earlier pages never move while later ones are mapped and
// the blocks can be read back in place through a MemoryPageSource over
// blocks(). finish(n) keeps floor(n / 256) + 1 blocks: a write that ends on a
// page boundary has already mapped the following page.
//
// Owns its blocks (under the label given at construction) and frees them when
// destroyed. A block that cannot be allocated is reported by the allocator;
// the page is then served from a discard page and finish answers false, so
// nothing written afterwards is mistaken for data. One stream, one thread.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "objects/serialize/PageSource.h"

namespace engine {

class BlockListPageSink final : public PageSink {
public:
    static constexpr uint32_t kPageSize = 256;
    static constexpr uint32_t kReservedBlocks = 256;

    explicit BlockListPageSink(MemoryLabel label);
    ~BlockListPageSink() override;
    BlockListPageSink(const BlockListPageSink&) = delete;
    BlockListPageSink& operator=(const BlockListPageSink&) = delete;

    bool finish(uint32_t totalSize) override;
    void mapPage(uint32_t index, uint8_t** start, uint8_t** end) override;
    void releasePage(uint32_t index) override;
    uint32_t pageSize() override { return kPageSize; }
    // Names the sink in messages (a fixed 12-character text).
    void describe(StdString* text) const;

    uint32_t totalSize() const { return totalSize_; }
    uint32_t pagesMapped() const { return pagesMapped_; }
    int32_t blockCount() const { return blocks_.size(); }
    const uint8_t* const* blocks() const { return blocks_.data(); }

private:
    // Frees the blocks past n or allocates the missing ones up to n.
    void resizeBlocks(uint32_t n);

    uint32_t totalSize_ = 0;
    uint32_t pagesMapped_ = 0;
    MemoryLabel label_;
    DynamicArray<uint8_t*> blocks_;
    bool blockMissing_ = false;
};

}  // namespace engine
