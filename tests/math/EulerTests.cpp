/*
 * Converts Euler angles to quaternions and back for the six rotation orders and checks the results
 * against products of single-axis rotations. kOrderAxes is the shared key: it tells, for an order
 * number, which axis turns first, in the middle and last, and composed builds the reference
 * quaternion from it. Round trips use angles away from gimbal lock, where the triple is unique,
 * and a separate test compares rotations where it is not. The last test ties the default order to
 * the matrix code.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "CoreMathTestHelpers.h"
#include "math/EulerAngles.h"
#include "math/Matrix3x3.h"

namespace engine {
namespace {

using test::MathRandom;
using test::matricesNear;
using test::sameRotation;
using test::vectorsNear;

// Rotation about axis 0, 1 or 2. It relies on a default Vector3 being zero, so that setting one
// component gives a unit axis.
Quaternion axisQuaternion(int axis, float angle) {
    Vector3 v;
    v[axis] = 1.0f;
    return axisAngleToQuaternion(v, angle);
}

// The axes of each order in the sequence they are applied to a vector.
struct OrderAxes {
    int first, middle, last;
};
// The row number is the order number passed to the conversions. Row 4, for example, turns about z
// first, then x, then y.
constexpr OrderAxes kOrderAxes[6] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}, {1, 0, 2}, {2, 0, 1}, {2, 1, 0}};

// In a quaternion product the rightmost factor acts on a vector first, so the first axis stands
// last. Angles are looked up by axis, not by position in the sequence.
Quaternion composed(const Vector3& angles, int order) {
    const OrderAxes& axes = kOrderAxes[order];
    return axisQuaternion(axes.last, angles[axes.last]) * axisQuaternion(axes.middle, angles[axes.middle]) *
           axisQuaternion(axes.first, angles[axes.first]);
}

TEST(EulerToQuaternion, ClosedFormsMatchTheAxisProducts) {
    MathRandom random;
    for (int order = 0; order < 6; ++order) {
        for (int trial = 0; trial < 20; ++trial) {
            Vector3 angles = random.vector(-kPi, kPi);
            Quaternion q;
            eulerToQuaternionForOrder(q, angles, order);
            EXPECT_TRUE(approximatelyEqual(q, composed(angles, order), 1e-6f)) << "order " << order;
        }
    }
}

// For an unknown order both conversions return without writing. The starting values are
// recognizable numbers, so a zeroed or identity result would be noticed.
TEST(EulerToQuaternion, OutOfRangeOrderLeavesOutUnchanged) {
    for (int order : {-1, 6, 100}) {
        Quaternion q{1, 2, 3, 4};
        eulerToQuaternionForOrder(q, {0.1f, 0.2f, 0.3f}, order);
        EXPECT_EQ(q, (Quaternion{1, 2, 3, 4}));
        Vector3 angles{5, 6, 7};
        quaternionToEulerForOrder(angles, Quaternion::identity(), order);
        EXPECT_EQ(angles, (Vector3{5, 6, 7}));
    }
}

TEST(QuaternionToEuler, RoundTripsEveryOrderAwayFromGimbalLock) {
    MathRandom random;
    for (int order = 0; order < 6; ++order) {
        const OrderAxes& axes = kOrderAxes[order];
        for (int trial = 0; trial < 300; ++trial) {
            Vector3 angles;
            // The outer angles stop short of π, where rounding could turn π into −π and fail the
            // comparison although the rotation is the same.
            angles[axes.first] = random.uniform(-3.1f, 3.1f);
            angles[axes.last] = random.uniform(-3.1f, 3.1f);
            // The middle angle has to stay within a quarter turn. Beyond it the same rotation also
            // has a triple with the middle angle inside that range, and the conversion would
            // return that one.
            angles[axes.middle] = random.uniform(-1.52f, 1.52f);  // inside ±87 degrees
            Quaternion q;
            eulerToQuaternionForOrder(q, angles, order);
            Vector3 back;
            quaternionToEulerForOrder(back, q, order);
            EXPECT_TRUE(vectorsNear(back, angles, 2e-3f)) << "order " << order << " trial " << trial;
            // And -q, the same rotation, gives the same angles.
            quaternionToEulerForOrder(back, -q, order);
            EXPECT_TRUE(vectorsNear(back, angles, 2e-3f)) << "order " << order << " negated";
        }
    }
}

TEST(QuaternionToEuler, IdentityGivesZeroForEveryOrder) {
    for (int order = 0; order < 6; ++order) {
        // Starting from ones shows that zeros were really written.
        Vector3 angles{1, 1, 1};
        quaternionToEulerForOrder(angles, Quaternion::identity(), order);
        EXPECT_EQ(angles, Vector3::zero()) << "order " << order;
    }
}

// With the middle angle at a quarter turn, the first and last axes line up and only their combined
// angle is defined. The conversion settles this by setting the first angle to 0 and giving the
// whole turn to the last.
TEST(QuaternionToEuler, GimbalLockPutsTheRotationOnTheLastAxis) {
    for (int order = 0; order < 6; ++order) {
        const OrderAxes& axes = kOrderAxes[order];
        for (float middle : {kHalfPi, -kHalfPi}) {
            for (float firstAngle : {0.0f, 0.4f}) {
                Vector3 angles;
                angles[axes.first] = firstAngle;
                angles[axes.middle] = middle;
                angles[axes.last] = -0.7f;
                Quaternion q;
                eulerToQuaternionForOrder(q, angles, order);
                Vector3 back;
                quaternionToEulerForOrder(back, q, order);
                EXPECT_EQ(back[axes.first], 0.0f) << "order " << order;
                EXPECT_NEAR(back[axes.middle], middle, 2e-3f) << "order " << order;
                // Converting back reproduces the rotation: the last axis has taken the first angle too.
                Quaternion again;
                eulerToQuaternionForOrder(again, back, order);
                EXPECT_TRUE(sameRotation(again, q, 1e-3f)) << "order " << order << " first " << firstAngle;
                // Only with a first angle of 0 is the last one known in advance. With 0.4 it
                // becomes −0.3 or −1.1, depending on how the axes line up, so the rotation is
                // compared instead.
                if (firstAngle == 0.0f) {
                    EXPECT_NEAR(back[axes.last], -0.7f, 2e-3f) << "order " << order;
                }
            }
        }
    }
}

// At length 1.01 the products of two components grow by 1.0201. The sine of the quarter turn about
// x then comes out as 1.0201, outside the domain of asin, which would return NaN without a limit.
TEST(QuaternionToEuler, SlightlyLongQuaternionStaysFinite) {
    Quaternion q = axisAngleToQuaternion({1, 0, 0}, kHalfPi) * 1.01f;
    for (int order = 0; order < 6; ++order) {
        Vector3 angles;
        quaternionToEulerForOrder(angles, q, order);
        EXPECT_TRUE(std::isfinite(angles.x) && std::isfinite(angles.y) && std::isfinite(angles.z));
    }
}

// The matrix is built once straight from the angles and once by way of the quaternion. Both must
// use the same order, so a change to either has to be made in the other.
TEST(EulerAngles, DefaultOrderMatchesMatrixEulerAngles) {
    EXPECT_EQ(kRotationOrderDefault, 4);
    MathRandom random;
    for (int trial = 0; trial < 20; ++trial) {
        Vector3 angles = random.vector(-kPi, kPi);
        Matrix3x3 fromMatrix, fromQuaternion;
        fromMatrix.setEulerAngles(angles);
        Quaternion q;
        eulerToQuaternionForOrder(q, angles, kRotationOrderDefault);
        quaternionToMatrix3x3(q, fromQuaternion);
        EXPECT_TRUE(matricesNear(fromMatrix, fromQuaternion, 1e-5f));
    }
}

}  // namespace
}  // namespace engine
