/*
 * Checks the vector helpers with small cases whose results can be worked out by hand, and with
 * random vectors where only a property such as unit length or a right angle is known. Much of the
 * attention goes to inputs without a direction: zero, parallel and opposite vectors, for which the
 * helpers have a fixed fallback instead of NaN. Results are mostly returned through output
 * parameters, and the expected values record which fallback applies.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CoreMathTestHelpers.h"
#include "math/MathUtils.h"
#include "math/Vector2.h"
#include "math/Vector4.h"
#include "math/VectorHelpers.h"

namespace engine {
namespace {

using test::MathRandom;
using test::vectorsNear;

TEST(VectorBasics, RightHandedCrossAndLayout) {
    EXPECT_EQ(cross({1, 0, 0}, {0, 1, 0}), (Vector3{0, 0, 1}));
    EXPECT_EQ(cross({0, 1, 0}, {0, 0, 1}), (Vector3{1, 0, 0}));
    EXPECT_FLOAT_EQ(Vector3::magnitude({3, 4, 12}), 13.0f);
    Vector3 packed[2] = {{1, 2, 3}, {4, 5, 6}};
    // Element 3 is the x of the second vector, so three floats follow each other without padding
    // and an array can be read as plain floats.
    EXPECT_EQ(reinterpret_cast<const float*>(packed)[3], 4.0f);
    EXPECT_EQ(normalizeSafe({0, 0, 0}, {0, 1, 0}), (Vector3{0, 1, 0}));
    // Comparisons with NaN are false, so the order of the tests inside clamp decides the result;
    // here it must be the lower bound, not NaN.
    EXPECT_EQ(clamp(NAN, 0.0f, 1.0f), 0.0f);
}

TEST(VectorBasics, Vector2Constants) {
    static_assert(Vector2::one() == Vector2(1, 1) && Vector2::zero() == Vector2(0, 0));
    EXPECT_EQ(scale(Vector2(3, -4), Vector2::one()), Vector2(3, -4));
    EXPECT_EQ(Vector2(3, -4) + Vector2::zero(), Vector2(3, -4));
}

TEST(ScalarHelpers, ScaledArcSineClampsAndAtan2) {
    // The first argument scales the arc sine of the second, which is limited to -1..1: 2 * asin(1)
    // = pi, and -1 * asin(-1) = pi / 2.
    EXPECT_FLOAT_EQ(scaledArcSine(2.0f, 1.5f), kPi);
    EXPECT_FLOAT_EQ(scaledArcSine(-1.0f, -3.0f), kHalfPi);
    EXPECT_FLOAT_EQ(scaledArcSine(1.0f, 0.5f), std::asin(0.5f));
    EXPECT_FLOAT_EQ(atan2Float(1.0f, -1.0f), 3.0f * kPi / 4.0f);
}

TEST(AnyPerpendicular, UnitAndPerpendicularOnBothBranches) {
    MathRandom random;
    for (int trial = 0; trial < 100; ++trial) {
        // The first two trials force the z and x axes, which random vectors would hardly ever hit.
        // No single formula serves both: (-y, x, 0), for instance, is zero for the z axis.
        Vector3 v = trial == 0 ? Vector3{0, 0, 1} : (trial == 1 ? Vector3{1, 0, 0} : random.unitVector());
        Vector3 p;
        anyPerpendicular(v, p);
        EXPECT_NEAR(Vector3::magnitude(p), 1.0f, 1e-5f);
        EXPECT_NEAR(dot(p, v), 0.0f, 1e-5f);
    }
    Vector3 p;
    EXPECT_TRUE(vectorsNear(anyPerpendicular({0, 0, 1}, p), {0, -1, 0}, 0));
    EXPECT_TRUE(vectorsNear(anyPerpendicular({1, 0, 0}, p), {0, 1, 0}, 0));
}

TEST(NormalizeByLargestComponent, Table) {
    struct Case {
        Vector3 in;
        // largest is the greatest absolute component and ratio is largest divided by the length,
        // so the length can be recovered: 4 / 0.8 = 5 for (3, 4, 0). A vector too small to
        // normalise gives ratio 0, largest 1 and the y axis.
        float ratio, largest;
        Vector3 unit;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0, 1, {0, 1, 0}},
        {{1e-6f, -1e-6f, 0}, 0, 1, {0, 1, 0}},  // every component below the threshold
        {{3, 4, 0}, 0.8f, 4, {0.6f, 0.8f, 0}},
        {{0, 0, -2}, 1, 2, {0, 0, -1}},
        {{-2, 2, 0}, std::sqrt(0.5f), 2, {-std::sqrt(0.5f), std::sqrt(0.5f), 0}},  // tie x/y: x stays
        {{2, 0, 2}, std::sqrt(0.5f), 2, {std::sqrt(0.5f), 0, std::sqrt(0.5f)}},    // tie with z: x stays
        {{1e30f, 1e30f, 0}, std::sqrt(0.5f), 1e30f, {std::sqrt(0.5f), std::sqrt(0.5f), 0}},  // no overflow
    };
    for (const Case& c : cases) {
        float ratio = -1, largest = -1;
        Vector3 unit;
        normalizeByLargestComponent(c.in, ratio, largest, unit);
        EXPECT_NEAR(ratio, c.ratio, 1e-6f) << c.in.x << " " << c.in.y << " " << c.in.z;
        EXPECT_FLOAT_EQ(largest, c.largest);
        EXPECT_TRUE(vectorsNear(unit, c.unit, 1e-6f));
    }
}

TEST(NormalizeWithInverseLength, InverseLengthAndZeroVector) {
    Vector3 unit;
    float inverseLength = -1;
    normalizeWithInverseLength({0, 0, 0}, unit, inverseLength);
    EXPECT_EQ(unit, (Vector3{0, 1, 0}));
    // An inverse length of 0 instead of infinity marks the zero vector, since the returned unit
    // vector is an ordinary y axis.
    EXPECT_EQ(inverseLength, 0.0f);
    normalizeWithInverseLength({0, -3, 4}, unit, inverseLength);
    EXPECT_FLOAT_EQ(inverseLength, 0.2f);
    EXPECT_TRUE(vectorsNear(unit, {0, -0.6f, 0.8f}, 1e-6f));
}

TEST(Orthonormalize, PairAndTripleIncludingCollapsedInputs) {
    MathRandom random;
    for (int trial = 0; trial < 50; ++trial) {
        Vector3 a = random.vector(), b = random.vector(), c = random.vector();
        orthonormalizeTriple(a, b, c);
        EXPECT_NEAR(Vector3::magnitude(a), 1.0f, 1e-5f);
        EXPECT_NEAR(Vector3::magnitude(b), 1.0f, 1e-5f);
        // The third vector has two projections removed from it, so it gathers more rounding error
        // and gets a wider tolerance.
        EXPECT_NEAR(Vector3::magnitude(c), 1.0f, 1e-4f);
        EXPECT_NEAR(dot(a, b), 0.0f, 1e-5f);
        EXPECT_NEAR(dot(a, c), 0.0f, 1e-4f);
        EXPECT_NEAR(dot(b, c), 0.0f, 1e-4f);
    }
    Vector3 a{0, 0, 0}, b{2, 0, 0};
    orthonormalizePair(a, b);  // zero a becomes x, parallel b becomes a perpendicular
    EXPECT_EQ(a, (Vector3{1, 0, 0}));
    EXPECT_TRUE(vectorsNear(b, {0, 1, 0}, 1e-6f));

    Vector3 x{3, 0, 0}, y{1, 5, 0}, z{2, 2, 0};  // z lies in the x-y plane
    // y loses its x part and becomes (0, 5, 0) before scaling. Nothing remains of z once both
    // parts are removed, so it is replaced by a vector perpendicular to the other two. The
    // returned reference is the second argument, not the first.
    Vector3& returned = orthonormalizeTriple(x, y, z);
    EXPECT_EQ(&returned, &y);
    EXPECT_TRUE(vectorsNear(y, {0, 1, 0}, 1e-6f));
    EXPECT_TRUE(vectorsNear(z, {0, 0, 1}, 1e-6f));
}

TEST(StepTowards, Table) {
    struct Case {
        Vector3 current, target;
        float maxDistance;
        Vector3 expected;
    };
    // A step covers maxDistance / distance of the way: 2.5 / 5 is half of (0, 3, 4). Equal points
    // have distance 0 and must not lead to a division by it.
    const Case cases[] = {
        {{0, 0, 0}, {10, 0, 0}, 3, {3, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, 3, {1, 0, 0}},  // within reach: lands exactly
        {{1, 1, 1}, {1, 1, 1}, 0, {1, 1, 1}},
        {{0, 0, 0}, {0, 3, 4}, 2.5f, {0, 1.5f, 2}},
    };
    for (const Case& c : cases) {
        Vector3 out;
        stepTowards(out, c.current, c.target, c.maxDistance);
        EXPECT_TRUE(vectorsNear(out, c.expected, 1e-6f));
    }
}

TEST(TurnTowards, BoundsAngleAndLength) {
    Vector3 out;
    // Angle and length are limited separately: the turn stops at 0.5 of the quarter circle, and
    // the length moves from 2 towards 5 by at most 1, giving 3.
    turnTowards(out, {2, 0, 0}, {0, 5, 0}, 0.5f, 1.0f);
    EXPECT_NEAR(Vector3::magnitude(out), 3.0f, 1e-5f);
    EXPECT_NEAR(std::atan2(out.y, out.x), 0.5f, 1e-5f);

    turnTowards(out, {2, 0, 0}, {0, 1, 0}, 10.0f, 10.0f);  // reaches the target
    EXPECT_TRUE(vectorsNear(out, {0, 1, 0}, 1e-5f));

    turnTowards(out, {1, 0, 0}, {-1, 0, 0}, 0.25f, 0.0f);  // opposite: turns about a perpendicular
    EXPECT_NEAR(Vector3::magnitude(out), 1.0f, 1e-5f);
    // acos(out.x) measures the angle from the start without depending on which perpendicular axis
    // was chosen.
    EXPECT_NEAR(std::acos(out.x), 0.25f, 1e-5f);

    turnTowards(out, {0, 0, 0}, {0, 0, 4}, 1.0f, 1.5f);  // zero current: a plain step
    EXPECT_TRUE(vectorsNear(out, {0, 0, 1.5f}, 1e-6f));
}

TEST(SlerpVector, BlendsDirectionAndLength) {
    Vector3 out;
    // Direction and length are blended separately: 45 degrees and (1 + 3) / 2 = 2. A straight
    // blend would give (0.5, 1.5, 0), whose length is only about 1.58.
    slerpVector(out, {1, 0, 0}, {0, 3, 0}, 0.5f);
    EXPECT_NEAR(Vector3::magnitude(out), 2.0f, 1e-5f);
    EXPECT_NEAR(std::atan2(out.y, out.x), kPi / 4, 1e-5f);
    slerpVector(out, {1, 0, 0}, {0, 3, 0}, 1.0f);
    EXPECT_TRUE(vectorsNear(out, {0, 3, 0}, 1e-5f));
    slerpVector(out, {0, 0, 2}, {0, 0, -2}, 0.5f);  // opposite: a quarter turn about a perpendicular
    EXPECT_NEAR(Vector3::magnitude(out), 2.0f, 1e-5f);
    EXPECT_NEAR(out.z, 0.0f, 1e-5f);
    slerpVector(out, {0, 0, 0}, {4, 0, 0}, 0.25f);  // zero input: linear
    EXPECT_TRUE(vectorsNear(out, {1, 0, 0}, 0));
}

}  // namespace
}  // namespace engine
