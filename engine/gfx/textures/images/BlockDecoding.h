#pragma once
// Software decoding of the block-compressed formats the device may not sample:
// DXT1, DXT3, DXT5 (10, 11, 12), BC6H unsigned (24), BC7 (25), BC4 (26) and
// BC5 (27). Any thread; nothing is allocated.
//
// The source holds ceil(width / 4) x ceil(height / 4) blocks row by row. Every
// block writes a whole 4x4 square, so the destination must hold
// ceil(width / 4) x 4 columns and ceil(height / 4) x 4 rows at its pitch (in
// pixels). Pixels are four bytes red, green, blue, alpha (format 4); BC6H
// writes four halves for destinationFormat 17 and four floats for 20.
// A malformed BC6H or BC7 block decodes to fill colours, never fails.

#include <cstdint>

namespace engine {

// False, with nothing written, for a format other than the seven above.
// destinationRows is not read.
bool decodeBlockCompressedImage(int32_t format, int32_t destinationFormat, int32_t width, int32_t height,
                                const void* source, int32_t destinationPitchPixels, int32_t destinationRows,
                                void* destination);
// The same; the mip level is not read.
bool decodeBlockCompressedImageSized(int32_t format, int32_t destinationFormat, int32_t width, int32_t height,
                                     int32_t mipLevel, const void* source, int32_t destinationPitchPixels,
                                     int32_t destinationRows, void* destination);

}  // namespace engine
