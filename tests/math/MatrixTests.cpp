/*
 * Checks the 3x3 and 4x4 matrix types: products, builders, projections, inverses, queries, bulk
 * transforms and the rotation helpers. Expected values are worked out by hand, taken from a
 * reference product, or obtained by a second route such as quaternions. Matrices are stored column
 * by column with column vectors, so in a product the right operand acts first, while
 * matrixFromRows takes its numbers in reading order. Many tests repeat a call with the output on
 * top of an input, because the functions must read what they need before overwriting it. A
 * tolerance of 0 marks results that have to match exactly, and a default-constructed matrix serves
 * as the zero matrix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "CoreMathTestHelpers.h"
#include "math/Matrix3x3.h"
#include "math/Matrix4x4.h"

namespace engine {
namespace {

using test::MathRandom;
using test::matricesNear;
using test::matrixFromRows;
using test::referenceProduct;
using test::vectorsNear;

TEST(Matrix4x4Multiply, MatchesReferenceAndToleratesEveryAliasing) {
    MathRandom random;
    for (int trial = 0; trial < 50; ++trial) {
        Matrix4x4 a = random.wellConditioned();
        Matrix4x4 b = random.wellConditioned();
        // The expected product is taken before any aliased call, from operands that are never
        // written to.
        Matrix4x4 expected = referenceProduct(a, b);

        Matrix4x4 out;
        multiplyMatrix4x4(a, b, out);
        EXPECT_TRUE(matricesNear(out, expected, 1e-5f));

        Matrix4x4 intoA = a;
        multiplyMatrix4x4(intoA, b, intoA);
        EXPECT_TRUE(matricesNear(intoA, expected, 1e-5f));

        Matrix4x4 intoB = b;
        multiplyMatrix4x4(a, intoB, intoB);
        EXPECT_TRUE(matricesNear(intoB, expected, 1e-5f));

        Matrix4x4 square = a;
        multiplyMatrix4x4(square, square, square);
        EXPECT_TRUE(matricesNear(square, referenceProduct(a, a), 1e-5f));

        // Here the object is its own argument, so the member function must not write an element
        // that it still has to read through the parameter.
        Matrix4x4 inPlace = a;
        inPlace.multiplyInPlace(inPlace);
        EXPECT_TRUE(matricesNear(inPlace, referenceProduct(a, a), 1e-5f));
    }
}

// Each element keeps one sum order, (a0 b0 + a2 b2) + (a1 b1 + a3 b3) on the
// vector path, whether out is a third matrix, a or b: stored products compare
// bit for bit across builds and call sites.
TEST(Matrix4x4Multiply, EveryAliasingGivesTheSameBitsInOneSumOrder) {
    MathRandom random(77);
    for (int trial = 0; trial < 50; ++trial) {
        const Matrix4x4 a = random.wellConditioned();
        const Matrix4x4 b = random.wellConditioned();
        Matrix4x4 out;
        multiplyMatrix4x4(a, b, out);
#if ENGINE_MATH_SSE
        // The sum order is spelled out because float addition is not associative: another grouping
        // can change the last bit. This part applies to the four-lane build, while the aliasing
        // comparisons below run in each build against that build's own result.
        Matrix4x4 expected;
        for (int c = 0; c < 4; ++c) {
            for (int r = 0; r < 4; ++r) {
                // bc points at column c of b, whose four elements weight the four columns of a.
                const float* bc = b.m + 4 * c;
                expected.m[4 * c + r] =
                    (a.m[r] * bc[0] + a.m[8 + r] * bc[2]) + (a.m[4 + r] * bc[1] + a.m[12 + r] * bc[3]);
            }
        }
        EXPECT_EQ(std::memcmp(out.m, expected.m, sizeof(out.m)), 0) << "trial " << trial;
#endif
        Matrix4x4 intoA = a;
        multiplyMatrix4x4(intoA, b, intoA);
        Matrix4x4 intoB = b;
        multiplyMatrix4x4(a, intoB, intoB);
        EXPECT_EQ(std::memcmp(intoA.m, out.m, sizeof(out.m)), 0) << "trial " << trial;
        EXPECT_EQ(std::memcmp(intoB.m, out.m, sizeof(out.m)), 0) << "trial " << trial;

        Matrix4x4 square;
        multiplyMatrix4x4(a, a, square);
        Matrix4x4 squareInPlace = a;
        multiplyMatrix4x4(squareInPlace, squareInPlace, squareInPlace);
        EXPECT_EQ(std::memcmp(squareInPlace.m, square.m, sizeof(square.m)), 0) << "trial " << trial;
    }
}

TEST(Matrix4x4Multiply, RightOperandIsAppliedFirst) {
    Matrix4x4 translate, scale, product;
    translate.setTranslate({1, 2, 3});
    scale.setScale({2, 2, 2});
    multiplyMatrix4x4(translate, scale, product);
    // Scaling first takes (1, 1, 1) to (2, 2, 2), and the translation then gives (3, 4, 5). The
    // opposite order would give (4, 6, 8).
    EXPECT_TRUE(vectorsNear(product.multiplyPoint3({1, 1, 1}), {3, 4, 5}, 1e-6f));
}

TEST(Matrix4x4Multiply, AffineProductUsesRowsZeroToTwo) {
    MathRandom random;
    Matrix4x4 a, b;
    a.setTRS(random.vector(), random.rotation(), {1, 2, 3});
    b.setTRS(random.vector(), random.rotation(), {0.5f, 1, 2});
    // The reference is computed while row 3 is still (0, 0, 0, 1) in both inputs, before the
    // garbage goes in. The affine product therefore has to write that bottom row itself and not
    // copy it from an operand.
    Matrix4x4 expected = referenceProduct(a, b);
    // Garbage in row 3 must not leak into the affine product.
    a.m[3] = 7;
    b.m[7] = 9;
    Matrix4x4 out;
    multiplyAffine(a, b, out);
    EXPECT_TRUE(matricesNear(out, expected, 1e-5f));
    // The output is now the operand that carries garbage in its own bottom row, so that row has to
    // be overwritten as well.
    multiplyAffine(a, b, a);
    EXPECT_TRUE(matricesNear(a, expected, 1e-5f));
}

TEST(Matrix4x4Build, TranslationScaleAndAxes) {
    Matrix4x4 m;
    m.setTranslate({1, 2, 3});
    // The translation ends each of the first three rows as written here, which in storage is
    // elements 12 to 14.
    EXPECT_TRUE(matricesNear(m, matrixFromRows({1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}), 0));
    m.setScale({2, 3, 4});
    EXPECT_TRUE(matricesNear(m, matrixFromRows({2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1}), 0));

    Vector3 a{1, 2, 3}, b{4, 5, 6}, c{7, 8, 9};
    Matrix4x4 columns, rows;
    columns.setAxisColumns(a, b, c);
    rows.setAxes(a, b, c);
    EXPECT_TRUE(matricesNear(columns, matrixFromRows({1, 4, 7, 0, 2, 5, 8, 0, 3, 6, 9, 0, 0, 0, 0, 1}), 0));
    Matrix4x4 transposed = columns;
    transposed.transpose();
    // setAxisColumns puts the axes in columns and setAxes puts them in rows, so one must be the
    // exact transpose of the other.
    EXPECT_TRUE(matricesNear(rows, transposed, 0));

    m.setPositionAndAxes({10, 11, 12}, a, b, c);
    EXPECT_TRUE(matricesNear(m, matrixFromRows({1, 4, 7, 10, 2, 5, 8, 11, 3, 6, 9, 12, 0, 0, 0, 1}), 0));
}

TEST(Matrix4x4Build, ApplyScaleAndTranslationPostMultiply) {
    MathRandom random;
    Matrix4x4 base = random.wellConditioned();
    Matrix4x4 scale, translate;
    scale.setScale({2, -3, 0.5f});
    translate.setTranslate({1, -2, 4});

    Matrix4x4 scaled = base;
    scaled.applyScale({2, -3, 0.5f});
    // Post-multiplying by a scale multiplies the columns of the base, including its x, y and z
    // axes, and leaves the translation column alone. The general base, with a negative factor,
    // would expose a version that scales rows.
    EXPECT_TRUE(matricesNear(scaled, referenceProduct(base, scale), 1e-5f));

    Matrix4x4 moved = base;
    moved.applyTranslation({1, -2, 4});
    // Post-multiplying means the offset is measured along the base's own axes, not along the
    // world's.
    EXPECT_TRUE(matricesNear(moved, referenceProduct(base, translate), 1e-5f));
}

TEST(Matrix4x4Build, TrsIsTranslateRotateScaleAndTrInverseUndoesTr) {
    MathRandom random;
    for (int trial = 0; trial < 20; ++trial) {
        Vector3 t = random.vector(-10, 10);
        Quaternion q = random.rotation();
        Vector3 s = random.vector(0.5f, 2.0f);
        Matrix4x4 translate, rotate, scale;
        translate.setTranslate(t);
        quaternionToMatrix4x4(q, rotate);
        scale.setScale(s);

        Matrix4x4 trs;
        trs.setTRS(t, q, s);
        // The scale is innermost and acts first, then the rotation, then the translation.
        EXPECT_TRUE(matricesNear(trs, referenceProduct(referenceProduct(translate, rotate), scale), 1e-5f));

        Matrix4x4 tr, inverse;
        tr.setTR(t, q);
        EXPECT_TRUE(matricesNear(tr, referenceProduct(translate, rotate), 1e-5f));
        // The inverse is built from the same t and q that built the forward matrix, so callers
        // don't negate or conjugate anything. It has no scale argument and undoes setTR, not
        // setTRS.
        inverse.setTRInverse(t, q);
        EXPECT_TRUE(referenceProduct(inverse, tr).isIdentity(1e-4f));
    }
}

TEST(Matrix4x4Projection, FrustumTakesTopBeforeBottom) {
    Matrix4x4 m;
    // left -1, right 3, top 2, bottom -1, near 1, far 5
    m.setFrustum(-1, 3, 2, -1, 1, 5);
    // With width 4, height 3 and depth 4, the entries are 2*1/4 = 0.5 and (3-1)/4 = 0.5 for x,
    // 2*1/3 and (2-1)/3 for y, then -(5+1)/4 = -1.5 and -2*5*1/4 = -2.5 for depth.
    Matrix4x4 expected = matrixFromRows({0.5f, 0, 0.5f, 0,          //
                                         0, 2.0f / 3.0f, 1.0f / 3.0f, 0,  //
                                         0, 0, -1.5f, -2.5f,          //
                                         0, 0, -1, 0});
    EXPECT_TRUE(matricesNear(m, expected, 1e-6f));
    // The near top-right corner lands on clip (1, 1, -1).
    Vector4 clip = m.multiplyVector4({3, 2, -1, 1});
    EXPECT_TRUE(vectorsNear(clip.xyz() / clip.w, {1, 1, -1}, 1e-6f));
}

TEST(Matrix4x4Projection, OrthoTakesBottomBeforeTop) {
    Matrix4x4 m;
    m.setOrtho(-1, 3, -2, 2, 1, 5);
    // The third and fourth arguments are in the opposite order to setFrustum, so values can't be
    // passed from one to the other unchanged. The x offset is -(3-1)/4 = -0.5 and the depth row is
    // -2/4 = -0.5 and -(5+1)/4 = -1.5.
    Matrix4x4 expected = matrixFromRows({0.5f, 0, 0, -0.5f,  //
                                         0, 0.5f, 0, 0,      //
                                         0, 0, -0.5f, -1.5f, //
                                         0, 0, 0, 1});
    EXPECT_TRUE(matricesNear(m, expected, 1e-6f));
    // The far top-right corner maps to (1, 1, 1): x is 0.5*3 - 0.5, y is 0.5*2, and z is -0.5*-5 -
    // 1.5.
    EXPECT_TRUE(vectorsNear(m.multiplyPoint3({3, 2, -5}), {1, 1, 1}, 1e-6f));
}

TEST(Matrix4x4Projection, PerspectiveUsesDegreesAndMapsDepthToMinusOneOne) {
    Matrix4x4 m;
    m.setPerspective(90.0f, 2.0f, 1.0f, 11.0f);
    // The angle is the vertical one: the cotangent of 45 degrees is 1 and goes unchanged into
    // element 5, while element 0 is divided by the aspect of 2. The depth entries are -(11+1)/10 =
    // -1.2 and -2*11*1/10 = -2.2.
    EXPECT_NEAR(m.m[0], 0.5f, 1e-6f);
    EXPECT_NEAR(m.m[5], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[10], -1.2f, 1e-6f);
    EXPECT_NEAR(m.m[14], -2.2f, 1e-6f);
    EXPECT_EQ(m.m[11], -1.0f);
    EXPECT_EQ(m.m[15], 0.0f);
    for (float depth : {1.0f, 11.0f}) {
        // The camera looks along -z, hence the negated depth. At 11 the clip z is 1.2*11 - 2.2 =
        // 11 and w is 11, which gives 1 at the far plane, while the near plane gives (1.2 - 2.2)/1
        // = -1.
        Vector4 clip = m.multiplyVector4({0, 0, -depth, 1});
        EXPECT_NEAR(clip.z / clip.w, depth == 1.0f ? -1.0f : 1.0f, 1e-6f);
    }
    Matrix4x4 cot;
    cot.setPerspectiveCotangent(3.0f, 1.0f, 11.0f);
    // The cotangent goes into both x and y, with no aspect ratio applied.
    EXPECT_EQ(cot.m[0], 3.0f);
    EXPECT_EQ(cot.m[5], 3.0f);
    EXPECT_FLOAT_EQ(cot.m[10], m.m[10]);
}

TEST(Matrix4x4Projection, AdjustClipPlanesRebuildsBothKinds) {
    Matrix4x4 perspective, expected;
    perspective.setFrustum(-1, 3, 2, -1, 1, 5);
    // The matrix was built with near 1, and the new planes are 2 and 8. To keep the same viewing
    // angles, the window on the near plane has to grow with the distance, so each side doubles:
    // (-1, 3, 2, -1) becomes (-2, 6, 4, -2).
    perspective.adjustClipPlanes(1, 2, 8);
    expected.setFrustum(-2, 6, 4, -2, 2, 8);
    EXPECT_TRUE(matricesNear(perspective, expected, 1e-5f));

    Matrix4x4 ortho;
    ortho.setOrtho(-1, 3, -2, 2, 1, 5);
    ortho.adjustClipPlanes(1, 2, 8);
    // An orthographic box has the same width at any depth, so its sides stay as they were and only
    // near and far change.
    expected.setOrtho(-1, 3, -2, 2, 2, 8);
    EXPECT_TRUE(matricesNear(ortho, expected, 1e-6f));
}

TEST(Matrix4x4Inverse, DeterminantByCofactors) {
    Matrix4x4 m = matrixFromRows({2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 4, 0, 1, 0, 0, 1});
    EXPECT_FLOAT_EQ(m.determinant(), 12.0f);  // 2·3·4·1 − 1·3·4·1
    // Swapping two rows of the identity flips the sign of the determinant, which catches a wrong
    // sign in the cofactor expansion.
    Matrix4x4 swap = matrixFromRows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_FLOAT_EQ(swap.determinant(), -1.0f);
    MathRandom random;
    Matrix4x4 a = random.wellConditioned(), b = random.wellConditioned();
    // The determinant of a product is the product of the determinants. The tolerance scales with
    // that value because the determinants of random matrices vary in size.
    EXPECT_NEAR(referenceProduct(a, b).determinant(), a.determinant() * b.determinant(),
                1e-4f * std::fabs(a.determinant() * b.determinant()));
}

TEST(Matrix4x4Inverse, AffineInverseOnRandomTransforms) {
    MathRandom random;
    for (int trial = 0; trial < 100; ++trial) {
        Matrix4x4 m;
        // Scales stay at 0.1 or above, so none of these transforms is singular.
        m.setTRS(random.vector(-50, 50), random.rotation(), random.vector(0.1f, 3.0f));
        Matrix4x4 inverse;
        ASSERT_TRUE(Matrix4x4::invertAffine(m, inverse));
        EXPECT_TRUE(referenceProduct(m, inverse).isIdentity(1e-4f)) << "trial " << trial;
        // The bottom row must be exact and not merely close, since affine code relies on it being
        // (0, 0, 0, 1).
        EXPECT_EQ(inverse.m[3], 0.0f);
        EXPECT_EQ(inverse.m[15], 1.0f);
        Matrix4x4 general;
        ASSERT_TRUE(Matrix4x4::invert(m, general));
        EXPECT_TRUE(matricesNear(inverse, general, 1e-3f));
        // This overwrites m, so it has to come after the checks that still use the original
        // matrix.
        ASSERT_TRUE(Matrix4x4::invertAffine(m, m));
        EXPECT_TRUE(matricesNear(m, inverse, 0));
    }
}

TEST(Matrix4x4Inverse, AffineSingularGivesZeroMatrixAndFalse) {
    Matrix4x4 flat;
    // A zero y scale flattens space onto a plane, which no matrix can undo.
    flat.setTRS({1, 2, 3}, Quaternion::identity(), {1, 0, 1});
    Matrix4x4 out = Matrix4x4::identity();
    EXPECT_FALSE(Matrix4x4::invertAffine(flat, out));
    EXPECT_TRUE(matricesNear(out, Matrix4x4{}, 0));
    // A tiny but regular scale stays invertible.
    Matrix4x4 small;
    // The determinant is 1e-9, so a singularity test with a fixed cutoff above that would wrongly
    // reject this matrix.
    small.setScale({1e-3f, 1e-3f, 1e-3f});
    EXPECT_TRUE(Matrix4x4::invertAffine(small, out));
    EXPECT_NEAR(out.m[0], 1000.0f, 1e-2f);
}

// The answer is 0 when the axes have unit length, 1 when they share some other length, and 2 when
// they differ. Lengths carry no sign, so (-2, 2, 2) counts as uniform, and the third-decimal noise
// of (1.000001, 0.999999, 1) lies well within the tolerance. The rotation and translation must not
// affect the answer.
TEST(Matrix4x4Queries, ClassifyScale) {
    struct Case {
        Vector3 scale;
        int expected;
    };
    for (const Case& c : {Case{{1, 1, 1}, 0}, Case{{2, 2, 2}, 1}, Case{{1, 2, 1}, 2}, Case{{1, 0, 1}, 2},
                          Case{{1.000001f, 0.999999f, 1}, 0}, Case{{-2, 2, 2}, 1}}) {
        Matrix4x4 m;
        m.setTRS({5, 6, 7}, axisAngleToQuaternion({0, 1, 0}, 0.7f), c.scale);
        EXPECT_EQ(m.classifyScale(1e-4f), c.expected) << c.scale.x << " " << c.scale.y << " " << c.scale.z;
    }
}

// The squared axis lengths go through fmin/fmax rules: a NaN axis is passed
// over, so the two others decide; only all three NaN (or an infinity) make
// the matrix general.
TEST(Matrix4x4Queries, ClassifyScalePassesOverANotANumberAxis) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float x, y, z;  // the diagonal: the axis lengths
        int expected;
    };
    // In (NaN, 2, 2) the remaining squared lengths are 4 and 4, equal but not 1, so the result is
    // 1. In (0, NaN, 1) the remaining ones are 0 and 1, so the result is 2.
    const Case cases[] = {
        {nan, 1, 1, 0}, {1, nan, 1, 0}, {1, 1, nan, 0}, {nan, 2, 2, 1}, {2, 2, nan, 1},
        {nan, 1, 2, 2}, {nan, nan, 1, 0}, {nan, nan, nan, 2}, {inf, 1, 1, 2}, {0, nan, 1, 2},
    };
    for (const Case& c : cases) {
        Matrix4x4 m = Matrix4x4::identity();
        m.m[0] = c.x;
        m.m[5] = c.y;
        m.m[10] = c.z;
        EXPECT_EQ(m.classifyScale(1e-4f), c.expected) << c.x << " " << c.y << " " << c.z;
    }
}

TEST(Matrix4x4Queries, FirstAxisLengthIsTheScaleOfTheXAxis) {
    Matrix4x4 m;
    m.setTRS({5, 6, 7}, axisAngleToQuaternion(normalize(Vector3(1, 2, 3)), 1.1f), {2.5f, 7, 0.5f});
    EXPECT_NEAR(m.firstAxisLength(), 2.5f, 1e-5f);
    m.setScale({-3, 1, 1});
    // The result is a length, so the mirrored axis gives +3. The exact comparison works because 9
    // and its square root are exact in float.
    EXPECT_EQ(m.firstAxisLength(), 3.0f);
    m.m[3] = 100;  // the projective row is not part of the axis
    EXPECT_EQ(m.firstAxisLength(), 3.0f);
    EXPECT_EQ(Matrix4x4{}.firstAxisLength(), 0.0f);
}

TEST(Matrix4x4Queries, IdentityAndApproximateEquality) {
    Matrix4x4 m = Matrix4x4::identity();
    EXPECT_TRUE(m.isIdentity(0));
    m.m[14] = 0.01f;
    EXPECT_FALSE(m.isIdentity(0.001f));
    // The tolerance is inclusive: a difference equal to it still passes.
    EXPECT_TRUE(m.isIdentity(0.01f));
    EXPECT_TRUE(Matrix4x4::approximatelyEqual(m, Matrix4x4::identity(), 0.01f));
    EXPECT_FALSE(Matrix4x4::approximatelyEqual(m, Matrix4x4::identity(), 0.005f));
    // Comparisons with NaN are false, so the check has to be of the kind that accepts an element
    // within the tolerance. One that rejects an element beyond it would let NaN through.
    m.m[0] = NAN;
    EXPECT_FALSE(m.isIdentity(1.0f));
}

TEST(Matrix4x4Transform, StridedPointsAndDirectionsWithRemainder) {
    MathRandom random;
    Matrix4x4 m;
    m.setTRS({1, 2, 3}, random.rotation(), {2, 1, 0.5f});
    // 7 elements: one block of four and a remainder of three; stride 20 with padding.
    struct Vertex {
        Vector3 position;
        float padding[2];
    };
    std::vector<Vertex> vertices(7);
    for (Vertex& v : vertices) {
        v.position = random.vector(-5, 5);
        v.padding[0] = v.padding[1] = 42.0f;
    }
    std::vector<Vector3> points(7), directions(7);
    // The input step is 20 bytes and the output step 12, so the two strides have to be applied
    // independently.
    transformPointsStrided(m, vertices.data(), sizeof(Vertex), points.data(), sizeof(Vector3), 7);
    transformDirectionsStrided(m, vertices.data(), sizeof(Vertex), directions.data(), sizeof(Vector3), 7);
    for (size_t i = 0; i < 7; ++i) {
        // Points pick up the translation and directions do not. Comparing each with its
        // single-element function shows whether the block of four and the remainder follow the
        // same rule.
        EXPECT_TRUE(vectorsNear(points[i], m.multiplyPoint3(vertices[i].position), 1e-5f));
        EXPECT_TRUE(vectorsNear(directions[i], m.multiplyVector3(vertices[i].position), 1e-5f));
    }
    // In place over the padded stream; padding untouched.
    std::vector<Vertex> copy = vertices;
    transformPointsStrided(m, copy.data(), sizeof(Vertex), copy.data(), sizeof(Vertex), 7);
    for (size_t i = 0; i < 7; ++i) {
        // Writing over the input must give exactly the values of the run with a separate output.
        EXPECT_TRUE(vectorsNear(copy[i].position, points[i], 0));
        EXPECT_EQ(copy[i].padding[0], 42.0f);
    }
    std::vector<Vector3> packed(7);
    for (size_t i = 0; i < 7; ++i) packed[i] = vertices[i].position;
    transformDirections(m, packed.data(), packed.data(), 7);
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_TRUE(vectorsNear(packed[i], directions[i], 0));
    }
}

// Packed arrays go through a block kernel that reads a block ahead of its
// writes where the arrays allow it. Every count of blocks and leftovers, and
// every placement of out against in (apart, the same, behind, and ahead by
// less than, exactly and more than two blocks), must give the bits of the
// element-by-element transform in turn; directions turn a -0 sum into +0.
TEST(Matrix4x4Transform, PackedArraysMatchTheElementOrderBitForBit) {
    MathRandom random;
    Matrix4x4 m;
    m.setTRS({1.5f, -2, 3}, random.rotation(), {2, 1, 0.5f});
    constexpr size_t kFloatsPerElement = 3;
    // This defines the result for overlapping ranges: all three inputs of an element are read
    // before its outputs are written, and elements go in ascending order. With out three floats
    // ahead of in, the result of element 0 replaces element 1 before element 1 is read, so a
    // kernel that reads a whole block first would differ there.
    auto inTurn = [&](std::vector<float>& bytes, size_t in, size_t out, size_t count, bool points) {
        for (size_t i = 0; i < count; ++i) {
            const float x = bytes[in + 3 * i], y = bytes[in + 3 * i + 1], z = bytes[in + 3 * i + 2];
            for (int r = 0; r < 3; ++r) {
                // For directions the added +0 is not redundant: -0 + 0 is +0, so leaving it out
                // would change the bits of a zero result.
                const float t = points ? m.m[12 + r] : 0.0f;
                bytes[out + 3 * i + r] = m.m[r] * x + m.m[4 + r] * y + m.m[8 + r] * z + t;
            }
        }
    };
    // Placements as (in, out) offsets in floats inside one buffer.
    const size_t base = 200;
    const std::pair<size_t, size_t> placements[] = {
        {base, base + 900},      // apart
        {base, base},            // in place
        {base, base - 1},        // behind by a float
        {base, base - 15},       // behind by five elements
        {base, base + 1},        // ahead by a float
        {base, base + 3},        // ahead by an element
        {base, base + 3 * 7},    // ahead by less than two blocks
        {base, base + 3 * 8},    // ahead by two blocks
        {base, base + 3 * 9 + 2},
        {base, base + 3 * 40},
    };
    // The counts cover nothing at all, leftovers alone (1 and 3), whole blocks of four (4 and 8)
    // and mixtures, up to 67 = 16 * 4 + 3.
    for (size_t count : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(7), size_t(8), size_t(9),
                         size_t(13), size_t(67)}) {
        for (const auto& [in, out] : placements) {
            for (bool points : {true, false}) {
                SCOPED_TRACE(testing::Message() << count << " elements, in at " << in << ", out at " << out
                                                << (points ? ", points" : ", directions"));
                std::vector<float> start(1400);
                for (float& f : start) f = random.uniform(-4, 4);
                // A first element of -0 can give sums of -0, namely in a row whose three factors
                // are positive. Random values would hardly ever reach that case.
                start[in] = start[in + 1] = start[in + 2] = -0.0f;
                std::vector<float> expected = start;
                inTurn(expected, in, out, count, points);
                std::vector<float> actual = start;
                if (points) {
                    transformPointsStrided(m, actual.data() + in, kFloatsPerElement * sizeof(float),
                                           actual.data() + out, kFloatsPerElement * sizeof(float), count);
                } else {
                    transformDirections(m, reinterpret_cast<const Vector3*>(actual.data() + in),
                                        reinterpret_cast<Vector3*>(actual.data() + out), count);
                }
                // The whole buffer is compared, so a write before or after the output range fails
                // the test too.
                ASSERT_EQ(std::memcmp(actual.data(), expected.data(), actual.size() * sizeof(float)), 0);
            }
        }
    }
}

TEST(Matrix4x4Transform, TransposeSwapsPairs) {
    Matrix4x4 m;
    // Each element holds its storage index, so before the transpose get(r, c) is 4 * c + r, and
    // afterwards the row and column trade places.
    for (int i = 0; i < 16; ++i) m.m[i] = float(i);
    m.transpose();
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(m.get(r, c), float(4 * r + c));
        }
    }
}

TEST(Matrix3x3, AxisAngleIsCounterClockwiseRodrigues) {
    Matrix3x3 m;
    m.setAxisAngle({0, 0, 1}, kHalfPi);
    // A positive quarter turn about z takes x to y. The opposite sign convention would give -y.
    EXPECT_TRUE(vectorsNear(m.multiplyVector3({1, 0, 0}), {0, 1, 0}, 1e-6f));
    MathRandom random;
    Vector3 axis = random.unitVector();
    m.setAxisAngle(axis, 0.9f);
    Matrix3x3 expected;
    // The quaternion route gives a second derivation for an arbitrary axis, which the z-axis case
    // can't replace because most of its terms are zero.
    quaternionToMatrix3x3(axisAngleToQuaternion(axis, 0.9f), expected);
    EXPECT_TRUE(matricesNear(m, expected, 1e-6f));
}

TEST(Matrix3x3, EulerAnglesRotateZThenXThenY) {
    Vector3 angles{0.3f, -1.1f, 2.0f};
    Matrix3x3 m, rx, ry, rz;
    m.setEulerAngles(angles);
    rx.setAxisAngle({1, 0, 0}, angles.x);
    ry.setAxisAngle({0, 1, 0}, angles.y);
    rz.setAxisAngle({0, 0, 1}, angles.z);
    Matrix3x3 expected = ry;
    // The product is Ry * Rx * Rz. The rightmost factor acts first, so a vector turns about z,
    // then x, then y.
    expected.multiplyInPlace(rx).multiplyInPlace(rz);
    EXPECT_TRUE(matricesNear(m, expected, 1e-6f));
}

TEST(Matrix3x3, ScaleColumnsAndConversions) {
    Matrix4x4 wide;
    for (int i = 0; i < 16; ++i) wide.m[i] = float(i + 1);
    Matrix3x3 m;
    m.fromMatrix4x4(wide);
    // The conversion drops the fourth element of each column, here 4, 8 and 12, and the whole last
    // column.
    const float expected[9] = {1, 2, 3, 5, 6, 7, 9, 10, 11};
    EXPECT_EQ(std::memcmp(m.m, expected, sizeof(expected)), 0);
    m.scaleColumns({1, 2, -1});
    // Element (1, 1) was 6 and lies in the column scaled by 2. Element (2, 2) was 11 and is
    // negated.
    EXPECT_EQ(m.get(1, 1), 12.0f);
    EXPECT_EQ(m.get(2, 2), -11.0f);
    Matrix4x4 back;
    back.fromMatrix3x3(m);
    EXPECT_EQ(back.m[5], 12.0f);
    // Going back to 4x4 must fill in a zero translation and a corner of 1, not leave old values
    // there.
    EXPECT_EQ(back.m[12], 0.0f);
    EXPECT_EQ(back.m[15], 1.0f);
}

TEST(Matrix3x3, InvertTranspose) {
    Matrix3x3 m;
    // Unequal scales matter here: for a pure rotation the inverse transpose is the rotation
    // itself, so a function that did nothing would pass.
    m.setEulerAngles({0.2f, 0.4f, 0.6f}).scaleColumns({2, 3, 4});
    Matrix3x3 product = m;
    product.invertTranspose();
    // transpose(inverse(M)) · transpose(M) = I
    Matrix3x3 transposed = m;
    transposed.transpose();
    product.multiplyInPlace(transposed);
    EXPECT_TRUE(matricesNear(product, Matrix3x3::identity(), 1e-5f));

    Matrix3x3 singular = Matrix3x3::identity();
    singular.setColumn(1, {0, 0, 0});
    // No result flag is checked for this call, so the zero matrix is what shows that the input was
    // singular.
    singular.invertTranspose();
    Matrix3x3 zero;
    EXPECT_TRUE(matricesNear(singular, zero, 0));
}

TEST(LookRotation, EdgeCases) {
    Matrix3x3 m;
    // Zeroing first proves that the identity on failure was written by the call and not left from
    // before.
    m.setZero();
    EXPECT_TRUE(lookRotationMatrix({0, 0, 1}, {0, 1, 0}, m));
    EXPECT_TRUE(matricesNear(m, Matrix3x3::identity(), 0));
    m.setZero();
    // With up parallel to forward their cross product is zero, so no right axis can be derived.
    EXPECT_FALSE(lookRotationMatrix({0, 0, 2}, {0, 0, 1}, m));  // up parallel to forward
    EXPECT_TRUE(matricesNear(m, Matrix3x3::identity(), 0));
    m.setZero();
    EXPECT_FALSE(lookRotationMatrix({0, 0, 0}, {0, 1, 0}, m));
    EXPECT_TRUE(matricesNear(m, Matrix3x3::identity(), 0));
}

// A NaN or infinite direction is as unusable as a zero one: it must not come
// back as a "successful" matrix full of NaNs.
TEST(LookRotation, NonFiniteDirectionsGiveIdentityAndFalse) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Vector3 forward, up;
    };
    for (const Case& c : {Case{"NaN forward", {nan, 0, 1}, {0, 1, 0}}, Case{"infinite forward", {0, 0, inf}, {0, 1, 0}},
                          Case{"NaN up", {0, 0, 1}, {0, nan, 0}}, Case{"infinite up", {0, 0, 1}, {inf, 1, 0}}}) {
        Matrix3x3 m;
        m.setZero();
        EXPECT_FALSE(lookRotationMatrix(c.forward, c.up, m)) << c.name;
        EXPECT_TRUE(matricesNear(m, Matrix3x3::identity(), 0)) << c.name;
        Quaternion q{1, 2, 3, 4};
        EXPECT_FALSE(lookRotationQuaternion(c.forward, c.up, q)) << c.name;
        // The two forms fail differently: the matrix version writes identity, while the quaternion
        // version leaves its output as it was. Callers of the latter must set a fallback
        // beforehand or test the result.
        EXPECT_EQ(q, (Quaternion{1, 2, 3, 4})) << c.name;
    }
}

TEST(LookRotation, ColumnsAreRightUpForward) {
    Matrix3x3 m;
    // The inputs have lengths 3 and 2, so unit columns show that the function normalizes them.
    ASSERT_TRUE(lookRotationMatrix({3, 0, 0}, {0, 2, 0}, m));
    EXPECT_TRUE(vectorsNear(m.getColumn(2), {1, 0, 0}, 1e-6f));
    EXPECT_TRUE(vectorsNear(m.getColumn(1), {0, 1, 0}, 1e-6f));
    // Right is up cross forward, here (0, 0, -1). Swapping the operands would mirror the basis.
    EXPECT_TRUE(vectorsNear(m.getColumn(0), cross({0, 1, 0}, {1, 0, 0}), 1e-6f));
}

TEST(FromToRotation, MapsFromOntoToIncludingDegenerateCases) {
    struct Case {
        Vector3 from, to;
    };
    MathRandom random;
    // The fixed pairs cover equal and opposite directions, where the cross product of from and to
    // is zero and gives no rotation axis. The loop adds exact opposites of random vectors, so the
    // fallback isn't tested along the coordinate axes alone.
    std::vector<Case> cases = {{{1, 0, 0}, {1, 0, 0}}, {{1, 0, 0}, {-1, 0, 0}}, {{0, 1, 0}, {0, -1, 0}},
                               {{0, 0, 1}, {0, 0, -1}}, {{1, 0, 0}, {0, 1, 0}}};
    for (int i = 0; i < 30; ++i) {
        Vector3 from = random.unitVector();
        cases.push_back({from, random.unitVector()});
        cases.push_back({from, -from});
    }
    for (const Case& c : cases) {
        Matrix3x3 m;
        fromToRotation(m, c.from, c.to);
        EXPECT_TRUE(vectorsNear(m.multiplyVector3(c.from), c.to, 1e-4f));
        // A rotation: orthonormal columns with determinant +1.
        Vector3 x = m.getColumn(0), y = m.getColumn(1), z = m.getColumn(2);
        // Negating all three axes would also send a vector to its opposite, but with determinant
        // -1. This check rejects such a reflection.
        EXPECT_NEAR(dot(cross(x, y), z), 1.0f, 1e-4f);
        EXPECT_NEAR(dot(x, y), 0.0f, 1e-4f);
    }
    Matrix3x3 same;
    // Equal inputs must give the exact identity, without rounding noise.
    fromToRotation(same, {0, 0.6f, 0.8f}, {0, 0.6f, 0.8f});
    EXPECT_TRUE(matricesNear(same, Matrix3x3::identity(), 0));
    // from = x: the first candidate axis (0, z, -y) is zero, so the fallback (-z, 0, x) is used:
    // a half turn about the up axis it builds, which leaves that axis alone.
    Matrix3x3 half;
    fromToRotation(half, {1, 0, 0}, {-1, 0, 0});
    // For from = (1, 0, 0) the fallback (-z, 0, x) is (0, 0, 1), and its cross product with from
    // gives up = (0, 1, 0). The half turn about y therefore keeps up and reverses both from and
    // left.
    Vector3 left = normalize(Vector3{0, 0, 1});
    Vector3 up = cross(left, {1, 0, 0});
    EXPECT_TRUE(vectorsNear(half.multiplyVector3(up), up, 1e-6f));
    EXPECT_TRUE(vectorsNear(half.multiplyVector3(left), -left, 1e-6f));
}

}  // namespace
}  // namespace engine
