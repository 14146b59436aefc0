#pragma once
// Per-pixel reads and writes over raw image memory: one pixel, a bilinear
// sample or a rectangle, as four floats or four bytes. Rows of a level are
// rowBytes(width, format) apart; row 0 is the first in memory. Block levels
// (DXT1/3/5, BC4-BC7) are read by decoding the blocks under the rectangle.
//
// Failures are error reports: the rectangle routines return false, the single
// pixel routines leave their output unchanged or return (1, 1, 1, 1). Any
// thread; a block read allocates one scratch buffer (memory label 1).

#include <cstdint>

#include "gfx/textures/images/ImageRef.h"
#include "math/Color.h"

namespace engine {

using ColorF = ColorRGBAf;
using Color32 = ColorRGBA32;

// The blocks decoded under a rectangle: R8G8B8A8 pixels, or R32G32B32A32F for
// BC6H (isFloat). The owner frees `pixels` with memory label 1.
struct DecodedRegion {
    uint8_t* pixels = nullptr;
    int32_t alignment = 0;  // the format's block alignment
    int32_t rowPixels = 0;  // width of the decoded area
    uint8_t isFloat = 0;
};

void packPixelRgba32(void* destination, Color32 color, int32_t format);
void packPixelFloat(void* destination, const ColorF& color, int32_t format);
void unpackPixelRgba32(const void* source, int32_t format, Color32* out);
void unpackPixelFloat(const void* source, int32_t format, ColorF* out);

void setImagePixel(const ImageRef& image, int32_t x, int32_t y, bool clampCoordinates, const ColorF& color);
ColorF getImagePixel(const void* data, int32_t width, int32_t height, int32_t format, bool clampCoordinates,
                     int32_t x, int32_t y);
// No half-pixel offset: u = 0 is the left edge of pixel 0.
ColorF getImagePixelBilinear(const void* data, int32_t width, int32_t height, int32_t format,
                             bool clampCoordinates, float u, float v);

// Colours are consumed and produced row by row, rectWidth per row, the first
// at (x, y).
bool setImagePixels(void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                    int32_t rectWidth, int32_t rectHeight, int32_t colorCount, const ColorF* colors);
bool getImagePixels(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                    int32_t rectWidth, int32_t rectHeight, ColorF* out);
bool getImagePixels32(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                      int32_t rectWidth, int32_t rectHeight, Color32* out);

// The rectangle (inside the level) widened to whole blocks and decoded; null
// pixels when the format has no software decoder or memory fails.
DecodedRegion decodeBlockRegion(const void* data, int32_t width, int32_t height, int32_t format, int32_t x,
                                int32_t y, int32_t rectWidth, int32_t rectHeight);

}  // namespace engine
