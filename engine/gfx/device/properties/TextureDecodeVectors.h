#pragma once
// The four-float vector bound with every texture that tells shaders how to
// expand its stored values, from the texture's encoding kind (its usage mode),
// the active colour space and an intensity. The constants are shared with the
// shaders, which decode with the same values.
//
// Pure functions: callable from any thread.

#include <cstdint>

#include "math/Vector4.h"

namespace engine {

// The encoding kinds with a rule of their own; every other kind decodes as plain data.
enum TextureEncodingKind : int32_t {
    kTextureEncodingPlain = 0,
    kTextureEncodingDoubled = 1,        // values stored at half range
    kTextureEncodingRangeScaled = 2,    // colour times a stored range factor
    kTextureEncodingSwizzled = 4,
    kTextureEncodingRangeScaledAlt = 5,
    kTextureEncodingDoubledAlt = 7,
};

constexpr float kDecodeDoubledFactor = 2.0f;
constexpr float kDecodeRange = 5.0f;               // the range factor of the range-scaled kinds
constexpr float kDecodeRangeExponent = 2.2f;       // the linear-space range is kDecodeRange^kDecodeRangeExponent
constexpr float kDecodeLinearSecond = 2.2f;        // second component in linear space (the exponent the shader applies)
constexpr float kDecodeSwizzleThird = 1.0f;        // third component of the swizzled kind
constexpr float kDecodeGammaDefaultFirst = 5.0f;   // first component of an unbound range-scaled slot in gamma space

// colorSpace is the active colour space (1 linear); linearEncoding is non-zero
// only in linear space when the texture's data needs the linear-space variant.
Vector4 textureDecodeVector(int32_t kind, int32_t linearEncoding, int32_t colorSpace, float intensity);
// The vector of a texture slot with no texture, for the slot's encoding kind;
// `linear` selects the linear-space values.
Vector4 defaultDecodeVector(int32_t kind, bool linear);

// defaultDecodeVector(0, false): what an unbound slot of a plain texture binds.
constexpr Vector4 kDefaultDecodeVector{1.0f, 1.0f, 0.0f, 0.0f};

}  // namespace engine
