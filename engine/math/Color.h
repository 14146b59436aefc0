/*
 * Keeps a colour either as floats for arithmetic or as bytes for packed pixels, and converts
 * between the two. The float operators treat alpha like the other channels and do not clamp, so
 * intermediate results may leave 0..1 until toColorRGBA32 brings them back. A byte colour turned
 * into floats and back gives the same bytes.
 */
#pragma once
// Colour records: four floats (nominally 0..1) and four bytes. ColorRGBA32 is
// one 32-bit word with r at the lowest address; 0xFFFFFFFF is opaque white.

#include <bit>
#include <cstdint>
#include <type_traits>

#include "math/MathUtils.h"

namespace engine {

struct ColorRGBAf {
    float r, g, b, a;

    constexpr ColorRGBAf() : r(0.0f), g(0.0f), b(0.0f), a(0.0f) {}
    constexpr ColorRGBAf(float red, float green, float blue, float alpha = 1.0f) : r(red), g(green), b(blue), a(alpha) {}

    // The index must be 0 to 3; it selects r, g, b, a by their declaration order, so the fields
    // must not be reordered.
    float& operator[](int index) { return (&r)[index]; }
    const float& operator[](int index) const { return (&r)[index]; }

    constexpr ColorRGBAf operator+(const ColorRGBAf& o) const { return {r + o.r, g + o.g, b + o.b, a + o.a}; }
    constexpr ColorRGBAf operator-(const ColorRGBAf& o) const { return {r - o.r, g - o.g, b - o.b, a - o.a}; }
    constexpr ColorRGBAf operator*(const ColorRGBAf& o) const { return {r * o.r, g * o.g, b * o.b, a * o.a}; }
    constexpr ColorRGBAf operator*(float s) const { return {r * s, g * s, b * s, a * s}; }
    // Exact comparison without tolerance: a NaN channel makes a colour unequal even to itself.
    constexpr bool operator==(const ColorRGBAf& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const ColorRGBAf& o) const { return !(*this == o); }
};

struct ColorRGBA32 {
    uint8_t r, g, b, a;

    // Zero alpha, so a default colour is transparent black, while the three-channel constructor
    // gives an opaque one.
    constexpr ColorRGBA32() : r(0), g(0), b(0), a(0) {}
    constexpr ColorRGBA32(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha = 255)
        : r(red), g(green), b(blue), a(alpha) {}

    // The record read as one native word (r in the low byte on little-endian machines).
    constexpr uint32_t toWord() const { return std::bit_cast<uint32_t>(*this); }
    // Inverse of toWord on the same machine; on a little-endian one 0x800000FF gives r = 255 and a
    // = 128.
    static constexpr ColorRGBA32 fromWord(uint32_t word) { return std::bit_cast<ColorRGBA32>(word); }

    constexpr bool operator==(const ColorRGBA32& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    constexpr bool operator!=(const ColorRGBA32& o) const { return !(*this == o); }
};

static_assert(sizeof(ColorRGBAf) == 16);
static_assert(sizeof(ColorRGBA32) == 4);
// std::bit_cast in toWord and fromWord needs a trivially copyable type as well as equal sizes.
static_assert(std::is_trivially_copyable_v<ColorRGBAf> && std::is_trivially_copyable_v<ColorRGBA32>);

constexpr ColorRGBAf operator*(float s, const ColorRGBAf& c) { return c * s; }
constexpr ColorRGBAf lerp(const ColorRGBAf& a, const ColorRGBAf& b, float t) {
    return {lerp(a.r, b.r, t), lerp(a.g, b.g, t), lerp(a.b, b.b, t), lerp(a.a, b.a, t)};
}

// Each channel clamped to 0..1 and rounded to the nearest byte.
constexpr ColorRGBA32 toColorRGBA32(const ColorRGBAf& c) {
    // The clamp keeps the biased value at or below 255.5, so the cast fits a byte: 0.5 gives 128.0
    // and 128, 1.0 gives 255.
    return {static_cast<uint8_t>(clamp01(c.r) * 255.0f + 0.5f), static_cast<uint8_t>(clamp01(c.g) * 255.0f + 0.5f),
            static_cast<uint8_t>(clamp01(c.b) * 255.0f + 0.5f), static_cast<uint8_t>(clamp01(c.a) * 255.0f + 0.5f)};
}
constexpr ColorRGBAf toColorRGBAf(const ColorRGBA32& c) {
    return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
}

}  // namespace engine
