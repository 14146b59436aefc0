/*
 * Checks quaternion maths against results that can be worked out by hand: axis turns, half turns
 * and blends between known angles. Quaternions are mostly built from an axis and an angle, passed
 * through the function under test, then compared by the rotation they stand for, because q and -q
 * turn vectors alike. Output parameters are often preloaded with odd values such as 9 or {1, 2, 3,
 * 4}, so an element that is left unwritten, or wrongly overwritten, shows up. Random inputs come
 * from a generator local to the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CoreMathTestHelpers.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"

namespace engine {
namespace {

using test::MathRandom;
using test::matricesNear;
using test::sameRotation;
using test::vectorsNear;

TEST(QuaternionProduct, HamiltonConventionAppliesRightFactorFirst) {
    Quaternion aboutX = axisAngleToQuaternion({1, 0, 0}, kHalfPi);
    Quaternion aboutZ = axisAngleToQuaternion({0, 0, 1}, kHalfPi);
    // x first: y -> z; then z: z stays z.
    EXPECT_TRUE(vectorsNear(rotateVector(aboutZ * aboutX, {0, 1, 0}), {0, 0, 1}, 1e-6f));
    // z first: y -> -x; then x: -x stays -x.
    EXPECT_TRUE(vectorsNear(rotateVector(aboutX * aboutZ, {0, 1, 0}), {-1, 0, 0}, 1e-6f));
    // Components are stored x, y, z, w, so these are the three imaginary units with w = 0.
    // Swapping the factors flips the sign of the product, which pins the multiplication order
    // without any rounding.
    Quaternion i{1, 0, 0, 0}, j{0, 1, 0, 0}, k{0, 0, 1, 0};
    EXPECT_EQ(i * j, k);
    EXPECT_EQ(j * i, -k);
}

TEST(QuaternionToMatrix, QuarterTurnAboutZ) {
    Quaternion q = axisAngleToQuaternion({0, 0, 1}, kHalfPi);
    Matrix3x3 m;
    quaternionToMatrix3x3(q, m);
    // Three consecutive entries form one column, the image of one axis: x goes to (0, 1, 0) and y
    // to (-1, 0, 0). Read as rows, the same numbers would be the opposite turn.
    Matrix3x3 expected = {{0, 1, 0, -1, 0, 0, 0, 0, 1}};
    EXPECT_TRUE(matricesNear(m, expected, 1e-6f));
    Matrix4x4 wide;
    // The 9s prove that the conversion itself writes the translation, the bottom row and the
    // corner.
    for (float& e : wide.m) e = 9;
    quaternionToMatrix4x4(q, wide);
    EXPECT_EQ(wide.m[12], 0.0f);
    EXPECT_EQ(wide.m[3], 0.0f);
    EXPECT_EQ(wide.m[15], 1.0f);
    EXPECT_NEAR(wide.m[4], -1.0f, 1e-6f);
}

// The 4x4 conversion is the element-by-element rotation formula, bit for bit,
// for unit rotations and for the odd values a caller may pass unnormalised.
TEST(QuaternionToMatrix, FourByFourMatchesTheElementFormulaBitForBit) {
    MathRandom random(5);
    // Besides unit rotations the list holds negative zeros, products that underflow (1e-30 squared
    // is 0 in float) and components near 1e18, whose squares near 1e37 still fit in a float.
    std::vector<Quaternion> inputs = {{0, 0, 0, 1},      {-0.0f, 0, -0.0f, -1}, {1, 0, 0, 0},      {0.5f, -0.5f, 0.5f, -0.5f},
                                      {3, -7, 11, 0.25f}, {1e-30f, -1e-30f, 2e-38f, 1}, {1e18f, 2e18f, -3e18f, 4e18f}};
    for (int i = 0; i < 200; ++i) inputs.push_back(random.rotation());
    for (const Quaternion& q : inputs) {
        Matrix4x4 expected;
        for (float& e : expected.m) e = 0.0f;
        // Fills just the rotation part here; the zeros and the 1 in the corner are set around it
        // by hand. The matrix under test starts at 9 instead, so it must write all sixteen
        // elements.
        writeQuaternionRotation<4>(q, expected.m);
        expected.m[15] = 1.0f;
        Matrix4x4 m;
        for (float& e : m.m) e = 9.0f;
        quaternionToMatrix4x4(q, m);
        // memcmp tells -0 from +0, which a float comparison would not.
        EXPECT_EQ(std::memcmp(m.m, expected.m, sizeof(m.m)), 0) << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w;
    }
}

// A half turn has w = 0 and a trace of 1 + 2cos(pi) = -1, so w cannot serve as the divisor and the
// largest diagonal element picks the component to start from. For the axis (0.6, 0.8, 0) the
// diagonal is -0.28, 0.28, -1, so y leads.
TEST(MatrixToQuaternion, HalfTurnsTakeTheLargestDiagonalBranch) {
    struct Case {
        Vector3 axis;
        Quaternion expected;
    };
    for (const Case& c : {Case{{1, 0, 0}, {1, 0, 0, 0}}, Case{{0, 1, 0}, {0, 1, 0, 0}}, Case{{0, 0, 1}, {0, 0, 1, 0}},
                          Case{{0.6f, 0.8f, 0}, {0.6f, 0.8f, 0, 0}}}) {
        Matrix3x3 m;
        m.setAxisAngle(c.axis, kPi);
        Quaternion q;
        matrix3x3ToQuaternion(m, q);
        EXPECT_TRUE(sameRotation(q, c.expected, 1e-4f));
        EXPECT_NEAR(magnitude(q), 1.0f, 1e-6f);
    }
}

TEST(MatrixToQuaternion, RoundTripsRandomRotationsAndNormalisesScaledInput) {
    MathRandom random;
    for (int trial = 0; trial < 200; ++trial) {
        Quaternion q = random.rotation();
        Matrix3x3 m;
        quaternionToMatrix3x3(q, m);
        Quaternion back;
        matrix3x3ToQuaternion(m, back);
        EXPECT_TRUE(sameRotation(back, q, 1e-5f)) << "trial " << trial;

        Matrix4x4 wide;
        // The translation must have no influence on the extracted rotation.
        wide.setTR({1, 2, 3}, q);
        matrix4x4ToQuaternion(wide, back);
        EXPECT_TRUE(sameRotation(back, q, 1e-5f));
    }
    // A matrix that is not a pure rotation still gives a unit quaternion, on both branches.
    for (float angle : {0.5f, 3.0f}) {
        Matrix3x3 scaled;
        scaled.setAxisAngle({0, 1, 0}, angle).scaleColumns({3, 3, 3});
        Quaternion q;
        matrix3x3ToQuaternion(scaled, q);
        EXPECT_NEAR(magnitude(q), 1.0f, 1e-6f);
    }
}

// The dot product of unit quaternions is the cosine of half the angle: for 0.2 and 1.0 it is
// cos(0.4), about 0.921. Negating b only flips its sign, so the absolute value gives 0.8 both
// times.
TEST(QuaternionAngle, AngleBetweenIgnoresSignAndClamps) {
    Quaternion a = axisAngleToQuaternion({0, 1, 0}, 0.2f);
    Quaternion b = axisAngleToQuaternion({0, 1, 0}, 1.0f);
    EXPECT_NEAR(Quaternion::angleBetween(a, b), 0.8f, 1e-5f);
    EXPECT_NEAR(Quaternion::angleBetween(a, -b), 0.8f, 1e-5f);
    // Slightly over-long input must not give NaN.
    Quaternion longer = a * 1.0001f;
    // The dot product here is about 1.0002, outside the domain of acos. Clamped to 1 it gives an
    // angle of exactly 0.
    EXPECT_EQ(Quaternion::angleBetween(longer, longer), 0.0f);
}

TEST(Slerp, EndpointsHalfwayAndSignCorrection) {
    Quaternion a = axisAngleToQuaternion({0, 0, 1}, 0.0f);
    Quaternion b = axisAngleToQuaternion({0, 0, 1}, 2.0f);
    Quaternion out;
    slerp(a, b, 0.0f, out);
    EXPECT_TRUE(sameRotation(out, a, 1e-6f));
    slerp(a, b, 1.0f, out);
    EXPECT_TRUE(sameRotation(out, b, 1e-6f));
    slerp(a, b, 0.25f, out);
    EXPECT_TRUE(sameRotation(out, axisAngleToQuaternion({0, 0, 1}, 0.5f), 1e-6f));

    // b and -b are the same rotation: the blend takes the short way.
    slerp(a, -b, 0.5f, out);
    // Halfway along the short arc from 0 to 2 lies angle 1. Without the sign correction the blend
    // would go the other way round and end near -2.14.
    EXPECT_TRUE(sameRotation(out, axisAngleToQuaternion({0, 0, 1}, 1.0f), 1e-6f));

    MathRandom random;
    Quaternion q = random.rotation();
    // Opposite signs with equal weights would cancel to a zero quaternion. Flipping the second
    // input makes both equal, and the result keeps the sign of the first.
    slerp(q, -q, 0.5f, out);
    EXPECT_TRUE(approximatelyEqual(out, q, 1e-6f));
}

// The half angles differ by 0.0005, so the sine that a spherical blend divides by is close to
// zero, and for two identical inputs it is zero. The result must still have unit length and lie at
// the middle angle.
TEST(Slerp, NearlyEqualInputsUseNormalisedBlend) {
    Quaternion a = axisAngleToQuaternion({1, 0, 0}, 0.001f);
    Quaternion b = axisAngleToQuaternion({1, 0, 0}, 0.002f);
    Quaternion out;
    slerp(a, b, 0.5f, out);
    EXPECT_NEAR(magnitude(out), 1.0f, 1e-6f);
    EXPECT_TRUE(sameRotation(out, axisAngleToQuaternion({1, 0, 0}, 0.0015f), 1e-6f));
    slerp(a, a, 0.3f, out);
    EXPECT_TRUE(approximatelyEqual(out, a, 1e-6f));
}

TEST(LookRotationQuaternion, IdentityAndFailureLeavesOutUntouched) {
    Quaternion out{9, 9, 9, 9};
    EXPECT_TRUE(lookRotationQuaternion({0, 0, 1}, {0, 1, 0}, out));
    EXPECT_TRUE(sameRotation(out, Quaternion::identity(), 1e-6f));
    out = Quaternion{9, 9, 9, 9};
    // Forward parallel to up leaves the sideways axis undefined, and a zero forward has no
    // direction. Both return false and must keep the 9s, so a caller can hold on to its previous
    // rotation.
    EXPECT_FALSE(lookRotationQuaternion({0, 1, 0}, {0, 1, 0}, out));
    EXPECT_EQ(out, (Quaternion{9, 9, 9, 9}));
    EXPECT_FALSE(lookRotationQuaternion({0, 0, 0}, {0, 1, 0}, out));
    EXPECT_EQ(out, (Quaternion{9, 9, 9, 9}));

    // Forward need not have unit length. ASSERT stops the test on failure, since out would still
    // hold the 9s and the next check would mean nothing.
    ASSERT_TRUE(lookRotationQuaternion({1, 0, 1}, {0, 1, 0}, out));
    EXPECT_TRUE(vectorsNear(rotateVector(out, {0, 0, 1}), normalize(Vector3{1, 0, 1}), 1e-6f));
}

TEST(FromToRotationQuaternion, NormalisesInputAndRefusesZeroVectors) {
    Quaternion out;
    fromToRotationQuaternion({0, 0, 5}, {3, 0, 0}, out);
    EXPECT_TRUE(vectorsNear(rotateVector(out, {0, 0, 1}), {1, 0, 0}, 1e-6f));
    out = Quaternion{1, 2, 3, 4};
    fromToRotationQuaternion({0, 0, 0}, {1, 0, 0}, out);
    // Unlike lookRotationQuaternion, this function reports nothing and overwrites out with
    // identity when a direction is unusable. A length of 1e-7 already counts as zero.
    EXPECT_EQ(out, Quaternion::identity());
    out = Quaternion{1, 2, 3, 4};
    fromToRotationQuaternion({1, 0, 0}, {0, 1e-7f, 0}, out);
    EXPECT_EQ(out, Quaternion::identity());

    // Non-finite input has no usable direction either.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // NaN makes every ordering comparison false, so a test for a too small length alone would let
    // it through, and an infinite length turns the division into NaN. Both are tried as source and
    // as target.
    for (const Vector3& bad : {Vector3{nan, 0, 0}, Vector3{0, inf, 0}}) {
        out = Quaternion{1, 2, 3, 4};
        fromToRotationQuaternion(bad, {1, 0, 0}, out);
        EXPECT_EQ(out, Quaternion::identity());
        out = Quaternion{1, 2, 3, 4};
        fromToRotationQuaternion({1, 0, 0}, bad, out);
        EXPECT_EQ(out, Quaternion::identity());
    }

    // Opposite vectors have a zero cross product, so any perpendicular axis is a valid answer.
    // Only the image of the vector is checked, not the axis. The output comes first in this
    // function's parameter list.
    fromToRotationQuaternionUnit(out, {0, 1, 0}, {0, -1, 0});
    EXPECT_TRUE(vectorsNear(rotateVector(out, {0, 1, 0}), {0, -1, 0}, 1e-5f));
}

}  // namespace
}  // namespace engine
