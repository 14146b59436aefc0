/*
 * Plain per-pixel loops turn read-back bytes into grey values, 16-bit channels or unpacked
 * normals, the last in place.
 */
#include "procedural/materials/ReadbackConversions.h"

#include <cmath>

namespace engine {

// The sources and destinations never overlap: saying so lets the loops run
// several pixels a step (a byte read could otherwise alias every store).
void convertReadbackToGrey8(const uint8_t* __restrict rgb, int32_t pixelCount, uint8_t* __restrict grey) {
    // The sum is an int, so white gives 765 / 3 = 255 without overflow.
    for (int32_t i = 0; i < pixelCount; ++i, rgb += 3) grey[i] = static_cast<uint8_t>((rgb[0] + rgb[1] + rgb[2]) / 3);
}

void convertReadbackToGrey16(const uint8_t* __restrict rgb, int32_t pixelCount, uint16_t* __restrict grey) {
    // Multiplying before dividing keeps the fraction: a sum of 1 gives 256 / 3 = 85. White gives
    // 65280.
    for (int32_t i = 0; i < pixelCount; ++i, rgb += 3)
        grey[i] = static_cast<uint16_t>(((rgb[0] + rgb[1] + rgb[2]) * 256) / 3);
}

void widenReadbackChannels(const uint8_t* __restrict bytes, int32_t byteCount, uint16_t* __restrict wide) {
    // 255 x 257 = 65535, so the full 8-bit range covers the full 16-bit range.
    for (int32_t i = 0; i < byteCount; ++i) wide[i] = static_cast<uint16_t>(bytes[i] * 257);
}

void expandPackedNormals(uint8_t* rgba, int32_t pixelCount) {
    constexpr float kToSigned = 2.0f / 255.0f;
    for (int32_t i = 0; i < pixelCount; ++i, rgba += 4) {
        const float x = static_cast<float>(rgba[3]) * kToSigned - 1.0f;
        const float y = static_cast<float>(rgba[1]) * kToSigned - 1.0f;
        const float radicand = 1.0f - x * x - y * y;
        const float z = std::sqrt(radicand > 0.0f ? radicand : 0.0f) * 255.0f;
        // Must come before byte 3 is overwritten with 255, as x is stored there.
        rgba[0] = rgba[3];
        rgba[2] = static_cast<uint8_t>(z > 255.0f ? 255.0f : z);
        rgba[3] = 255;
    }
}

}  // namespace engine
