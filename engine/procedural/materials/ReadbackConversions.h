#pragma once
// The conversions of a texture's pixels read back for an image input of the
// generation library: grey values of the RGB bytes (8 or 16 bits), 8-bit
// channels widened to 16 bits, and the expansion of a packed normal map
// (x in the alpha byte, y in green) into RGB normals.
//
// Threads: any; each call works on the caller's buffers alone.

#include <cstdint>

namespace engine {

// (R + G + B) / 3 per pixel of 3-byte RGB.
void convertReadbackToGrey8(const uint8_t* rgb, int32_t pixelCount, uint8_t* grey);
// ((R + G + B) x 256) / 3 per pixel of 3-byte RGB.
void convertReadbackToGrey16(const uint8_t* rgb, int32_t pixelCount, uint16_t* grey);
// Each byte v becomes v x 257.
void widenReadbackChannels(const uint8_t* bytes, int32_t byteCount, uint16_t* wide);
// Per RGBA pixel: x := byte 3 and y := byte 1 mapped from 0..255 to -1..1,
// z := sqrt(max(0, 1 - x² - y²)) x 255; then bytes := {x byte, y byte, z, 255}.
// The radicand is clamped: a pair outside the unit circle gives z = 0, not NaN.
void expandPackedNormals(uint8_t* rgba, int32_t pixelCount);

}  // namespace engine
