/*
 * Holds the two-float vector type and its arithmetic. Binary operators and the free functions
 * return new values, while the compound assignments change the vector in place and return it. The
 * functions keep no state, and the assertions after the type pin its memory layout at compile
 * time.
 */
#pragma once
// Two-float value type. Plain record: {x, y}, nothing else.

#include <cmath>
#include <type_traits>

namespace engine {

struct Vector2 {
    float x, y;

    constexpr Vector2() : x(0.0f), y(0.0f) {}
    constexpr Vector2(float xValue, float yValue) : x(xValue), y(yValue) {}

    // The scale and offset of a binding that covers the whole texture.
    static constexpr Vector2 one() { return {1.0f, 1.0f}; }
    static constexpr Vector2 zero() { return {0.0f, 0.0f}; }

    // Index 0 gives x and 1 gives y by stepping from the first member; the index is not checked,
    // so the caller keeps it in that range.
    float& operator[](int index) { return (&x)[index]; }
    const float& operator[](int index) const { return (&x)[index]; }

    constexpr Vector2 operator+(const Vector2& o) const { return {x + o.x, y + o.y}; }
    constexpr Vector2 operator-(const Vector2& o) const { return {x - o.x, y - o.y}; }
    constexpr Vector2 operator-() const { return {-x, -y}; }
    constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
    Vector2& operator+=(const Vector2& o) { x += o.x; y += o.y; return *this; }
    Vector2& operator-=(const Vector2& o) { x -= o.x; y -= o.y; return *this; }
    Vector2& operator*=(float s) { x *= s; y *= s; return *this; }
    Vector2& operator/=(float s) { x /= s; y /= s; return *this; }
    // Exact comparison without tolerance: 0.0 equals -0.0, and a vector holding a NaN is unequal
    // even to itself.
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }
};

static_assert(sizeof(Vector2) == 8);
static_assert(std::is_trivially_copyable_v<Vector2> && std::is_standard_layout_v<Vector2>);

constexpr Vector2 operator*(float s, const Vector2& v) { return v * s; }
constexpr float dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
constexpr float sqrMagnitude(const Vector2& v) { return dot(v, v); }
inline float magnitude(const Vector2& v) { return std::sqrt(dot(v, v)); }
constexpr Vector2 scale(const Vector2& a, const Vector2& b) { return {a.x * b.x, a.y * b.y}; }
// t is not clamped: from (0, 0) to (10, 4), t = 0.25 gives (2.5, 1) and t = 1.5 overshoots to (15,
// 6).
constexpr Vector2 lerp(const Vector2& a, const Vector2& b, float t) { return a + (b - a) * t; }

}  // namespace engine
