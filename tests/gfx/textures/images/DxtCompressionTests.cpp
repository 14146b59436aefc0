/*
 * Checks how an RGBA image is cut into 4 x 4 blocks and compressed to DXT. gatherDxtBlock is
 * tested first, on blocks that hang over the image's edge; the image test then uses it with
 * platform::compressDxtBlock to build the expected output of compressImageToDxt block by block.
 * The remaining tests look at the byte layout of a block and at several threads compressing the
 * same image.
 */
#include "gfx/textures/images/DxtCompression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "platform/DxtCompression.h"

namespace engine {
namespace {

// Red rises with x and green with y, so a pixel taken from the wrong column or row shows up. The
// values wrap within a byte: 32 * 40 = 1280 is 0 again, so red and green tell pixels apart only up
// to 32 x 32.
std::vector<uint8_t> distinctPixels(int32_t width, int32_t height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = pixels.data() + (y * width + x) * 4;
            p[0] = static_cast<uint8_t>(x * 40);
            p[1] = static_cast<uint8_t>(y * 40);
            p[2] = static_cast<uint8_t>(x * y * 9);
            p[3] = static_cast<uint8_t>(255 - x * 20 - y);
        }
    }
    return pixels;
}

TEST(DxtCompression, EdgeBlocksRepeatValidColumnsAndRows) {
    const std::vector<uint8_t> pixels = distinctPixels(6, 3);
    uint8_t block[64];
    // Block column 1 starts at x = 4, so a 6 x 3 image gives it 2 valid columns and 3 valid rows;
    // the arrays below name the source pixel for each place.
    gatherDxtBlock(6, 3, pixels.data(), 1, 0, block);
    const int32_t columns[4] = {4, 5, 4, 5};
    const int32_t rows[4] = {0, 1, 2, 0};
    for (int32_t row = 0; row < 4; ++row) {
        for (int32_t column = 0; column < 4; ++column) {
            EXPECT_EQ(0, std::memcmp(block + row * 16 + column * 4,
                                     pixels.data() + (rows[row] * 6 + columns[column]) * 4, 4))
                << row << "," << column;
        }
    }
    // One valid column and one valid row: the pixel everywhere.
    const std::vector<uint8_t> five = distinctPixels(5, 5);
    gatherDxtBlock(5, 5, five.data(), 1, 1, block);
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(0, std::memcmp(block + i * 4, five.data() + (4 * 5 + 4) * 4, 4)) << i;
    // Three valid columns: the fourth repeats column 1.
    const std::vector<uint8_t> three = distinctPixels(3, 4);
    gatherDxtBlock(3, 4, three.data(), 0, 0, block);
    // Byte 12 is the fourth pixel of the first row. Plain wrapping would give column 0 here, as it
    // does for the fourth row above, so columns and rows do not share one rule.
    EXPECT_EQ(0, std::memcmp(block + 12, three.data() + 4, 4));
}

TEST(DxtCompression, WritesOneBlockPerFourByFourRowByRow) {
    const std::vector<uint8_t> pixels = distinctPixels(5, 5);
    for (bool alpha : {false, true}) {
        const size_t blockBytes = alpha ? 16 : 8;
        // A 5 x 5 image needs 2 x 2 blocks, partial ones included. The 8 extra bytes are a guard
        // that must keep its 0xEE.
        std::vector<uint8_t> out(4 * blockBytes + 8, 0xEE);
        compressImageToDxt(5, 5, pixels.data(), out.data(), alpha, false);
        for (int32_t b = 0; b < 4; ++b) {
            uint8_t block[64];
            // Block 2 is column 0 of the second block row, which fixes the output order as row by
            // row.
            gatherDxtBlock(5, 5, pixels.data(), b % 2, b / 2, block);
            uint8_t expected[16];
            platform::compressDxtBlock(expected, block, alpha, false);
            EXPECT_EQ(0, std::memcmp(out.data() + b * blockBytes, expected, blockBytes)) << b;
        }
        EXPECT_EQ(out[4 * blockBytes], 0xEE) << "nothing past the last block";
    }
    uint8_t untouched = 0x42;
    // A height of 0 has no blocks, so not even the first output byte may change.
    compressImageToDxt(4, 0, pixels.data(), &untouched, true, false);
    EXPECT_EQ(untouched, 0x42);
}

TEST(DxtCompression, AlphaBlockComesFirst) {
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 255;  // solid red, alpha 96
        pixels[i + 3] = 96;
    }
    uint8_t out[16];
    compressImageToDxt(4, 4, pixels.data(), out, true, true);
    // With the same alpha everywhere, both alpha endpoints are 96.
    EXPECT_EQ(out[0], 96);
    EXPECT_EQ(out[1], 96);
    // The colour part starts after the 8 alpha bytes, with its first endpoint stored low byte
    // first. Full red in 5:6:5 is 31 << 11 = 0xF800.
    const uint16_t colour = static_cast<uint16_t>(out[8] | (out[9] << 8));
    EXPECT_EQ(colour, 0xF800);
    uint8_t opaque[8];
    compressImageToDxt(4, 4, pixels.data(), opaque, false, false);
    EXPECT_EQ(static_cast<uint16_t>(opaque[0] | (opaque[1] << 8)), 0xF800);
}

TEST(DxtCompression, ThreadsCompressAtOnce) {
    const std::vector<uint8_t> pixels = distinctPixels(64, 64);
    // 16 x 16 blocks of 16 bytes each, filled on one thread before the others start.
    std::vector<uint8_t> reference(16 * 16 * 16);
    compressImageToDxt(64, 64, pixels.data(), reference.data(), true, false);
    // Sized in full beforehand: each thread keeps a reference to its own element, which growing
    // the outer vector could leave dangling.
    std::vector<std::vector<uint8_t>> results(4, std::vector<uint8_t>(reference.size()));
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&pixels, &result] { compressImageToDxt(64, 64, pixels.data(), result.data(), true, false); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, reference);
}

}  // namespace
}  // namespace engine
