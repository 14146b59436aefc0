/*
 * Checks 4x4 matrix inversion, which has two routes: a cofactor form that may decline a matrix,
 * and elimination, which answers for the declined ones. The tests call both routes directly and
 * compare them with Matrix4x4::invert, by tolerance where the routes may round differently and by
 * bytes where invert must return one route's exact result. Ordinary matrices have to take the
 * cofactor route, and singular or nearly singular ones the elimination. Inputs near the regularity
 * threshold pin down where the switch happens, and repeated calls with the same matrix as input
 * and output cover aliasing.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CoreMathTestHelpers.h"
#include "math/internal/MatrixInverse.h"
#include "math/internal/Simd.h"

namespace engine {
namespace {

using namespace test;

// Comparing bytes lets equal NaN patterns match, which == would refuse, and tells -0 from +0.
// Results for the NaN and infinity inputs depend on this.
bool sameBytes(const Matrix4x4& a, const Matrix4x4& b) { return std::memcmp(a.m, b.m, sizeof(a.m)) == 0; }

// Largest element difference relative to the largest element of expected.
float relativeDifference(const Matrix4x4& actual, const Matrix4x4& expected) {
    // One scale serves the whole matrix: with a largest element of 100, an error of 0.001 anywhere
    // counts as 1e-5. The expected matrix needs a nonzero element, since the largest one is the
    // divisor.
    float difference = 0.0f, size = 0.0f;
    for (int i = 0; i < 16; ++i) {
        difference = std::max(difference, std::fabs(actual.m[i] - expected.m[i]));
        size = std::max(size, std::fabs(expected.m[i]));
    }
    return difference / size;
}

// Whatever path invert takes, singular and nearly singular matrices get exactly
// what elimination gives, result and bytes.
::testing::AssertionResult invertsAsElimination(const Matrix4x4& m) {
    // Both outputs start from the same identity, so they still agree if neither call writes
    // anything. The in-place copy starts as m, which shows whether invert reads an input element
    // after overwriting it.
    Matrix4x4 expected = Matrix4x4::identity(), actual = Matrix4x4::identity(), inPlace = m;
    const bool expectedResult = invertByElimination(m, expected);
    const bool result = Matrix4x4::invert(m, actual);
    const bool inPlaceResult = Matrix4x4::invert(inPlace, inPlace);
    if (result != expectedResult || inPlaceResult != expectedResult) {
        return ::testing::AssertionFailure() << "result " << result << ", elimination " << expectedResult;
    }
    if (!sameBytes(actual, expected) || !sameBytes(inPlace, expected)) {
        return ::testing::AssertionFailure() << "the inverse differs from elimination's";
    }
    return ::testing::AssertionSuccess();
}

// The kinds of matrices the engine inverts: random regular ones, placements
// (translation up to 100), projections and view-projections.
std::vector<Matrix4x4> everydayMatrices() {
    // The list holds 900 matrices: 300 random, 300 placements, and three from each of the 100
    // rounds of projections.
    MathRandom random(77);
    std::vector<Matrix4x4> list;
    for (int i = 0; i < 300; ++i)
        list.push_back(random.wellConditioned());
    for (int i = 0; i < 300; ++i) {
        Matrix4x4 m;
        m.setTRS(random.vector(-100, 100), random.rotation(), random.vector(0.05f, 20.0f));
        list.push_back(m);
    }
    for (int i = 0; i < 100; ++i) {
        Matrix4x4 projection, view, viewProjection;
        projection.setPerspective(random.uniform(20, 120), random.uniform(0.5f, 2.5f), random.uniform(0.01f, 1),
                                  random.uniform(50, 5000));
        view.setTRInverse(random.vector(-10, 10), random.rotation());
        // The view is the right operand, so it is applied to a point before the projection.
        multiplyMatrix4x4(projection, view, viewProjection);
        list.push_back(projection);
        list.push_back(viewProjection);
        // The perspective matrix is already copied into the list, so the variable can be reused.
        // Negating the left and bottom draws keeps zero inside both ranges, and near stays at most
        // 1 while far is at least 10, so the box never has zero size.
        projection.setOrtho(-random.uniform(1, 100), random.uniform(1, 100), -random.uniform(1, 100),
                            random.uniform(1, 100), random.uniform(0.01f, 1), random.uniform(10, 1000));
        list.push_back(projection);
    }
    return list;
}

TEST(Matrix4x4Inverse, CofactorsAgreeWithEliminationOnEverydayMatrices) {
    if (!ENGINE_MATH_SSE) GTEST_SKIP() << "the cofactor form needs the four-lane path";
    int index = 0;
    for (const Matrix4x4& m : everydayMatrices()) {
        SCOPED_TRACE(index++);
        Matrix4x4 cofactors, eliminated, inverted, inPlace = m;
        ASSERT_TRUE(invertByCofactors(m, cofactors));
        ASSERT_TRUE(invertByElimination(m, eliminated));
        EXPECT_LE(relativeDifference(cofactors, eliminated), 2e-5f);
        ASSERT_TRUE(Matrix4x4::invert(m, inverted));
        // Elimination would come close but need not match each bit, so equal bytes show that
        // invert used the cofactor result.
        EXPECT_TRUE(sameBytes(inverted, cofactors));
        ASSERT_TRUE(Matrix4x4::invert(inPlace, inPlace));
        EXPECT_TRUE(sameBytes(inPlace, cofactors));
    }
}

TEST(Matrix4x4Inverse, SingularMatricesGetTheEliminationResult) {
    Matrix4x4 zeroColumn = Matrix4x4::identity();
    // Storage is column by column, so elements 8 to 11 are the third column.
    zeroColumn.m[8] = zeroColumn.m[9] = zeroColumn.m[10] = zeroColumn.m[11] = 0;
    Matrix4x4 flat;  // rank 2: z and w taken from x and y
    // The third column is the sum of the first two: (1, 2, 3) + (0, 1, 1) = (1, 3, 4).
    flat.setAxisColumns({1, 2, 3}, {0, 1, 1}, {1, 3, 4});
    Matrix4x4 withNaN = Matrix4x4::identity();
    withNaN.m[6] = std::numeric_limits<float>::quiet_NaN();
    Matrix4x4 withInfinity = Matrix4x4::identity();
    withInfinity.m[12] = std::numeric_limits<float>::infinity();
    // The determinant is (1e-12)^4 = 1e-48, below the smallest float subnormal of about 1.4e-45,
    // so it becomes 0 though the inverse is representable. The huge matrix mirrors this with 1e48,
    // beyond the float maximum of about 3.4e38.
    Matrix4x4 tiny;  // regular, but its determinant underflows
    tiny.setScale({1e-12f, 1e-12f, 1e-12f});
    tiny.m[15] = 1e-12f;
    Matrix4x4 huge;  // regular, but its determinant overflows
    huge.setScale({1e12f, 1e12f, 1e12f});
    huge.m[15] = 1e12f;
    const struct {
        const char* name;
        Matrix4x4 matrix;
    } cases[] = {
        {"zero", Matrix4x4{}},
        {"zero column", zeroColumn},
        {"repeated row", matrixFromRows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 0})},
        {"rank 2", flat},
        {"integer rank 3", matrixFromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 1})},
        {"NaN element", withNaN},
        {"infinite element", withInfinity},
        {"determinant underflows", tiny},
        {"determinant overflows", huge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // When the cofactor form declines, it must leave its output as it was. A known identity
        // makes a partial write visible.
        Matrix4x4 untouched = Matrix4x4::identity();
        EXPECT_FALSE(invertByCofactors(c.matrix, untouched));
        EXPECT_TRUE(sameBytes(untouched, Matrix4x4::identity()));
        EXPECT_TRUE(invertsAsElimination(c.matrix));
    }
    // The elimination's own answers: false and zero where a pivot is exactly zero...
    Matrix4x4 out = Matrix4x4::identity();
    EXPECT_FALSE(Matrix4x4::invert(zeroColumn, out));
    EXPECT_TRUE(matricesNear(out, Matrix4x4{}, 0));
    // ...and a regular matrix with an unrepresentable determinant still inverted.
    ASSERT_TRUE(Matrix4x4::invert(tiny, out));
    EXPECT_FLOAT_EQ(out.m[0], 1e12f);
    ASSERT_TRUE(Matrix4x4::invert(huge, out));
    EXPECT_FLOAT_EQ(out.m[15], 1e-12f);
}

// Unit columns x, (cos a, sin a, 0, 0), z and w, each column then scaled: the
// determinant over the column lengths is sin a whatever the scales.
Matrix4x4 skewed(float sine, const Vector4& scales) {
    // A sine of 0.6 gives the second column (0.8, 0.6, 0, 0) and a determinant of 0.6 before
    // scaling. The sine must lie within -1 and 1, or the square root is NaN.
    Matrix4x4 m = Matrix4x4::identity();
    m.m[4] = std::sqrt(1.0f - sine * sine);
    m.m[5] = sine;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row)
            m.m[4 * column + row] *= scales[column];
    }
    return m;
}

TEST(Matrix4x4Inverse, RegularityThresholdDecidesThePath) {
    if (!ENGINE_MATH_SSE) GTEST_SKIP() << "the cofactor form needs the four-lane path";
    // The scales multiply to 1, 1.75 and 3e-4, so the plain determinant differs widely between
    // rounds while the regularity stays the same. A threshold on the unscaled determinant would
    // fail here. The 2% margins on both sides keep rounding from flipping the decision.
    const Vector4 scalings[] = {{1, 1, 1, 1}, {1000, 1e-3f, 7, 0.25f}, {1e-4f, 1e-4f, 1e4f, 3}};
    for (const Vector4& scales : scalings) {
        SCOPED_TRACE(scales.x);
        Matrix4x4 out;
        // Just above the threshold the cofactor form answers, close to elimination.
        const Matrix4x4 above = skewed(kInverseMinimumRegularity * 1.02f, scales);
        Matrix4x4 eliminated;
        ASSERT_TRUE(invertByCofactors(above, out));
        ASSERT_TRUE(invertByElimination(above, eliminated));
        EXPECT_LE(relativeDifference(out, eliminated), 1e-4f);
        // Just below it elimination answers alone.
        const Matrix4x4 below = skewed(kInverseMinimumRegularity * 0.98f, scales);
        EXPECT_FALSE(invertByCofactors(below, out));
        EXPECT_TRUE(invertsAsElimination(below));
    }
}

TEST(Matrix4x4Inverse, NearlySingularMatricesAreLeftToElimination) {
    // Two rows that come closer and closer: past the threshold every answer is elimination's.
    bool declined = false;
    for (int k = 0; k <= 9; ++k) {
        SCOPED_TRACE(k);
        // The gap runs from 1 down to 1e-9. Floats just above 4 are about 4.8e-7 apart, so from k
        // = 7 on 4 + gap rounds to 4 and the two rows become identical.
        const float gap = std::pow(10.0f, -float(k));
        const Matrix4x4 m = matrixFromRows({1, 2, 3, 4, 1, 2, 3, 4 + gap, 0, 1, 0, 2, 3, 0, 1, 0});
        Matrix4x4 cofactors, eliminated;
        if (invertByCofactors(m, cofactors)) {
            // Acceptance has to be monotonic: once one gap is declined, no narrower one may be
            // accepted.
            EXPECT_FALSE(declined) << "accepted after a wider gap was declined";
            ASSERT_TRUE(invertByElimination(m, eliminated));
            EXPECT_LE(relativeDifference(cofactors, eliminated), 1e-4f);
        } else {
            declined = true;
            EXPECT_TRUE(invertsAsElimination(m));
        }
    }
    // With the four-lane path on, at least one gap must have been declined, or the branch that
    // compares with elimination was never run.
    EXPECT_TRUE(declined || !ENGINE_MATH_SSE);
}

TEST(Matrix4x4Inverse, InverseTimesMatrixIsIdentityOnRandomMatrices) {
    MathRandom random;
    for (int trial = 0; trial < 200; ++trial) {
        Matrix4x4 m = random.wellConditioned();
        Matrix4x4 inverse;
        ASSERT_TRUE(Matrix4x4::invert(m, inverse));
        // Both product orders are checked, because rounding can leave an inverse accurate on one
        // side and less so on the other.
        EXPECT_TRUE(referenceProduct(m, inverse).isIdentity(1e-5f)) << "trial " << trial;
        EXPECT_TRUE(referenceProduct(inverse, m).isIdentity(1e-5f)) << "trial " << trial;

        Matrix4x4 inPlace = m;
        ASSERT_TRUE(Matrix4x4::invert(inPlace, inPlace));
        EXPECT_TRUE(matricesNear(inPlace, inverse, 0));
    }
}

TEST(Matrix4x4Inverse, PivotingHandlesZeroDiagonal) {
    // A permutation has zeros on its diagonal; without row swaps the first pivot is 0.
    Matrix4x4 m = matrixFromRows({0, 0, 2, 0, 1, 0, 0, 0, 0, 0, 0, -4, 0, 3, 0, 0});
    Matrix4x4 inverse, eliminated;
    ASSERT_TRUE(Matrix4x4::invert(m, inverse));
    EXPECT_TRUE(referenceProduct(m, inverse).isIdentity(1e-6f));
    // Elimination is also called directly, since invert may answer this well-conditioned matrix by
    // cofactors and never reach the row swaps.
    ASSERT_TRUE(invertByElimination(m, eliminated));
    EXPECT_TRUE(referenceProduct(m, eliminated).isIdentity(1e-6f));
}

TEST(Matrix4x4Inverse, SingularGivesZeroMatrixAndFalse) {
    struct Case {
        const char* name;
        Matrix4x4 matrix;
    };
    Matrix4x4 zeroColumn = Matrix4x4::identity();
    zeroColumn.m[4] = zeroColumn.m[5] = zeroColumn.m[6] = zeroColumn.m[7] = 0;
    Matrix4x4 repeatedRow = matrixFromRows({1, 2, 3, 4, 1, 2, 3, 4, 0, 1, 0, 0, 0, 0, 1, 0});
    for (const Case& c :
         {Case{"zero column", zeroColumn}, Case{"repeated row", repeatedRow}, Case{"zero", Matrix4x4{}}}) {
        // Starting from identity proves that a failed inversion writes the zero matrix and does
        // not just leave the output alone. This differs from invertByCofactors, which leaves its
        // output untouched on failure.
        Matrix4x4 out = Matrix4x4::identity();
        EXPECT_FALSE(Matrix4x4::invert(c.matrix, out)) << c.name;
        EXPECT_TRUE(matricesNear(out, Matrix4x4{}, 0)) << c.name;
        Matrix4x4 inPlace = c.matrix;
        EXPECT_FALSE(Matrix4x4::invert(inPlace, inPlace)) << c.name;
        EXPECT_TRUE(matricesNear(inPlace, Matrix4x4{}, 0)) << c.name;
    }
}

}  // namespace
}  // namespace engine
