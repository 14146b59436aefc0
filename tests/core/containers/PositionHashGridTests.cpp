/*
 * Checks the grid that files a pair of vectors and two integers under a quantized position and the
 * main direction of a normal. The tests follow the path of a key: position to integer cell, cell
 * to 64-bit hash, hash combined with a direction number, and then store and lookup through that
 * key. Both calls need the same cell size and an equivalent position and normal to meet at one
 * entry.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "core/hash/MurmurHash.h"
#include "core/containers/PositionHashGrid.h"

namespace engine {
namespace {

TEST(PositionHashGridTest, QuantizesWithTheVerticalFactor) {
    struct Case {
        PositionGridVector position;
        float cellSize;
        PositionGridCell cell;
    };
    // Coordinates are divided by the cell size and rounded down, with y doubled first: 10 at size
    // 4 gives x = 2 and y = 5, and -10 gives z = -3, not -2. Values beyond the int32_t range are
    // clamped to its ends.
    const Case cases[] = {
        {{0.5f, 0.5f, 0.5f}, 1.0f, {0, 1, 0}},
        {{-0.5f, -0.1f, 2.0f}, 1.0f, {-1, -1, 2}},
        {{10.0f, 10.0f, -10.0f}, 4.0f, {2, 5, -3}},
        {{1e30f, -1e30f, 0.0f}, 1.0f, {INT32_MAX, INT32_MIN, 0}},
    };
    for (const Case& c : cases) {
        const PositionGridCell cell = quantizePosition(c.position, c.cellSize);
        EXPECT_EQ(cell.x, c.cell.x);
        EXPECT_EQ(cell.y, c.cell.y);
        EXPECT_EQ(cell.z, c.cell.z);
    }
}

TEST(PositionHashGridTest, KeyIsCellHashXorDirection) {
    const PositionGridVector position = {3.2f, 1.1f, -7.5f};
    const PositionGridCell cell = quantizePosition(position, 2.0f);
    const uint64_t h = murmurHash64A(&cell, 12, 0xdeadbeef186726feull);
    struct Case {
        PositionGridVector normal;
        uint32_t direction;
    };
    // The direction comes from the component of largest magnitude: 0 and 1 for x, 2 and 3 for y, 4
    // and 5 for z, the odd number when it isn't positive. Ties go to the earlier axis, and a zero
    // normal therefore lands on 1.
    const Case cases[] = {
        {{1, 0, 0}, 0}, {{-1, 0.5f, 0}, 1}, {{0, 0, 0}, 1}, {{0.2f, 0.9f, 0.1f}, 2},
        {{0, -1, 0.5f}, 3}, {{0.1f, 0.2f, 0.9f}, 4}, {{0, 0.5f, -0.6f}, 5}, {{0.5f, 0.5f, 0.5f}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(positionGridKey(position, c.normal, 2.0f), h ^ c.direction)
            << c.normal.x << "," << c.normal.y << "," << c.normal.z;
    }
}

TEST(PositionHashGridTest, StoreOverwritesAndLookupSeparatesDirections) {
    PositionHashGrid grid;
    const PositionGridVector up = {0, 1, 0}, side = {1, 0, 0};
    PositionGridVector first, second;
    int32_t third = 0, fourth = 0;
    EXPECT_FALSE(grid.lookup({1, 1, 1}, up, &first, &second, &third, &fourth, 1.0f));

    EXPECT_TRUE(grid.store({1.2f, 1.2f, 1.2f}, up, {1, 2, 3}, {4, 5, 6}, 7, 8, 1.0f));
    ASSERT_TRUE(grid.lookup({1.4f, 1.3f, 1.9f}, up, &first, &second, &third, &fourth, 1.0f)) << "same cell";
    EXPECT_EQ(first.z, 3.0f);
    EXPECT_EQ(second.x, 4.0f);
    EXPECT_EQ(third, 7);
    EXPECT_EQ(fourth, 8);
    EXPECT_FALSE(grid.lookup({1.2f, 1.2f, 1.2f}, side, &first, &second, &third, &fourth, 1.0f));

    // Same cell and direction as the first store, so the entry is replaced and the size stays 1.
    EXPECT_TRUE(grid.store({1.2f, 1.2f, 1.2f}, up, {9, 9, 9}, {9, 9, 9}, 70, 80, 1.0f));
    ASSERT_TRUE(grid.lookup({1.2f, 1.2f, 1.2f}, up, &first, &second, &third, &fourth, 1.0f));
    EXPECT_EQ(third, 70);
    EXPECT_EQ(grid.size(), 1u);

    for (int i = 0; i < 1000; ++i) {
        grid.store({static_cast<float>(i), 0, 0}, side, {}, {}, i, -i, 1.0f);
    }
    // 512.5 rounds down to the cell stored for i = 512. Null vector outputs are allowed when a
    // caller wants just the integers.
    ASSERT_TRUE(grid.lookup({512.5f, 0, 0}, side, nullptr, nullptr, &third, &fourth, 1.0f));
    EXPECT_EQ(third, 512);
    EXPECT_EQ(fourth, -512);
}

}  // namespace
}  // namespace engine
