/*
 * Checks the conversions between triangle strips and triangle lists, and the radix sort of
 * indices, against small hand-worked tables and larger generated input. The grid test joins both
 * directions: it stripifies a list, expands the strip again and compares the triangles. The
 * sorting test holds the ranks against std::stable_sort and runs one sorter a second time on input
 * that its ranks already put in order.
 */
#include "gfx/meshes/TriangleStrips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace engine {
namespace {

template <typename T>
std::vector<T> toVector(const DynamicArray<T>& array) {
    return std::vector<T>(array.begin(), array.end());
}

TEST(TriangleStripsTest, StripsBecomeListsWithTheirWindingAndWithoutDegenerates) {
    struct Case {
        const char* name;
        std::vector<uint16_t> strip;
        std::vector<uint16_t> list;
    };
    // Each window of three indices is a triangle, and at odd positions its first two are swapped:
    // {0, 1, 2, 3} gives (0, 1, 2), then (2, 1, 3). In {0, 1, 2, 2, 3, 4} windows 1 and 2 repeat
    // an index and are dropped but still count as positions, so window 3 is odd and (2, 3, 4)
    // comes out as (3, 2, 4).
    const Case cases[] = {
        {"two triangles", {0, 1, 2, 3}, {0, 1, 2, 2, 1, 3}},
        {"degenerate positions keep the parity", {0, 1, 2, 2, 3, 4}, {0, 1, 2, 3, 2, 4}},
        {"too short", {0, 1}, {}},
        {"empty", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicArray<uint16_t> out16(kMemDefault);
        // The conversion appends, so this 9 has to survive in front of the new indices.
        out16.push_back(9);
        uint16_t* end = convertStripToList16(c.strip.data(), static_cast<uint32_t>(c.strip.size()), out16);
        // The result points one past the last index, also when nothing was appended.
        EXPECT_EQ(end, out16.data() + out16.size());
        std::vector<uint16_t> expected{9};
        expected.insert(expected.end(), c.list.begin(), c.list.end());
        EXPECT_EQ(toVector(out16), expected) << "appended";
        DynamicArray<uint32_t> out32(kMemDefault);
        convertStripToList32(c.strip.data(), static_cast<uint32_t>(c.strip.size()), out32);
        EXPECT_EQ(toVector(out32), std::vector<uint32_t>(c.list.begin(), c.list.end()));
        EXPECT_EQ(countStripTriangles(c.strip.data(), static_cast<uint32_t>(c.strip.size())), c.list.size() / 3);
    }
}

TEST(TriangleStripsTest, ListsBecomeOneStrip) {
    struct Case {
        const char* name;
        std::vector<uint32_t> list;
        bool result;
        std::vector<uint32_t> strip;
    };
    // The strip replaces what the array held, so the 77 is gone even when the call returns false.
    // Triangles without a common edge are linked by repeated indices: in {2, 0, 1, 1, 5, 5, 5, 3,
    // 4} the third 5 puts (5, 3, 4) at window 6. At window 5, an odd position, it would expand
    // with its winding flipped.
    const Case cases[] = {
        {"one triangle", {0, 1, 2}, true, {2, 0, 1}},
        {"two sharing an edge", {0, 1, 2, 2, 1, 3}, true, {3, 2, 1, 0}},
        {"two apart keep their winding", {0, 1, 2, 3, 4, 5}, true, {2, 0, 1, 1, 5, 5, 5, 3, 4}},
        {"three on one edge", {0, 1, 2, 1, 0, 3, 0, 1, 4}, false, {}},
        {"empty", {}, false, {}},
        {"two indices", {0, 1}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DynamicArray<uint32_t> out(kMemDefault);
        out.push_back(77);
        EXPECT_EQ(stripifyTriangleList(c.list.data(), static_cast<uint32_t>(c.list.size()), out), c.result);
        EXPECT_EQ(toVector(out), c.strip);
    }
}

// Every triangle of a grid comes back from the strip exactly once, with its winding.
TEST(TriangleStripsTest, AStripOfAGridHoldsEveryTriangleOnceWithItsWinding) {
    const uint32_t side = 12;
    std::vector<uint32_t> list;
    for (uint32_t y = 0; y < side; ++y) {
        for (uint32_t x = 0; x < side; ++x) {
            // Side 12 gives 13 vertices a row and 169 in all, so the indices also fit the 16-bit
            // strip below. The first cell has corners 0, 1, 13, 14.
            const uint32_t a = y * (side + 1) + x;
            const uint32_t b = a + 1;
            const uint32_t c = a + side + 1;
            const uint32_t d = c + 1;
            list.insert(list.end(), {a, b, c, c, b, d});
        }
    }
    DynamicArray<uint32_t> strip(kMemDefault);
    ASSERT_TRUE(stripifyTriangleList(list.data(), static_cast<uint32_t>(list.size()), strip));
    std::vector<uint16_t> strip16(strip.begin(), strip.end());
    DynamicArray<uint16_t> back(kMemDefault);
    convertStripToList16(strip16.data(), static_cast<uint32_t>(strip16.size()), back);
    auto canonical = [](std::vector<uint32_t> t) {
        // The same triangle with the same winding, from its smallest index.
        std::vector<std::vector<uint32_t>> out;
        for (size_t i = 0; i < t.size(); i += 3) {
            std::vector<uint32_t> tri{t[i], t[i + 1], t[i + 2]};
            // Rotation keeps the winding where sorting would lose it: (2, 0, 1) becomes (0, 1, 2),
            // but the flipped (1, 0, 2) becomes (0, 2, 1).
            std::rotate(tri.begin(), std::min_element(tri.begin(), tri.end()), tri.end());
            out.push_back(tri);
        }
        // The strip may visit triangles in another order. Duplicates stay in the list, so one
        // emitted twice fails the comparison.
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(canonical(std::vector<uint32_t>(back.begin(), back.end())), canonical(list));
    EXPECT_LT(strip.size(), static_cast<int32_t>(list.size())) << "a grid strips to fewer indices than the list";
}

TEST(TriangleStripsTest, RadixSortRanksAscendingAndStable) {
    RadixSorter sorter;
    const int32_t signedKeys[] = {5, -1, 3};
    // A rank is the index of a key, smallest key first: -1 is at 1, 3 at 2 and 5 at 0.
    const uint32_t* ranks = radixSortIndices(sorter, signedKeys, 3, true).ranks();
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 3), (std::vector<uint32_t>{1, 2, 0}));
    RadixSorter unsignedSorter;
    ranks = radixSortIndices(unsignedSorter, signedKeys, 3, false).ranks();
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 3), (std::vector<uint32_t>{2, 0, 1})) << "-1 is the largest";

    std::mt19937 random(7);
    std::vector<int32_t> keys(5000);
    // 5000 keys share 200 values, -100 to 99, so there are many ties and the comparison with a
    // stable sort depends on their order.
    for (int32_t& key : keys) key = static_cast<int32_t>(random() % 200) - 100;
    RadixSorter big;
    ranks = big.sort(keys.data(), 5000, true).ranks();
    std::vector<uint32_t> expected(5000);
    for (uint32_t i = 0; i < 5000; ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 5000), expected);
    // Sorted input in rank order returns at once with the ranks unchanged.
    std::vector<int32_t> sorted(keys.size());
    // Gives the key at ranks[i] the value i, so walking the keys through the ranks is already
    // ascending. With ranks {1, 2, 0} the keys would be {2, 0, 1}.
    for (uint32_t i = 0; i < 5000; ++i) sorted[ranks[i]] = static_cast<int32_t>(i);
    // Copied before the next sort, because `ranks` is only a pointer to the sorter's result.
    const std::vector<uint32_t> before(ranks, ranks + 5000);
    ranks = big.sort(sorted.data(), 5000, true).ranks();
    EXPECT_EQ(std::vector<uint32_t>(ranks, ranks + 5000), before);
}

}  // namespace
}  // namespace engine
