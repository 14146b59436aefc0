#pragma once
// Writes into a byte array in pages of 256 bytes: mapping a page grows the array
// to cover it (the capacity at least doubling), finish trims it to the bytes
// written. The array is not owned; earlier pages may move when a later one is
// mapped, so a stream holds one page at a time.

#include "core/containers/DynamicArray.h"
#include "objects/serialize/PageSource.h"

namespace engine {

class ByteArrayPageSink final : public PageSink {
public:
    static constexpr uint32_t kPageSize = 256;

    explicit ByteArrayPageSink(DynamicArray<uint8_t>* array) : array_(array) {}

    bool finish(uint32_t totalSize) override;
    void mapPage(uint32_t index, uint8_t** start, uint8_t** end) override;
    void releasePage(uint32_t) override {}
    uint8_t* extendMappedPage(uint32_t mapped, uint32_t more) override;
    // Releasing is a no-op here, so a switch is a map without the second call.
    void switchPage(uint32_t, uint32_t mapped, uint8_t** start, uint8_t** end) override { map(mapped, start, end); }
    uint32_t pageSize() override { return kPageSize; }

    uint32_t pagesMapped() const { return pagesMapped_; }

private:
    void map(uint32_t index, uint8_t** start, uint8_t** end) {
        ++pagesMapped_;
        cover(index);
        *start = array_->data() + uint64_t(index) * kPageSize;
        *end = *start + kPageSize;
    }
    // Grows the array to cover page `last`, the capacity at least doubling.
    void cover(uint32_t last) {
        const uint32_t needed = (last + 1) * kPageSize;
        if (static_cast<uint32_t>(array_->size()) < needed) [[unlikely]]
            grow(needed);
    }
    [[gnu::noinline]] void grow(uint32_t needed);

    DynamicArray<uint8_t>* array_;
    uint32_t pagesMapped_ = 0;
};

}  // namespace engine
