/*
 * Computes the four-float decode vector from encoding kind, colour space and intensity, for a
 * bound texture or for an empty slot. Both functions draw on the same constants and on
 * linearRange, and kinds without a case of their own get kDefaultDecodeVector.
 */
#include "gfx/device/properties/TextureDecodeVectors.h"

#include <cmath>

#include "math/ColorSpace.h"

namespace engine {

namespace {

float linearRange() {
    // Evaluated once, on the first call: 5 to the power 2.2 is about 34.49.
    static const float range =
        static_cast<float>(std::pow(static_cast<double>(kDecodeRange), static_cast<double>(kDecodeRangeExponent)));
    return range;
}

}  // namespace

Vector4 textureDecodeVector(int32_t kind, int32_t linearEncoding, int32_t colorSpace, float intensity) {
    const float m = colorSpace == 1 ? gammaToLinear(intensity) : intensity;
    switch (kind) {
        case kTextureEncodingDoubled:
        case kTextureEncodingDoubledAlt: {
            const float doubled = kDecodeDoubledFactor * intensity;
            return {linearEncoding != 0 ? gammaToLinear(doubled) : doubled, 1.0f, 0.0f, 0.0f};
        }
        case kTextureEncodingPlain:
            return {m, 1.0f, 0.0f, 0.0f};
        case kTextureEncodingRangeScaled:
        case kTextureEncodingRangeScaledAlt:
            // The colour space alone does not pick this branch: in linear space with
            // linearEncoding 0, the range stays 5 and only the intensity is converted, through m.
            if (linearEncoding != 0) return {linearRange() * gammaToLinear(intensity), kDecodeLinearSecond, 0.0f, 1.0f};
            return {m * kDecodeRange, 1.0f, 0.0f, 1.0f};
        case kTextureEncodingSwizzled:
            return {kDecodeDoubledFactor, 1.0f, kDecodeSwizzleThird, 0.0f};
        default:
            return kDefaultDecodeVector;
    }
}

Vector4 defaultDecodeVector(int32_t kind, bool linear) {
    switch (kind) {
        case kTextureEncodingDoubled:
        case kTextureEncodingDoubledAlt:
            return {linear ? gammaToLinear(kDecodeDoubledFactor) : kDecodeDoubledFactor, 1.0f, 0.0f, 0.0f};
        case kTextureEncodingRangeScaled:
        case kTextureEncodingRangeScaledAlt:
            if (linear) return {linearRange(), kDecodeLinearSecond, 0.0f, 1.0f};
            // Matches textureDecodeVector in gamma space at intensity 1, where 1 * 5 gives the
            // same first component.
            return {kDecodeGammaDefaultFirst, 1.0f, 0.0f, 1.0f};
        case kTextureEncodingSwizzled:
            return {kDecodeDoubledFactor, 1.0f, kDecodeSwizzleThird, 0.0f};
        default:
            return kDefaultDecodeVector;
    }
}

}  // namespace engine
