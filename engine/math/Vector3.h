/*
 * Holds the three-float vector type with its arithmetic, products, component-wise helpers and
 * length functions. The length functions share the static magnitude, and the normalising helpers
 * divide by its result. Operators work on plain values and keep no state, so results depend only
 * on the arguments. The assertions after the type hold it to twelve tightly packed bytes.
 */
#pragma once
// Three-float value type. Plain record {x, y, z}: arrays of Vector3 hold three
// floats per element with nothing between them, so vertex streams can be
// viewed as Vector3 arrays.

#include <cmath>
#include <type_traits>

#include "math/MathUtils.h"

namespace engine {

struct Vector3 {
    float x, y, z;

    constexpr Vector3() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Vector3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    static constexpr Vector3 zero() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 one() { return {1.0f, 1.0f, 1.0f}; }

    // Indices 0, 1 and 2 give x, y and z by stepping from the first member; the index is not
    // checked.
    float& operator[](int index) { return (&x)[index]; }
    const float& operator[](int index) const { return (&x)[index]; }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
    Vector3& operator+=(const Vector3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vector3& operator-=(const Vector3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vector3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vector3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
    // Exact comparison; approximatelyEqual is the one with a tolerance.
    constexpr bool operator==(const Vector3& o) const { return x == o.x && y == o.y && z == o.z; }
    constexpr bool operator!=(const Vector3& o) const { return !(*this == o); }

    // sqrt(x² + y² + z²).
    static float magnitude(const Vector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
    float magnitude() const { return magnitude(*this); }
};

static_assert(sizeof(Vector3) == 12);
static_assert(std::is_trivially_copyable_v<Vector3> && std::is_standard_layout_v<Vector3>);

constexpr Vector3 operator*(float s, const Vector3& v) { return v * s; }
constexpr float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Perpendicular to both inputs, with length |a||b|sin of the angle between them, so parallel
// inputs give zero. Swapping a and b flips the sign: (1, 0, 0) × (0, 1, 0) is (0, 0, 1).
constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Avoids the square root; compare it with a squared bound. (3, 4, 0) gives 25, not 5.
constexpr float sqrMagnitude(const Vector3& v) { return dot(v, v); }
inline float magnitude(const Vector3& v) { return Vector3::magnitude(v); }
// Component-wise product.
constexpr Vector3 scale(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
// t is not clamped, so values outside 0 to 1 extrapolate along the line.
constexpr Vector3 lerp(const Vector3& a, const Vector3& b, float t) { return a + (b - a) * t; }
// fmin returns the other operand when one is a NaN, so a NaN component in one input does not
// spread to the result. maxComponents behaves the same way.
inline Vector3 minComponents(const Vector3& a, const Vector3& b) {
    return {std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z)};
}
inline Vector3 maxComponents(const Vector3& a, const Vector3& b) {
    return {std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z)};
}
inline Vector3 absComponents(const Vector3& v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}; }

// v / |v|; the caller guarantees a non-zero vector.
inline Vector3 normalize(const Vector3& v) { return v / Vector3::magnitude(v); }
// v / |v|, or the fallback when |v| is below kNormalizeEpsilon.
inline Vector3 normalizeSafe(const Vector3& v, const Vector3& fallback = Vector3::zero()) {
    float length = Vector3::magnitude(v);
    // The comparison is strict, so a length of exactly kNormalizeEpsilon still divides. The
    // fallback is returned as given, without being normalised.
    return length < kNormalizeEpsilon ? fallback : v / length;
}

// Tests each axis on its own, with the bound included. With tolerance 0.1, a difference of (0.09,
// 0.09, 0.09) passes although its length is about 0.156.
inline bool approximatelyEqual(const Vector3& a, const Vector3& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance;
}

}  // namespace engine
