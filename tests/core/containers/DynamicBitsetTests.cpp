/*
 * Checks a bit set by reading back its 32-bit words, so that stray bits above the size show up as
 * well as wrong ones below it. The words are compared after resizing, after single-bit writes and
 * after copies. Clear tail bits matter because a later growth within the same word would otherwise
 * expose them as set.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/containers/DynamicBitset.h"

namespace engine {
namespace {

std::vector<uint32_t> wordsOf(const DynamicBitset& bits) {
    return std::vector<uint32_t>(bits.words(), bits.words() + bits.wordCount());
}

TEST(DynamicBitset, ResizeFillsAndKeepsTheTailClear) {
    struct Step {
        uint32_t size;
        bool fill;
        std::vector<uint32_t> words;
    };
    // One set resized step by step: each step starts from the previous result.
    const Step steps[] = {
        {33, true, {0xffffffffu, 0x00000001u}},
        {40, false, {0xffffffffu, 0x00000001u}},
        {70, true, {0xffffffffu, 0xffffff01u, 0x0000003fu}},
        {36, false, {0xffffffffu, 0x00000001u}},  // shrinking clears the cut bits
        {64, false, {0xffffffffu, 0x00000001u}},
        {64, true, {0xffffffffu, 0x00000001u}},   // same size: nothing
        {5, true, {0x0000001fu}},
        {0, true, {}},
        {3, false, {0x0u}},
    };
    DynamicBitset bits(kMemFiles);
    for (const Step& step : steps) {
        // Growing from 40 to 70 with true sets bits 40 to 63, turning word 1 from 0x00000001 into
        // 0xffffff01, and bits 64 to 69, giving 0x3f; bits 33 to 39, added as false one step
        // earlier, stay clear.
        bits.resize(step.size, step.fill);
        EXPECT_EQ(bits.size(), step.size);
        EXPECT_EQ(bits.wordCount(), (step.size + 31) / 32);
        EXPECT_EQ(wordsOf(bits), step.words) << "resize(" << step.size << ", " << step.fill << ")";
    }
    EXPECT_EQ(bits.label(), kMemFiles);
}

TEST(DynamicBitset, BitsAreAddressedByWordAndPosition) {
    DynamicBitset bits(65, false);
    bits[0] = true;
    // The value 5 counts as true and sets a single bit: bit 33 is bit 1 of word 1, hence 0x2.
    bits[33].assign(5);
    bits.set(64);
    EXPECT_EQ(wordsOf(bits), (std::vector<uint32_t>{0x1u, 0x2u, 0x1u}));
    EXPECT_TRUE(bits[33]);
    bits[33].assign(0);
    bits.reset(0);
    EXPECT_FALSE(bits.test(33));
    EXPECT_FALSE(bits.test(0));
    EXPECT_TRUE(bits.test(64));
}

TEST(DynamicBitset, CopiesAreIndependentAndKeepLabels) {
    DynamicBitset source(40, true, kMemFiles);
    DynamicBitset copy(source);
    EXPECT_EQ(copy.label(), kMemFiles);
    copy.reset(3);
    EXPECT_TRUE(source.test(3));

    DynamicBitset target(kMemSchema);
    target.resize(2, false);
    target = source;
    EXPECT_EQ(target.label(), kMemSchema);
    EXPECT_EQ(wordsOf(target), wordsOf(source));

    DynamicBitset moved(std::move(copy));
    EXPECT_EQ(moved.label(), kMemFiles);
    EXPECT_FALSE(moved.test(3));
    EXPECT_EQ(copy.size(), 0u);
}

}  // namespace
}  // namespace engine
