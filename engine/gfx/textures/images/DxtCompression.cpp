/*
 * Walks an image block by block, gathers each 4x4 block of pixels into a work buffer and hands it
 * to the platform compressor. Blocks that reach past the right or bottom edge are filled by
 * repetition, so the compressor gets 16 pixels every time.
 */
#include "gfx/textures/images/DxtCompression.h"

#include <algorithm>
#include <cstring>

#include "platform/DxtCompression.h"

namespace engine {

namespace {

// Which valid column fills each of the four columns, by the number of valid columns.
constexpr int32_t kColumnSource[5][4] = {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};

}  // namespace

void gatherDxtBlock(int32_t width, int32_t height, const uint8_t* rgbaPixels, int32_t blockX, int32_t blockY,
                    uint8_t block[64]) {
    // For width 10 and blockX 2 this is min(4, 10 - 8) = 2 valid columns. The block must start
    // inside the image, so that both counts are at least 1.
    const int32_t columns = std::min(4, width - blockX * 4);
    const int32_t rows = std::min(4, height - blockY * 4);
    const size_t stride = static_cast<size_t>(width) * 4;
    const uint8_t* origin = rgbaPixels + static_cast<size_t>(blockY) * 4 * stride + static_cast<size_t>(blockX) * 16;
    if (columns == 4 && rows == 4) {  // interior blocks: four whole rows
        for (int32_t row = 0; row < 4; ++row) std::memcpy(block + row * 16, origin + static_cast<size_t>(row) * stride, 16);
        return;
    }
    // Columns and rows repeat differently: three valid columns give 0, 1, 2, 1, three valid rows
    // give 0, 1, 2, 0.
    const int32_t* columnSource = kColumnSource[columns];
    for (int32_t row = 0; row < 4; ++row) {
        // Missing rows repeat the valid rows from the top: row k becomes row k - rows.
        const int32_t sourceRow = row < rows ? row : row % rows;
        const uint8_t* source = origin + static_cast<size_t>(sourceRow) * stride;
        for (int32_t column = 0; column < 4; ++column) {
            std::memcpy(block + row * 16 + column * 4, source + columnSource[column] * 4, 4);
        }
    }
}

void compressImageToDxt(int32_t width, int32_t height, const uint8_t* rgbaPixels, uint8_t* out, bool withAlpha,
                        bool dither) {
    if (width < 1 || height < 1 || rgbaPixels == nullptr || out == nullptr) return;
    // Rounded up so that partial edge blocks count: 10 x 6 gives 3 x 2 blocks, 48 bytes in DXT1 or
    // 96 in DXT5.
    const int32_t blocksX = (width + 3) / 4;
    const int32_t blocksY = (height + 3) / 4;
    const size_t blockBytes = withAlpha ? 16 : 8;
    uint8_t block[64];
    for (int32_t by = 0; by < blocksY; ++by) {
        for (int32_t bx = 0; bx < blocksX; ++bx) {
            gatherDxtBlock(width, height, rgbaPixels, bx, by, block);
            platform::compressDxtBlock(out, block, withAlpha, dither);
            out += blockBytes;
        }
    }
}

}  // namespace engine
