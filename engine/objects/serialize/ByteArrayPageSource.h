#pragma once
// Reads a byte array in pages of 256 bytes. The array is not owned and must
// neither change nor move while the source is read.

#include "core/containers/DynamicArray.h"
#include "objects/serialize/PageSource.h"

namespace engine {

class ByteArrayPageSource final : public PageSource {
public:
    static constexpr uint32_t kPageSize = 256;

    explicit ByteArrayPageSource(const DynamicArray<uint8_t>* array) : array_(array) {}

    void readDirect(void* destination, uint32_t offset, uint32_t size) override;
    void readDirectStreaming(void* destination, uint32_t offset, uint32_t size) override;
    void mapPage(uint32_t index, const uint8_t** start, const uint8_t** end) override;
    void releasePage(uint32_t) override {}
    uint32_t pageSize() override { return kPageSize; }
    void describe(StdString* text) override;
    uint32_t totalSize() override { return static_cast<uint32_t>(array_->size()); }

    uint32_t pagesMapped() const { return pagesMapped_; }

private:
    void copyOut(void* destination, uint32_t offset, uint32_t size, bool streaming);

    const DynamicArray<uint8_t>* array_;
    uint32_t pagesMapped_ = 0;
};

}  // namespace engine
