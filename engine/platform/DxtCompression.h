#pragma once
// One 4x4 block of RGBA bytes (64 bytes, rows top to bottom) into DXT1 (8
// bytes) or DXT5 (16 bytes: the alpha block, then the colour block). The
// compressor's tables are built at compile time and shared read-only, so any
// thread may compress at once.

#include <cstdint>

namespace platform {

void compressDxtBlock(uint8_t* destination, const uint8_t* rgbaBlock, bool withAlpha, bool dither);

}  // namespace platform
