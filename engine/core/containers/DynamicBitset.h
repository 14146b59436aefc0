#pragma once
// A resizable set of bits stored in 32-bit words under one memory label.
// Bit i lives in word i / 32 at position i % 32; the bits past the size in
// the last word are always zero, so whole words can be compared and counted.
//
// Indices must be below size(). Not thread-safe; allocation failures are
// reported by the allocator.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

class DynamicBitset {
public:
    // Writes one bit of its set.
    struct BitRef {
        DynamicBitset* bitset;
        uint32_t index;

        void assign(int32_t value) noexcept;
        BitRef& operator=(bool value) noexcept {
            assign(value ? 1 : 0);
            return *this;
        }
        operator bool() const noexcept { return bitset->test(index); }
    };

    explicit DynamicBitset(MemoryLabel label = kMemDefault) noexcept : label_(label) {}
    DynamicBitset(uint32_t bitCount, bool fill, MemoryLabel label = kMemDefault);
    DynamicBitset(const DynamicBitset& other);
    DynamicBitset(DynamicBitset&& other) noexcept;
    ~DynamicBitset();

    // Assignment keeps this set's label; a move brings the storage and its label.
    DynamicBitset& operator=(const DynamicBitset& other);
    DynamicBitset& operator=(DynamicBitset&& other) noexcept;

    // New bits take `fill`; the content up to min(old, n) is kept.
    void resize(uint32_t n, bool fill);

    bool test(uint32_t index) const noexcept { return (words_[index >> 5] >> (index & 31)) & 1u; }
    void set(uint32_t index) noexcept { words_[index >> 5] |= 1u << (index & 31); }
    void reset(uint32_t index) noexcept { words_[index >> 5] &= ~(1u << (index & 31)); }
    BitRef operator[](uint32_t index) noexcept { return BitRef{this, index}; }
    // Every bit clear; the size stays.
    void resetAll() noexcept;
    // Word `index` (below wordCount()) takes `bits`; bits past the size are dropped.
    void setWord(uint32_t index, uint32_t bits) noexcept;
    bool operator[](uint32_t index) const noexcept { return test(index); }

    uint32_t size() const noexcept { return bitCount_; }
    uint32_t wordCount() const noexcept { return wordCount_; }
    const uint32_t* words() const noexcept { return words_; }
    MemoryLabel label() const noexcept { return label_; }

private:
    void copyWords(const DynamicBitset& other);

    MemoryLabel label_ = kMemDefault;
    uint32_t* words_ = nullptr;
    uint32_t bitCount_ = 0;
    uint32_t wordCount_ = 0;
};

}  // namespace engine
