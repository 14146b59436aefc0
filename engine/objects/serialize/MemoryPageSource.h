#pragma once
// Reads a table of memory pages that someone else owns; every page but the last
// holds exactly pageSize bytes. The pages must outlive the source.

#include "objects/serialize/PageSource.h"

namespace engine {

class MemoryPageSource final : public PageSource {
public:
    MemoryPageSource(const uint8_t* const* pages, uint32_t totalBytes, uint32_t pageSize)
        : pages_(pages), totalBytes_(totalBytes), pageSize_(pageSize) {}

    void readDirect(void* destination, uint32_t offset, uint32_t size) override;
    void readDirectStreaming(void* destination, uint32_t offset, uint32_t size) override;
    void mapPage(uint32_t index, const uint8_t** start, const uint8_t** end) override;
    void releasePage(uint32_t) override {}
    uint32_t pageSize() override { return pageSize_; }
    void describe(StdString* text) override;
    uint32_t totalSize() override { return totalBytes_; }

private:
    const uint8_t* const* pages_;
    uint32_t totalBytes_;
    uint32_t pageSize_;
};

}  // namespace engine
