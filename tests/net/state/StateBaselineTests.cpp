#include "net/state/StateBaseline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace engine::test {
namespace {

using net::StateBaseline;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 13u);
    return bytes;
}

StateBaseline filled(const std::vector<uint8_t>& bytes) {
    StateBaseline baseline;
    // Grown by appends, as the codec grows it.
    for (size_t at = 0; at < bytes.size(); at += 12) {
        const size_t count = bytes.size() - at < 12 ? bytes.size() - at : 12;
        baseline.append(bytes.data() + at, count);
    }
    return baseline;
}

// Small baselines live inside the object and large ones on the heap; a send
// swaps its scratch baseline with the sent one after every message, so every
// pairing of the two forms must trade bytes and sizes exactly.
TEST(StateBaselineTest, SwapsMovesAndCopiesKeepTheBytesAcrossInlineAndHeapForms) {
    const size_t inlineLimit = StateBaseline::kInlineBytes;
    const size_t sizes[] = {0, 1, 40, inlineLimit, inlineLimit + 1, 300};
    for (size_t left : sizes) {
        for (size_t right : sizes) {
            SCOPED_TRACE(testing::Message() << left << " with " << right);
            const std::vector<uint8_t> a = pattern(left, 1), b = pattern(right, 101);
            StateBaseline first = filled(a), second = filled(b);
            first.swap(second);
            EXPECT_EQ(first.bytes(), b);
            EXPECT_EQ(second.bytes(), a);
            // The storage left behind keeps serving: rebuilt after a clear, as the next message does.
            first.clear();
            first.append(a.data(), a.size());
            EXPECT_EQ(first.bytes(), a);

            StateBaseline moved(std::move(second));
            EXPECT_EQ(moved.bytes(), a);
            EXPECT_TRUE(second.empty());
            StateBaseline assigned = filled(b);
            assigned = std::move(moved);
            EXPECT_EQ(assigned.bytes(), a);
            StateBaseline copy = filled(b);
            copy = assigned;
            EXPECT_EQ(copy.bytes(), a);
            EXPECT_EQ(assigned.bytes(), a);
        }
    }
}

TEST(StateBaselineTest, ResizeZeroesWhatComesIntoUseInBothForms) {
    for (size_t grown : {size_t(20), StateBaseline::kInlineBytes + 20}) {
        SCOPED_TRACE(grown);
        StateBaseline baseline = filled(pattern(8, 7));
        baseline.resize(4);
        baseline.resize(grown);
        std::vector<uint8_t> expected = pattern(4, 7);
        expected.resize(grown, 0);
        EXPECT_EQ(baseline.bytes(), expected);
    }
}

}  // namespace
}  // namespace engine::test
