/*
 * Compares anyBoxOverlaps4, which tests four boxes against a list of others, with a plain triple
 * loop on random input, then with hand-made cases at the borders. The four boxes are stored axis
 * by axis, so lane L has its x at index L, y at 4 + L and z at 8 + L. A change to what counts as
 * an overlap has to be made in the reference loop too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/bits/BoxOverlap.h"

namespace {

bool referenceOverlaps(const float centres[12], const float extents[12], const engine::OverlapBox* boxes, int count) {
    for (int i = 0; i < count; ++i) {
        for (int lane = 0; lane < 4; ++lane) {
            bool all = true;
            for (int axis = 0; axis < 3; ++axis) {
                float d = std::fabs(centres[axis * 4 + lane] - boxes[i].centre[axis]);
                // Boxes overlap on an axis when their centres are no further apart than the sum of
                // the half extents; <= makes touching faces count, and a not-a-number distance
                // compares false.
                all = all && d <= extents[axis * 4 + lane] + boxes[i].halfExtent[axis];
            }
            if (all) return true;
        }
    }
    return false;
}

TEST(BoxOverlap, MatchesABruteForceComparison) {
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> position(-10.0f, 10.0f);
    std::uniform_real_distribution<float> size(0.0f, 2.0f);
    int overlapping = 0;
    for (int round = 0; round < 2000; ++round) {
        float centres[12], extents[12];
        for (int i = 0; i < 12; ++i) {
            centres[i] = position(random);
            extents[i] = size(random);
        }
        engine::OverlapBox boxes[6];
        // Gives 0 to 6 boxes, so the empty list is covered and the array of six is not overrun.
        int count = static_cast<int>(random() % 7);
        for (int i = 0; i < count; ++i) {
            for (int axis = 0; axis < 3; ++axis) {
                boxes[i].centre[axis] = position(random);
                boxes[i].halfExtent[axis] = size(random);
            }
        }
        bool expected = referenceOverlaps(centres, extents, boxes, count);
        overlapping += expected ? 1 : 0;
        ASSERT_EQ(engine::anyBoxOverlaps4(centres, extents, boxes, count), expected) << "round " << round;
    }
    EXPECT_GT(overlapping, 100);  // both outcomes were exercised
    EXPECT_LT(overlapping, 1900);
}

TEST(BoxOverlap, EdgeCases) {
    // Four unit boxes on the x axis at 0, 10, 20, 30.
    const float centres[12] = {0, 10, 20, 30, 0, 0, 0, 0, 0, 0, 0, 0};
    const float extents[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        engine::OverlapBox box;
        bool expected;
    };
    // The box at x 32 is 2 away from the lane at 30, exactly 1 + 1, and hits; the one at 5 reaches
    // 2.9 + 1 = 3.9 of the 5 needed and misses.
    const Case cases[] = {
        {"touching the last lane's face", {{32, 0, 0}, {1, 1, 1}}, true},
        {"just apart", {{32.001f, 0, 0}, {1, 1, 1}}, false},
        {"between lanes", {{5, 0, 0}, {2.9f, 1, 1}}, false},
        {"overlaps x but not y", {{10, 5, 0}, {1, 1, 1}}, false},
        {"overlaps x and y, not z", {{20, 1, -2.5f}, {1, 1, 0.4f}}, false},
        {"negative side", {{-1.5f, 0.5f, 0.5f}, {0.5f, 0.1f, 0.1f}}, true},
        {"not-a-number centre", {{nan, 0, 0}, {100, 100, 100}}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(engine::anyBoxOverlaps4(centres, extents, &c.box, 1), c.expected) << c.what;
    // The same box hits with a count of 1, so the false here comes from the count of zero.
    EXPECT_FALSE(engine::anyBoxOverlaps4(centres, extents, &cases[0].box, 0));
    EXPECT_FALSE(engine::anyBoxOverlaps4(centres, extents, nullptr, 3));
    // A hit in the middle of a list stops the search with true.
    const engine::OverlapBox list[3] = {cases[1].box, cases[0].box, cases[2].box};
    EXPECT_TRUE(engine::anyBoxOverlaps4(centres, extents, list, 3));
}

}  // namespace
