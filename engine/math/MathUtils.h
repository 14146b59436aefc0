#pragma once
// Constants, tolerances and small scalar helpers shared by the math library.
// Everything here is pure computation: callable from any thread, no allocation,
// no locks, no reports.

#include <cmath>
#include <cstdint>

namespace engine {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;
constexpr float kDegreesToRadians = kPi / 180.0f;
constexpr float kRadiansToDegrees = 180.0f / kPi;

// Tolerances, each used by its role so that every function with the same role
// agrees on where "degenerate" begins.

// A vector shorter than this cannot be normalised (look rotations, from-to rotations, bounds).
constexpr float kNormalizeEpsilon = 1e-5f;
// General small tolerance on squared quantities.
constexpr float kSquaredTolerance = 1e-6f;
// A vector shorter than this is treated as zero by the vector helpers.
constexpr float kVectorEpsilon = 1e-5f;
// Dot products of unit vectors beyond which from-to rotations treat the
// directions as the same or as opposite.
constexpr float kSameDirectionDot = 0.999999f;
constexpr float kOppositeDirectionDot = -0.999999f;
// The same pair for the vector interpolations (turning and spherical blends).
constexpr float kVectorSameDirectionDot = 0.999999f;
constexpr float kVectorOppositeDirectionDot = -0.999999f;
// An affine matrix whose squared 3x3 determinant is below this is singular.
constexpr float kSingularSquaredDeterminant = 1e-20f;
// Quaternion interpolation falls back to a normalised linear blend above this dot product.
constexpr float kSlerpLinearDot = 0.9995f;
// Bound on |z| that picks the construction of a perpendicular vector; 1/sqrt(2)
// keeps the divisor of either construction at least 1/2 for unit input.
constexpr float kPerpendicularAxisBound = 0.70710678f;

// A NaN value gives low, so the result is always inside the range.
constexpr float clamp(float value, float low, float high) {
    return value >= low ? (value <= high ? value : high) : low;
}

constexpr float clamp01(float value) { return clamp(value, 0.0f, 1.0f); }

constexpr float lerp(float a, float b, float t) { return a + (b - a) * t; }

inline bool approximately(float a, float b, float tolerance = 1e-6f) { return std::fabs(a - b) <= tolerance; }

constexpr float degreesToRadians(float degrees) { return degrees * kDegreesToRadians; }
constexpr float radiansToDegrees(float radians) { return radians * kRadiansToDegrees; }

}  // namespace engine

namespace engine {

// The two-argument arc tangent in float.
inline float atan2Float(float y, float x) { return std::atan2(y, x); }

// factor·asin(v) with v clamped to -1..1 first, so slightly out-of-range input stays finite.
inline float scaledArcSine(float factor, float v) { return factor * std::asin(clamp(v, -1.0f, 1.0f)); }

}  // namespace engine
