#include "gi/inputs/GITexelDilation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "gfx/textures/images/TextureFormat.h"
#include "support/ReportCapture.h"

namespace engine::gi {
namespace {

using Texel = std::array<uint8_t, 4>;

// A width x height image of 4-byte texels, all zero unless set.
struct Image {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> bytes;

    Image(int32_t w, int32_t h) : width(w), height(h), bytes(static_cast<size_t>(w) * h * 4, 0) {}
    uint8_t* at(int32_t x, int32_t y) { return bytes.data() + (static_cast<size_t>(y) * width + x) * 4; }
    Texel texel(int32_t x, int32_t y) const {
        Texel t;
        std::memcpy(t.data(), bytes.data() + (static_cast<size_t>(y) * width + x) * 4, 4);
        return t;
    }
    void set(int32_t x, int32_t y, Texel t) { std::memcpy(at(x, y), t.data(), 4); }
    ImageRef ref() { return ImageRef(width, height, width * 4, kTexFormatARGB32, bytes.data()); }
};

// One uncovered texel in the middle of a 3 x 3 image whose covered texels are
// `neighbours` (placed from the top-left corner, skipping the centre).
Texel dilateCentre(const std::vector<Texel>& neighbours) {
    Image source(3, 3);
    const int32_t places[8][2] = {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {2, 1}, {0, 2}, {1, 2}, {2, 2}};
    for (size_t i = 0; i < neighbours.size(); ++i) source.set(places[i][0], places[i][1], neighbours[i]);
    Image destination(3, 3);
    uint8_t* in = source.bytes.data();
    uint8_t* out = destination.bytes.data();
    dilateTexels(in, out, 3, 3, 3, nullptr);
    EXPECT_EQ(in, destination.bytes.data()) << "the buffers exchange their roles";
    return destination.texel(1, 1);
}

struct RuleRow {
    const char* name;
    std::vector<Texel> neighbours;
    Texel expected;
};

TEST(GITexelDilation, UncoveredTexelTakesTheAlphaWeightedMeanInSinglePrecision) {
    const RuleRow rows[] = {
        {"one opaque neighbour is copied", {{200, 100, 50, 255}}, {200, 100, 50, 255}},
        {"one half-covered neighbour keeps its colour", {{200, 100, 50, 128}}, {200, 100, 50, 128}},
        {"two opaque neighbours: the mean, truncated", {{100, 0, 255, 255}, {201, 255, 0, 255}}, {150, 127, 127, 255}},
        {"alpha weights the colours, alpha is the mean alpha", {{0, 0, 0, 255}, {255, 255, 255, 51}},
         {42, 42, 42, 153}},
        {"three neighbours", {{10, 20, 30, 40}, {50, 60, 70, 80}, {90, 100, 110, 120}}, {63, 73, 83, 80}},
        // Float evaluation as written: 255 x (1/255 x 255/255) / (1/255) lands just below 255.
        {"faint neighbour rounds down in float", {{255, 0, 0, 1}}, {254, 0, 0, 1}},
        // A fused multiply-add or a wider sum gives 28 here.
        {"sums rounded as written, not contracted", {{1, 0, 0, 1}, {55, 0, 0, 1}}, {27, 0, 0, 1}},
    };
    for (const RuleRow& row : rows) {
        EXPECT_EQ(dilateCentre(row.neighbours), row.expected) << row.name;
    }
}

TEST(GITexelDilation, FullyCoveredImagePassesUnchanged) {
    const int32_t sizes[][2] = {{1, 1}, {2, 2}, {3, 3}, {5, 4}, {7, 2}};
    for (const auto& size : sizes) {
        Image image(size[0], size[1]);
        for (size_t i = 0; i < image.bytes.size(); ++i) image.bytes[i] = static_cast<uint8_t>(i * 37 + 1) | 1;
        std::vector<uint8_t> out(image.bytes.size(), 0xEE);
        ASSERT_TRUE(dilateAndDownsample(image.ref(), 0, 2, out.data(), nullptr));
        EXPECT_EQ(out, image.bytes) << size[0] << " x " << size[1];
    }
}

// The texels of a dilated 9 x 9 image with one covered texel at (cx, cy) that
// should be covered after `passes` passes: the (2 passes + 1) square around it, clipped.
void expectSquare(int32_t cx, int32_t cy, int32_t passes, int32_t size) {
    Image image(size, size);
    image.set(cx, cy, {40, 80, 120, 255});
    std::vector<uint8_t> out(image.bytes.size(), 0xEE);
    ASSERT_TRUE(dilateAndDownsample(image.ref(), 0, passes, out.data(), nullptr));
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            const bool inside = std::abs(x - cx) <= passes && std::abs(y - cy) <= passes;
            const uint8_t* t = out.data() + (static_cast<size_t>(y) * size + x) * 4;
            const Texel got{t[0], t[1], t[2], t[3]};
            const Texel want = inside ? Texel{40, 80, 120, 255} : Texel{0, 0, 0, 0};
            EXPECT_EQ(got, want) << "texel (" << x << ", " << y << ") after " << passes << " passes from (" << cx
                                 << ", " << cy << ") in " << size << " x " << size;
        }
    }
}

TEST(GITexelDilation, OneTexelSpreadsOneRingPerPassWithoutWrappingAcrossRows) {
    struct Row {
        int32_t x, y, passes, size;
    };
    const Row rows[] = {
        {4, 4, 1, 9},  // 3 x 3
        {4, 4, 2, 9},  // 5 x 5
        {4, 4, 3, 9},  // 7 x 7
        {8, 0, 1, 9},  // top-right corner: must not reach the next row's left end
        {0, 4, 2, 9},  // left edge
        {8, 8, 1, 9},  // bottom-right corner
        {1, 1, 1, 2},  // an image without an interior
        {20, 20, 2, 40},  // above the stack scratch size
    };
    for (const Row& row : rows) expectSquare(row.x, row.y, row.passes, row.size);
}

TEST(GITexelDilation, ChartIdsKeepColoursInsideTheirChart) {
    // Column 0 is chart 1 (red), column 2 chart 2 (blue), column 1 uncovered
    // with the chart ids 1, 2 and 3 from top to bottom.
    Image image(3, 3);
    std::vector<uint32_t> ids = {1, 1, 2, 1, 2, 2, 1, 3, 2};
    for (int32_t y = 0; y < 3; ++y) {
        image.set(0, y, {255, 0, 0, 255});
        image.set(2, y, {0, 0, 255, 255});
    }
    const GIChartIds charts{ids.data(), 3, 3};
    std::vector<uint8_t> out(image.bytes.size(), 0xEE);
    ASSERT_TRUE(dilateAndDownsample(image.ref(), 0, 1, out.data(), &charts));
    auto texel = [&](int32_t x, int32_t y) {
        const uint8_t* t = out.data() + (static_cast<size_t>(y) * 3 + x) * 4;
        return Texel{t[0], t[1], t[2], t[3]};
    };
    EXPECT_EQ(texel(1, 0), (Texel{255, 0, 0, 255})) << "chart 1 takes only the red neighbours";
    EXPECT_EQ(texel(1, 1), (Texel{0, 0, 255, 255})) << "chart 2 takes only the blue neighbours";
    EXPECT_EQ(texel(1, 2), (Texel{0, 0, 0, 0})) << "no neighbour of chart 3: unwritten";

    // Without chart ids the two colours mix.
    ASSERT_TRUE(dilateAndDownsample(image.ref(), 0, 1, out.data(), nullptr));
    EXPECT_EQ(texel(1, 1), (Texel{127, 0, 127, 255}));

    // Chart ids of another size than the image are not read (they would run past their end).
    const GIChartIds small{ids.data(), 2, 2};
    ASSERT_TRUE(dilateAndDownsample(image.ref(), 0, 1, out.data(), &small));
    EXPECT_EQ(texel(1, 1), (Texel{127, 0, 127, 255}));
}

TEST(GITexelDilation, DownsamplingAveragesTwoByTwoBlocksAndDropsTheOddEdge) {
    struct Row {
        int32_t width, height, outWidth, outHeight;
    };
    const Row rows[] = {{4, 4, 2, 2}, {5, 5, 2, 2}, {3, 2, 1, 1}, {1, 1, 0, 0}};
    for (const Row& row : rows) {
        Image image(row.width, row.height);
        // Every block holds 10, 20, 30 and 41 in each channel; the odd edge 255.
        for (int32_t y = 0; y < row.height; ++y) {
            for (int32_t x = 0; x < row.width; ++x) {
                const bool edge = (row.width % 2 == 1 && x == row.width - 1) ||
                                  (row.height % 2 == 1 && y == row.height - 1);
                const uint8_t values[4] = {10, 20, 30, 41};
                const uint8_t v = edge ? 255 : values[(y % 2) * 2 + (x % 2)];
                image.set(x, y, {v, v, v, v});
            }
        }
        int32_t width = row.width;
        int32_t height = row.height;
        downsampleTexels2x2(image.bytes.data(), &width, &height, row.width);
        EXPECT_EQ(width, row.outWidth);
        EXPECT_EQ(height, row.outHeight);
        for (int32_t i = 0; i < width * height * 4; ++i) {
            EXPECT_EQ(image.bytes[static_cast<size_t>(i)], 25) << row.width << " x " << row.height << " byte " << i;
        }
    }
}

TEST(GITexelDilation, PostProcessingOffCopiesTheReadPixelsAtFullSize) {
    Image image(4, 4);
    image.set(1, 1, {9, 8, 7, 6});
    image.set(3, 2, {1, 2, 3, 4});
    std::vector<uint8_t> out(image.bytes.size(), 0xEE);
    ASSERT_TRUE(postProcessGIInput(image.ref(), out.data(), 1, 1, false, nullptr));
    EXPECT_EQ(out, image.bytes);

    // On: one pass fills the 3 x 3 block around (1, 1), then one halving.
    std::vector<uint8_t> halved(16, 0xEE);
    image.set(3, 2, {0, 0, 0, 0});
    ASSERT_TRUE(postProcessGIInput(image.ref(), halved.data(), 1, 1, true, nullptr));
    const std::vector<uint8_t> expected = {9, 8, 7, 6, 4, 4, 3, 3, 4, 4, 3, 3, 2, 2, 1, 1};
    EXPECT_EQ(halved, expected);
}

TEST(GITexelDilation, ImagesThatAreNotFourBytesATexelAreRefused) {
    std::vector<uint8_t> pixels(16 * 3, 0);
    const ImageRef rgb(4, 4, 12, kTexFormatRGB24, pixels.data());
    std::vector<uint8_t> out(64, 0);
    test::ReportCapture capture;
    EXPECT_FALSE(dilateAndDownsample(rgb, 0, 1, out.data(), nullptr));
    EXPECT_EQ(capture.count(), 1u);
    EXPECT_FALSE(postProcessGIInput(rgb, out.data(), 0, 1, false, nullptr));
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
}

}  // namespace
}  // namespace engine::gi
