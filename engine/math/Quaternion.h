#pragma once
// Rotation quaternions: {x, y, z, w}, vector part first, identity (0, 0, 0, 1),
// Hamilton products. Pure computation: any thread, no allocation, no reports;
// degenerate input gives false or the defined output each function states.

#include <cmath>
#include <type_traits>

#include "math/Vector3.h"

namespace engine {

struct Matrix3x3;
struct Matrix4x4;

struct Quaternion {
    float x, y, z, w;

    constexpr Quaternion() : x(0.0f), y(0.0f), z(0.0f), w(1.0f) {}
    constexpr Quaternion(float xValue, float yValue, float zValue, float wValue)
        : x(xValue), y(yValue), z(zValue), w(wValue) {}

    static constexpr Quaternion identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    float& operator[](int index) { return (&x)[index]; }
    const float& operator[](int index) const { return (&x)[index]; }

    // Hamilton product: (a * b) applied to a vector rotates by b first, then a.
    constexpr Quaternion operator*(const Quaternion& b) const {
        return {w * b.x + x * b.w + y * b.z - z * b.y, w * b.y + y * b.w + z * b.x - x * b.z,
                w * b.z + z * b.w + x * b.y - y * b.x, w * b.w - x * b.x - y * b.y - z * b.z};
    }
    constexpr Quaternion operator+(const Quaternion& b) const { return {x + b.x, y + b.y, z + b.z, w + b.w}; }
    constexpr Quaternion operator-(const Quaternion& b) const { return {x - b.x, y - b.y, z - b.z, w - b.w}; }
    constexpr Quaternion operator-() const { return {-x, -y, -z, -w}; }
    constexpr Quaternion operator*(float s) const { return {x * s, y * s, z * s, w * s}; }
    constexpr bool operator==(const Quaternion& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
    constexpr bool operator!=(const Quaternion& b) const { return !(*this == b); }

    // Radians between two rotations: 2·acos(min(|a·b|, 1)).
    static float angleBetween(const Quaternion& a, const Quaternion& b);
};

static_assert(sizeof(Quaternion) == 16);
static_assert(std::is_trivially_copyable_v<Quaternion> && std::is_standard_layout_v<Quaternion>);

constexpr float dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
constexpr Quaternion conjugate(const Quaternion& q) { return {-q.x, -q.y, -q.z, q.w}; }
inline float magnitude(const Quaternion& q) { return std::sqrt(dot(q, q)); }
// q / |q|; the zero quaternion gives the identity.
inline Quaternion normalize(const Quaternion& q) {
    float length = magnitude(q);
    return length > 0.0f ? q * (1.0f / length) : Quaternion::identity();
}
// Rotates v by the unit quaternion q (q·v·q*).
constexpr Vector3 rotateVector(const Quaternion& q, const Vector3& v) {
    Vector3 u{q.x, q.y, q.z};
    Vector3 t = cross(u, v) * 2.0f;
    return v + t * q.w + cross(u, t);
}
// Quaternion of a rotation by angle radians about a unit axis.
inline Quaternion axisAngleToQuaternion(const Vector3& axis, float angle) {
    float s = std::sin(angle * 0.5f);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f)};
}
inline bool approximatelyEqual(const Quaternion& a, const Quaternion& b, float tolerance) {
    return std::fabs(a.x - b.x) <= tolerance && std::fabs(a.y - b.y) <= tolerance && std::fabs(a.z - b.z) <= tolerance &&
           std::fabs(a.w - b.w) <= tolerance;
}

// Conversions. q is taken as unit length; matrix-to-quaternion results are always normalised.
// Rotation part of q written through a column-major accessor with the given
// column step (3 or 4). (quaternionToMatrix4x4 is inline in Matrix4x4.h.)
template <int kColumnStep>
inline void writeQuaternionRotation(const Quaternion& q, float* m) {
    float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    m[0] = 1.0f - (yy + zz);
    m[1] = xy + wz;
    m[2] = xz - wy;
    m[kColumnStep + 0] = xy - wz;
    m[kColumnStep + 1] = 1.0f - (xx + zz);
    m[kColumnStep + 2] = yz + wx;
    m[2 * kColumnStep + 0] = xz + wy;
    m[2 * kColumnStep + 1] = yz - wx;
    m[2 * kColumnStep + 2] = 1.0f - (xx + yy);
}
void quaternionToMatrix3x3(const Quaternion& q, Matrix3x3& out);
void matrix3x3ToQuaternion(const Matrix3x3& m, Quaternion& out);
void matrix4x4ToQuaternion(const Matrix4x4& m, Quaternion& out);

// Shortest-path spherical blend; nearly equal rotations use a normalised linear blend.
void slerp(const Quaternion& a, const Quaternion& b, float t, Quaternion& out);

// Rotation whose z axis is forward and whose y axis leans to up. On failure
// (zero or non-finite forward, up parallel to forward or not finite, or a result
// that is not orthonormal)
// returns false and leaves out untouched.
bool lookRotationQuaternion(const Vector3& forward, const Vector3& up, Quaternion& out);
// Rotation taking from onto to; both are normalised first and a vector shorter
// than kNormalizeEpsilon, or not finite, gives the identity.
void fromToRotationQuaternion(const Vector3& from, const Vector3& to, Quaternion& out);
// As above for vectors the caller has already normalised.
void fromToRotationQuaternionUnit(Quaternion& out, const Vector3& from, const Vector3& to);

}  // namespace engine
