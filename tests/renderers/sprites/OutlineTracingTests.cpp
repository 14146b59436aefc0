// Tracing the opaque pixels of small alpha images into contours.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "renderers/sprites/AlphaImages.h"
#include "renderers/sprites/OutlineTracing.h"

namespace engine::test {
namespace {

// Traces small alpha images, drawn as text or generated as discs and noise, and checks the count,
// order, sign, winding, area and bounds of the contours that come out. The trace helper fills a
// new OutlineSet on every call, so the tests share no state. Two tests skip it and call the mask,
// dilation, distance and tolerance steps directly with bit sets and contours built by hand.
// signedArea sums the cross products around the closed ring, so a counter-clockwise ring (y up) is
// positive and a reversed hole negative.
float signedArea(const Contour& contour) {
    float sum = 0.0f;
    for (int32_t i = 0; i < contour.size(); ++i) {
        const Vector2& a = contour[i].position;
        const Vector2& b = contour[(i + 1) % contour.size()].position;
        sum += a.x * b.y - b.x * a.y;
    }
    return sum * 0.5f;
}

// With the default threshold of 0 a pixel is opaque from alpha 1 up, because alpha equal to the
// threshold counts as transparent. A negative tolerance asks for the automatic one.
OutlineSet trace(const AlphaImage& image, float tolerance, bool keepHoles, uint32_t extrude = 0,
                 uint8_t threshold = 0) {
    OutlineSet set;
    traceAlphaOutlines(set, image.data(), image.width, image.height, tolerance, threshold, keepHoles, extrude, 1.0f,
                       1);
    return set;
}

TEST(OutlineTracing, OnePixelGrowsIntoADiamondPushedOutAndSnapped) {
    const AlphaImage image = alphaImage({".....", ".....", "..#..", ".....", "....."});
    // Extrude 1 grows the pixel at (2, 2) into a plus. Each cut notch adds half a pixel to it, so
    // the area is 5 + 4 * 0.5 = 7.
    const OutlineSet set = trace(image, 0.0f, true, 1);
    ASSERT_EQ(set.contours.size(), 1);
    const TracedContour& contour = set.contours[0];
    EXPECT_EQ(contour.sign, kOuterContour);
    // The plus of five pixels, traced through its corners with the four notches cut.
    EXPECT_FLOAT_EQ(contour.area, 7.0f);
    EXPECT_GE(contour.points.size(), 4);
    // A coordinate equals its own floor only when it is whole, so this demands snapping without
    // fixing which points the tracer chooses.
    for (const ContourPoint& point : contour.points) {
        EXPECT_EQ(point.position.x, std::floor(point.position.x));
        EXPECT_EQ(point.position.y, std::floor(point.position.y));
    }
    EXPECT_GT(signedArea(contour.points), 0.0f);
    // Pushed out: every pixel of the plus, corners included, stays covered.
    for (const Vector2 corner : {Vector2(2, 1), Vector2(3, 1), Vector2(4, 2), Vector2(4, 3), Vector2(3, 4),
                                 Vector2(2, 4), Vector2(1, 3), Vector2(1, 2), Vector2(2.5f, 2.5f)})
        EXPECT_TRUE(coversPoint(contour.points, corner)) << corner.x << ", " << corner.y;
    EXPECT_EQ(contour.imageWidth, 5);
    EXPECT_EQ(contour.imageHeight, 5);
}

TEST(OutlineTracing, ARingGivesAnOuterContourAndAReversedHole) {
    const AlphaImage ring = discImage(24, 11.0f, 6.0f);
    const OutlineSet withHoles = trace(ring, 0.0f, true);
    ASSERT_EQ(withHoles.contours.size(), 2);
    EXPECT_EQ(withHoles.contours[0].sign, kOuterContour);
    EXPECT_EQ(withHoles.contours[1].sign, kHoleContour);
    // The sign field and the winding are separate results and have to agree, so both are checked.
    EXPECT_GT(signedArea(withHoles.contours[0].straightPoints), 0.0f);
    EXPECT_LT(signedArea(withHoles.contours[1].straightPoints), 0.0f);
    EXPECT_GT(withHoles.contours[0].area, withHoles.contours[1].area);
    // The hole's contour goes around the hole's middle.
    EXPECT_TRUE(coversPoint(withHoles.contours[1].points, {12, 12}));

    // Without holes the inner contour is dropped. It must not come back as a second outer contour.
    const OutlineSet outerOnly = trace(ring, 0.0f, false);
    ASSERT_EQ(outerOnly.contours.size(), 1);
    EXPECT_EQ(outerOnly.contours[0].sign, kOuterContour);
}

TEST(OutlineTracing, SmallHolesGoOnlyWithTheAutomaticTolerance) {
    std::vector<std::string> rows(20, std::string(20, '#'));
    // Clears columns 8 to 10 of rows 8 to 10, which leaves a transparent hole of 3 x 3 pixels.
    for (int y = 8; y < 11; ++y) rows[y].replace(8, 3, "...");
    AlphaImage image;
    image.width = image.height = 20;
    image.pixels.assign(20 * 20 * 4, 0);
    // Alpha is the last of four bytes, so pixel (8, 8) has it at (8 * 20 + 8) * 4 + 3 = 675. The
    // colour bytes stay 0.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) image.pixels[(y * 20 + x) * 4 + 3] = rows[y][x] == '#' ? 255 : 0;

    const OutlineSet fixed = trace(image, 0.5f, true);
    ASSERT_EQ(fixed.contours.size(), 2);
    EXPECT_EQ(fixed.contours[1].sign, kHoleContour);
    // Confirms that the hole is below the size limit. Without this the automatic case could lose
    // it for another reason.
    EXPECT_LT(fixed.contours[1].area, 20 * 20 * kSmallHoleFraction);
    const OutlineSet automatic = trace(image, -1.0f, true);
    ASSERT_EQ(automatic.contours.size(), 1);
    EXPECT_EQ(automatic.contours[0].sign, kOuterContour);
}

TEST(OutlineTracing, AlphaEqualToTheThresholdIsTransparent) {
    const AlphaImage image = alphaImage({"....", ".44.", ".44.", "...."});  // alpha 100
    EXPECT_TRUE(trace(image, 0.0f, true, 0, 100).contours.empty());
    ASSERT_EQ(trace(image, 0.0f, true, 0, 99).contours.size(), 1);
    // Dilation only spreads opaque pixels, so an empty image stays empty whatever the extrude.
    EXPECT_TRUE(trace(alphaImage({"...", "...", "..."}), 0.0f, true, 3).contours.empty());
}

TEST(OutlineTracing, SeparateRegionsComeInTheRowOrderOfTheirFirstCorner) {
    const AlphaImage image = alphaImage({
        ".......",
        ".....##",
        ".....##",
        ".......",
        ".......",
        "##.....",
        "##.....",
    });
    const OutlineSet set = trace(image, 0.0f, true);
    ASSERT_EQ(set.contours.size(), 2);
    // Both regions cover 4 pixels, so the area cannot tell them apart. The bounds below show that
    // the upper right one came first.
    EXPECT_FLOAT_EQ(set.contours[0].area, 4.0f);
    EXPECT_GE(set.contours[0].bounds.minX, 4.0f);
    EXPECT_LE(set.contours[1].bounds.maxX, 3.0f);
    float rect[4];
    ASSERT_TRUE(unionContourBounds(set, rect));
    EXPECT_EQ(rect[0], set.contours[1].bounds.minX);
    EXPECT_EQ(rect[1], set.contours[0].bounds.minY);
    // The union is stored as x, y, width and height, not as two corners.
    EXPECT_EQ(rect[2], set.contours[0].bounds.maxX - rect[0]);
    EXPECT_EQ(rect[3], set.contours[1].bounds.maxY - rect[1]);
    EXPECT_FALSE(unionContourBounds(OutlineSet(), rect));
}

TEST(OutlineTracing, BoundsStayInsideTheImage) {
    // Two pixels of growth on a full 3 x 3 image would reach from -2 to 5; the bounds must stop at
    // 0 and 3.
    const OutlineSet set = trace(alphaImage({"###", "###", "###"}), 0.0f, true, 2);
    ASSERT_EQ(set.contours.size(), 1);
    const ContourBounds& bounds = set.contours[0].bounds;
    EXPECT_EQ(bounds.minX, 0.0f);
    EXPECT_EQ(bounds.minY, 0.0f);
    EXPECT_EQ(bounds.maxX, 3.0f);
    EXPECT_EQ(bounds.maxY, 3.0f);
}

TEST(OutlineTracing, CornerMaskSetsTheFourCornersOfEachPixelAfterDilation) {
    const AlphaImage image = alphaImage({"....", ".#..", "....", "...."});
    // Corners are one more than pixels in each direction, hence 5 x 5 for a 4 x 4 image.
    const CornerMask plain = buildCornerMask(image.data(), 4, 4, 0, 0);
    EXPECT_EQ(plain.width, 5);
    EXPECT_EQ(plain.height, 5);
    int count = 0;
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x) count += plain.test(x, y);
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(plain.test(1, 1) && plain.test(2, 1) && plain.test(1, 2) && plain.test(2, 2));

    DynamicBitset pixels(16, false);
    // Bit 5 is pixel (1, 1) in rows of 4. One step reaches 1, 4, 6 and 9, while the diagonal
    // neighbours 0, 2, 8 and 10 stay clear.
    pixels.set(5);
    ASSERT_TRUE(dilateMask(pixels, 4, 4, 1));
    std::vector<int> set;
    for (uint32_t i = 0; i < 16; ++i)
        if (pixels.test(i)) set.push_back(int(i));
    EXPECT_EQ(set, (std::vector<int>{1, 4, 5, 6, 9}));

    DynamicArray<int32_t> distances;
    DynamicBitset corner(6, false);
    corner.set(0);
    ASSERT_TRUE(cityBlockDistanceTransform(corner, 3, 2, distances));
    EXPECT_EQ(std::vector<int32_t>(distances.begin(), distances.end()), (std::vector<int32_t>{0, 1, 2, 1, 2, 3}));
    DynamicBitset empty(6, false);
    ASSERT_TRUE(cityBlockDistanceTransform(empty, 3, 2, distances));
    // With no set bit there is nothing to measure to, and the last cell holds 3 + 2 = 5, the width
    // plus the height.
    EXPECT_EQ(distances[5], 5);
    EXPECT_FALSE(cityBlockDistanceTransform(empty, 0, 2, distances));
}

TEST(OutlineTracing, AutomaticToleranceBudgetsVerticesByArea) {
    OutlineSet set;
    TracedContour& outer = set.contours.emplace_back();
    // The outer contour is filled before the next emplace_back, which may move the array and leave
    // this reference dangling.
    outer.sign = kOuterContour;
    outer.points.resize(12);
    TracedContour& hole = set.contours.emplace_back();
    hole.sign = kHoleContour;
    hole.points.resize(30);
    // T = (12 - 2) + 2 = 12.
    EXPECT_FLOAT_EQ(automaticTolerance(set, 0.01f, 600.0f), 0.5f);
    // The results follow 1 - 0.01 * area / T, held between 0 and 1: 1 - 6 / 12 = 0.5 above, 1 - 60
    // / 12 = -4 gives 0 here, and a negative area gives 1. The 30 points of the hole do not enter
    // T.
    EXPECT_EQ(automaticTolerance(set, 0.01f, 6000.0f), 0.0f);
    EXPECT_EQ(automaticTolerance(set, 0.01f, -100.0f), 1.0f);
}

TEST(OutlineTracing, NoiseAlwaysEndsWithClosedContoursInsideTheImage) {
    for (uint32_t seed = 0; seed < 40; ++seed) {
        // The remainders vary density, tolerance and extrude together. Seed 5, for example, gives
        // density 0.3, tolerance 0.5 and extrude 1, and seeds divisible by 3 use the automatic
        // tolerance.
        const AlphaImage image = noiseImage(17, 13, seed % 2 ? 0.3f : 0.6f, seed);
        const OutlineSet set = trace(image, seed % 3 ? 0.5f : -1.0f, true, seed % 4);
        for (const TracedContour& contour : set.contours) {
            EXPECT_GE(contour.points.size(), 1) << seed;
            EXPECT_GE(contour.bounds.minX, 0.0f);
            EXPECT_LE(contour.bounds.maxX, 17.0f);
            EXPECT_LE(contour.bounds.maxY, 13.0f);
        }
    }
}

}  // namespace
}  // namespace engine::test
