/*
 * Manages the word storage behind the bits: sizing, copying, moving and bulk writes. A resize to
 * another non-zero size builds a fresh block and then frees the old one, while an empty set holds
 * no block at all. Blocks are freed with label_, so the label may change only together with the
 * words it belongs to.
 */
#include "core/containers/DynamicBitset.h"

#include <cstring>

#include "core/memory/Memory.h"

namespace engine {
namespace {

constexpr size_t kWordAlignment = 4;

// Rounds up, so 33 bits take 2 words. The sum is 64-bit because adding 31 to a count near the
// 32-bit limit would wrap to almost nothing.
uint32_t wordsFor(uint32_t bitCount) { return static_cast<uint32_t>((uint64_t(bitCount) + 31) / 32); }

}  // namespace

void DynamicBitset::BitRef::assign(int32_t value) noexcept {
    if (value != 0) {
        bitset->set(index);
    } else {
        bitset->reset(index);
    }
}

DynamicBitset::DynamicBitset(uint32_t bitCount, bool fill, MemoryLabel label) : label_(label) {
    resize(bitCount, fill);
}

DynamicBitset::DynamicBitset(const DynamicBitset& other) : label_(other.label_) { copyWords(other); }

DynamicBitset::DynamicBitset(DynamicBitset&& other) noexcept
    : label_(other.label_), words_(other.words_), bitCount_(other.bitCount_), wordCount_(other.wordCount_) {
    // Without this both sets would free the same words.
    other.words_ = nullptr;
    other.bitCount_ = 0;
    other.wordCount_ = 0;
}

DynamicBitset::~DynamicBitset() { memFree(words_, label_); }

DynamicBitset& DynamicBitset::operator=(const DynamicBitset& other) {
    if (this != &other) {
        memFree(words_, label_);
        // copyWords returns early for an empty source, so a pointer left here would be freed a
        // second time later.
        words_ = nullptr;
        copyWords(other);
    }
    return *this;
}

DynamicBitset& DynamicBitset::operator=(DynamicBitset&& other) noexcept {
    if (this != &other) {
        memFree(words_, label_);
        label_ = other.label_;
        words_ = other.words_;
        bitCount_ = other.bitCount_;
        wordCount_ = other.wordCount_;
        other.words_ = nullptr;
        other.bitCount_ = 0;
        other.wordCount_ = 0;
    }
    return *this;
}

void DynamicBitset::resetAll() noexcept {
    if (wordCount_ != 0) std::memset(words_, 0, size_t(wordCount_) * sizeof(uint32_t));
}

void DynamicBitset::setWord(uint32_t index, uint32_t bits) noexcept {
    const uint32_t tailBits = bitCount_ & 31u;
    // With 40 bits the last word keeps its low 8 (mask 0xFF). A remainder of 0 means the last word
    // is full, and the mask would then wipe it.
    if (index + 1 == wordCount_ && tailBits != 0) bits &= (1u << tailBits) - 1u;
    words_[index] = bits;
}

void DynamicBitset::copyWords(const DynamicBitset& other) {
    bitCount_ = other.bitCount_;
    wordCount_ = other.wordCount_;
    if (wordCount_ == 0) return;
    words_ = static_cast<uint32_t*>(
        memAllocate(size_t(wordCount_) * sizeof(uint32_t), kWordAlignment, label_, 0, ENGINE_MEM_SITE));
    std::memcpy(words_, other.words_, size_t(wordCount_) * sizeof(uint32_t));
}

void DynamicBitset::resize(uint32_t n, bool fill) {
    if (n == bitCount_) return;
    if (n == 0) {
        memFree(words_, label_);
        words_ = nullptr;
        bitCount_ = 0;
        wordCount_ = 0;
        return;
    }
    const uint32_t newWordCount = wordsFor(n);
    uint32_t* fresh = static_cast<uint32_t*>(
        memAllocate(size_t(newWordCount) * sizeof(uint32_t), kWordAlignment, label_, 0, ENGINE_MEM_SITE));
    if (n < bitCount_) {
        std::memcpy(fresh, words_, size_t(newWordCount) * sizeof(uint32_t));
    } else {
        if (wordCount_ > 0) std::memcpy(fresh, words_, size_t(wordCount_) * sizeof(uint32_t));
        std::memset(fresh + wordCount_, fill ? 0xff : 0, size_t(newWordCount - wordCount_) * sizeof(uint32_t));
        // The old last word may be partly used, and its spare bits now come into the set, so they
        // take the fill too. Growing 40 to 70 with fill sets bits 8 to 31 of word 1; word 2 was
        // filled whole above.
        const uint32_t used = bitCount_ & 31;
        if (used != 0) {
            const uint32_t upper = ~((1u << used) - 1u);
            if (fill) {
                fresh[wordCount_ - 1] |= upper;
            } else {
                fresh[wordCount_ - 1] &= ~upper;
            }
        }
    }
    memFree(words_, label_);
    words_ = fresh;
    bitCount_ = n;
    wordCount_ = newWordCount;
    // Trims what the fill, or a shrink inside a word, left past the new size: for 70 bits word 2
    // keeps its low 6.
    if ((n & 31) != 0) words_[wordCount_ - 1] &= (1u << (n & 31)) - 1u;
}

}  // namespace engine
