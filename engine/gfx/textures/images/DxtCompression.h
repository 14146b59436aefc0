#pragma once
// Tightly packed R8G8B8A8 images to DXT1 or DXT5 blocks. Edge blocks are
// padded by repeating valid columns and rows, so every block is compressed
// from real pixels. Any thread: the compressor's tables are shared read-only.

#include <cstdint>

namespace engine {

// ceil(width / 4) x ceil(height / 4) blocks, row by row: 16-byte DXT5 blocks
// (alpha block, then colour block) with alpha, else 8-byte DXT1 blocks.
// rgbaPixels holds width x 4 bytes per row, rows top to bottom. A side below 1
// writes nothing.
void compressImageToDxt(int32_t width, int32_t height, const uint8_t* rgbaPixels, uint8_t* out, bool withAlpha,
                        bool dither);

// The 4x4 work block (64 bytes) of the block at (blockX, blockY): valid pixels
// copied, missing columns and rows repeated as the compressor expects.
void gatherDxtBlock(int32_t width, int32_t height, const uint8_t* rgbaPixels, int32_t blockX, int32_t blockY,
                    uint8_t block[64]);

}  // namespace engine
