/*
 * Supplies repeatable random inputs, a slower but more precise matrix product to compare against,
 * and checks that return an AssertionResult, so a failing EXPECT_TRUE prints the values involved.
 * Matrices are stored column by column: row r of column c is m[4 * c + r], and both the reference
 * product and the row-wise builder depend on that.
 */
#pragma once
// Shared fixtures for the vector, matrix, quaternion and Euler tests: a seeded
// generator, double-precision references and tolerance checks.

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"

namespace engine::test {

// All draws come from one engine, so the values depend on the order of calls: adding a draw in the
// middle of a test changes every input after it.
class MathRandom {
public:
    // The fixed default seed makes failures repeatable; two generators built with the same seed
    // give the same sequence.
    explicit MathRandom(uint32_t seed = 20240611u) : engine_(seed) {}

    float uniform(float low, float high) { return std::uniform_real_distribution<float>(low, high)(engine_); }

    Vector3 vector(float low = -1.0f, float high = 1.0f) {
        // Braced initialisers are evaluated left to right, so x, y and z are drawn in that order
        // on any compiler.
        return {uniform(low, high), uniform(low, high), uniform(low, high)};
    }

    Vector3 unitVector() {
        for (;;) {
            Vector3 v = vector();
            float length = Vector3::magnitude(v);
            // Rejecting points outside the unit ball keeps directions uniform; normalising the
            // whole cube would favour its corners. Very short vectors are dropped because dividing
            // by a tiny length magnifies rounding error. About half of the draws are accepted.
            if (length > 0.1f && length <= 1.0f) {
                return v / length;
            }
        }
    }

    Quaternion rotation() {
        Quaternion q{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        // Only near-zero quaternions are redrawn, so this reaches orientations of all kinds but
        // not with equal probability, unlike unitVector.
        while (magnitude(q) < 0.1f) {
            q = Quaternion{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        }
        return normalize(q);
    }

    // Diagonally dominant, so comfortably invertible.
    Matrix4x4 wellConditioned() {
        Matrix4x4 m;
        for (int i = 0; i < 16; ++i) {
            m.m[i] = uniform(-1.0f, 1.0f);
        }
        for (int i = 0; i < 4; ++i) {
            // Indices 0, 5, 10 and 15 are the diagonal. Shifted by 4 either way, an entry has
            // magnitude 3 or more, while the other three in its row or column add up to at most 3.
            // The random sign yields determinants of both signs.
            m.m[5 * i] += (uniform(0.0f, 1.0f) < 0.5f ? -4.0f : 4.0f);
        }
        return m;
    }

private:
    std::mt19937 engine_;
};

// a·b in double precision, the reference for the float kernels.
inline Matrix4x4 referenceProduct(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 out;
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            double sum = 0.0;
            for (int k = 0; k < 4; ++k) {
                // The product of two floats is exact in double, so rounding comes only from the
                // additions and the final cast.
                sum += double(a.m[4 * k + r]) * double(b.m[4 * c + k]);
            }
            out.m[4 * c + r] = float(sum);
        }
    }
    return out;
}

inline ::testing::AssertionResult matricesNear(const Matrix4x4& actual, const Matrix4x4& expected, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        // Written as a negated <= so that a NaN on either side fails; with a plain > it would pass
        // unnoticed.
        if (!(std::fabs(actual.m[i] - expected.m[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "element " << i << ": " << actual.m[i] << " vs " << expected.m[i];
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult matricesNear(const Matrix3x3& actual, const Matrix3x3& expected, float tolerance) {
    for (int i = 0; i < 9; ++i) {
        // Negated for the same reason as in the 4x4 version: NaN has to fail.
        if (!(std::fabs(actual.m[i] - expected.m[i]) <= tolerance)) {
            return ::testing::AssertionFailure() << "element " << i << ": " << actual.m[i] << " vs " << expected.m[i];
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult vectorsNear(const Vector3& actual, const Vector3& expected, float tolerance) {
    if (approximatelyEqual(actual, expected, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") vs ("
                                         << expected.x << ", " << expected.y << ", " << expected.z << ")";
}

// Equal as rotations: q and -q describe the same one.
inline ::testing::AssertionResult sameRotation(const Quaternion& actual, const Quaternion& expected, float tolerance) {
    if (approximatelyEqual(actual, expected, tolerance) || approximatelyEqual(actual, -expected, tolerance)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
                                         << ") vs (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
                                         << expected.w << ")";
}

// Lets a test write a matrix as it looks on paper. The list must hold exactly 16 values, as the
// count isn't checked.
inline Matrix4x4 matrixFromRows(std::initializer_list<float> rowMajor) {
    Matrix4x4 m;
    int i = 0;
    for (float value : rowMajor) {
        // Turns the reading order into column storage: the second value, i = 1, is row 0 of column
        // 1 and goes to m[4].
        m.m[4 * (i % 4) + i / 4] = value;
        ++i;
    }
    return m;
}

}  // namespace engine::test
