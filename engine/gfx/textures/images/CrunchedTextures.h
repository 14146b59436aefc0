#pragma once
// Crunched texture streams (formats 28 and 29) into plain DXT1 or DXT5 mip
// chains for one or several faces.
//
// The stream is checked before a block is written: container, checksums and
// geometry, its format against the caller's (format 28 carries crunch format
// 0, format 29 crunch format 2; every other crunch format is refused), the
// caller's width, height and face count against the stream's, the requested
// levels against those stored, then every palette, table and level range, and
// every symbol as it is read. Any thread: no shared state.

#include <cstdint>

#include "core/memory/MemoryLabel.h"

namespace engine {

// Decodes `mipCount` levels of `faces` faces of width x height into one buffer
// (memory label `label`, alignment 16), face-major: face j at j x
// fullMipChainSize(width, height, decoded format), level 0 first, each level
// tightly packed rows of blocks. The bytes of a face after its last decoded
// level are zero. On entry size is the stream's byte count and format the
// texture's (28, 29, or anything else to accept either); on success size
// becomes the buffer's byte size and format kTexFormatDXT1 or kTexFormatDXT5.
// Null, with one error report naming what is wrong, on any failure; size,
// format and the stream are then left untouched.
uint8_t* decodeCrunchedTexture(const void* data, uint32_t* size, int32_t* format, int32_t mipCount, int32_t width,
                               int32_t height, int32_t faces, MemoryLabel label);

}  // namespace engine
