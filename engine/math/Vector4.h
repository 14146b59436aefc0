/*
 * Holds the four-float vector type and its arithmetic, and converts to and from Vector3 by adding
 * or dropping w. All four components are treated alike by the operators, dot and magnitude, so w
 * counts towards lengths and products. The assertions after the type fix its size and layout at
 * compile time.
 */
#pragma once
// Four-float value type. Plain record {x, y, z, w}; 4-byte aligned like the
// other records, so it can sit anywhere in a stored layout.

#include <cmath>
#include <type_traits>

#include "math/Vector3.h"

namespace engine {

struct Vector4 {
    float x, y, z, w;

    constexpr Vector4() : x(0.0f), y(0.0f), z(0.0f), w(0.0f) {}
    constexpr Vector4(float xValue, float yValue, float zValue, float wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}
    // Takes x, y and z from v and appends w, so a Vector3 widens without naming its components.
    constexpr Vector4(const Vector3& v, float wValue) : x(v.x), y(v.y), z(v.z), w(wValue) {}

    // Drops w without dividing by it: (2, 4, 6, 2) gives (2, 4, 6).
    constexpr Vector3 xyz() const { return {x, y, z}; }

    // Indices 0 to 3 give x, y, z and w in declaration order; the index is not checked.
    float& operator[](int index) { return (&x)[index]; }
    const float& operator[](int index) const { return (&x)[index]; }

    constexpr Vector4 operator+(const Vector4& o) const { return {x + o.x, y + o.y, z + o.z, w + o.w}; }
    constexpr Vector4 operator-(const Vector4& o) const { return {x - o.x, y - o.y, z - o.z, w - o.w}; }
    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    constexpr Vector4 operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr Vector4 operator/(float s) const { return {x / s, y / s, z / s, w / s}; }
    Vector4& operator+=(const Vector4& o) { x += o.x; y += o.y; z += o.z; w += o.w; return *this; }
    Vector4& operator-=(const Vector4& o) { x -= o.x; y -= o.y; z -= o.z; w -= o.w; return *this; }
    Vector4& operator*=(float s) { x *= s; y *= s; z *= s; w *= s; return *this; }
    constexpr bool operator==(const Vector4& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    constexpr bool operator!=(const Vector4& o) const { return !(*this == o); }
};

// Four 4-byte floats without padding; an added member would break this.
static_assert(sizeof(Vector4) == 16);
static_assert(std::is_trivially_copyable_v<Vector4> && std::is_standard_layout_v<Vector4>);

constexpr Vector4 operator*(float s, const Vector4& v) { return v * s; }
constexpr float dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
inline float magnitude(const Vector4& v) { return std::sqrt(dot(v, v)); }
// Blends w like the other components and does not clamp t.
constexpr Vector4 lerp(const Vector4& a, const Vector4& b, float t) { return a + (b - a) * t; }

}  // namespace engine
