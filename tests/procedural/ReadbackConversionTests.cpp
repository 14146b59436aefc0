// The read-back conversions of image inputs: grey values in 8 and 16 bits,
// widened channels, and packed normals, including pairs outside the unit
// circle.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "procedural/materials/ReadbackConversions.h"

namespace engine::test {
namespace {

// Runs each read-back conversion on small byte arrays and compares the results with values worked
// out by hand. Grey takes the sum of three channels and divides once, widening maps a byte onto
// the full 16-bit range, and normals are expanded in place from two stored channels. The
// conversions are independent of each other and share no state.
TEST(ReadbackConversionTest, GreyValuesUseIntegerDivisionOfTheSum) {
    struct Case {
        uint8_t r, g, b;
        uint8_t grey8;
        uint16_t grey16;
    };
    // The 16-bit value scales the sum by 256 before dividing, so it keeps the fraction that grey8
    // drops. White gives 765 * 256 / 3 = 65280, not 65535.
    const Case cases[] = {
        {0, 0, 0, 0, 0},
        {255, 255, 255, 255, 65280},
        {1, 1, 0, 0, 170},    // 512 / 3
        {10, 20, 31, 20, 5205},  // 61 / 3 and 15616 / 3
    };
    for (const Case& c : cases) {
        const uint8_t rgb[3] = {c.r, c.g, c.b};
        uint8_t grey8 = 99;
        uint16_t grey16 = 99;
        convertReadbackToGrey8(rgb, 1, &grey8);
        convertReadbackToGrey16(rgb, 1, &grey16);
        EXPECT_EQ(grey8, c.grey8) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(grey16, c.grey16) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// Multiplying by 257 repeats the byte in both halves: 128 becomes 32896 and 255 becomes exactly
// 65535.
TEST(ReadbackConversionTest, ChannelsWidenToTheFullSixteenBitRange) {
    const uint8_t bytes[4] = {0, 1, 128, 255};
    uint16_t wide[4] = {};
    widenReadbackChannels(bytes, 4, wide);
    EXPECT_EQ(std::vector<uint16_t>(wide, wide + 4), (std::vector<uint16_t>{0, 257, 32896, 65535}));
}

TEST(ReadbackConversionTest, PackedNormalsExpandAndPairsOutsideTheCircleGiveZero) {
    struct Case {
        const char* name;
        uint8_t y, x;  // bytes 1 and 3
        int32_t z;     // -1: between 250 and 255
    };
    const Case cases[] = {
        {"straight up", 128, 128, -1},
        {"on the rim", 128, 255, 0},
        {"outside the unit circle", 255, 255, 0},
        {"the far corner", 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The 7 and 9 are fillers that must not survive.
        uint8_t pixel[4] = {7, c.y, 9, c.x};
        expandPackedNormals(pixel, 1);
        EXPECT_EQ(pixel[0], c.x);
        EXPECT_EQ(pixel[1], c.y);
        EXPECT_EQ(pixel[3], 255);
        if (c.z < 0) {
            EXPECT_GE(pixel[2], 250);
        } else {
            // The pair 255, 255 means (1, 1), so the root would be taken of 1 - 2.
            EXPECT_LE(pixel[2], 1) << "no NaN turned into a byte";
        }
    }
}

}  // namespace
}  // namespace engine::test
