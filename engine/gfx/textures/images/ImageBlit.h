#pragma once
// Whole-image operations over ImageRef and ImageBuffer: blits with conversion
// and scaling, resampling through the platform resampler, flips, fills, edge
// replication, mip chains, block re-packing, alpha premultiplication and the
// 16-bit float conversions. Per-pixel conversion is convertPixels'
// (PixelConversion.h); this decides when and how it runs.
//
// Images without pixels and the formats DXT1, DXT3 and DXT5 make the blit,
// flip, fill and conversion entry points do nothing. Any thread; temporaries
// are ImageBuffers (memory label 8), the resampler's scratch memory is the
// calling thread's (label 1).

#include <cstdint>

#include "gfx/textures/images/ImageRef.h"
#include "math/HalfFloat.h"

namespace engine {

enum BlitMode : int32_t {
    kBlitCopy = 0,
    kBlitNearest = 1,
    kBlitBilinear = 2,
    kBlitResample = 3,
};

// Converts (and, by mode, scales) the source into the destination, which keeps
// its format and size. 0 when either image has no pixels or the mode is not
// 0-3 (nothing done), else 1.
int32_t blitImage(const ImageRef& destination, const ImageRef& source, int32_t mode);
// convertPixels unless either format is DXT1, DXT3 or DXT5.
void convertImagePixels(const ImageRef& source, const ImageRef& destination, int32_t mode);
// The source copied in with its top-left corner at (x, y), clipped, converted.
void blitImageAt(const ImageRef& destination, int32_t x, int32_t y, const ImageRef& source);

// The format both images are resampled in; 0 when there is none.
int32_t chooseResampleFormat(int32_t sourceFormat, int32_t destinationFormat);
// Resamples the source into the destination, through temporaries of the chosen
// format when either side is in another. Equal sizes are a mode-0 conversion.
// False (reported) when no resampling format exists or the resampler refuses.
bool resampleImage(const ImageRef& source, const ImageRef& destination, bool srgb);

void flipImageVertically(const ImageRef& image);
// Colour red, green, blue, alpha; mask bit 0 the colour channels, bit 1 alpha.
void fillImage(const ImageRef& image, const uint8_t rgba[4], uint32_t channelMask);
// One row of count pixels: converted (mode 0) when the formats differ, copied
// when they are equal and the pointers differ.
void convertPixelRow(const void* source, int32_t sourceFormat, void* destination, int32_t destinationFormat,
                     int32_t count);
// The last valid pixel of each valid row is copied across the rest of the row,
// then the last valid row into every row below it.
void replicateImageEdges(const ImageRef& image, int32_t validWidth, int32_t validHeight);
// A block-compressed image into a larger canvas, row of blocks by row of
// blocks; with zeroPad the rest of the canvas is cleared.
void copyBlockImageRows(int32_t format, const void* source, int32_t sourceWidth, int32_t sourceHeight,
                        void* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroPad);
// Each DXT1 block becomes an opaque DXT5 block (8 x 0xFF, then the block);
// destination rows of blocks are ceil(destinationWidth / 4) x 16 bytes apart,
// which is returned.
int32_t expandDxt1ToDxt5(const void* source, int32_t width, int32_t height, void* destination,
                         int32_t destinationWidth);
// Fills levels 1 and up of a full mip chain in place (volumes: depth > 1).
// A zero width or height is warned about and nothing is written.
void generateMipChain(void* data, int32_t width, int32_t height, int32_t depth, int32_t format);
// 32-bit pixels: with a = alpha x factor, each colour channel becomes
// min(255, c x a / 510) and alpha 255. Factor 2 premultiplies by alpha / 255.
void premultiplyImageAlpha(int32_t width, int32_t height, void* pixels, int32_t rowBytes, int32_t format,
                           int32_t factor);

// Truncating float to half (the math library's tables), and the exact reverse.
inline uint16_t encodeHalf(float value) { return floatToHalf(value); }
inline void decodeHalf(uint16_t half, float* out) { *out = halfToFloat(half); }

}  // namespace engine
