#pragma once
// 4x4 float matrix, column-major, acting on column vectors: the element of row
// r, column c is m[4c + r]; columns 0-2 are the x, y and z axes and m[12..14]
// the translation. In A·B, B is applied first. Projections follow the classic
// GL clip conventions (view looks down -z, clip depth -1..1).
//
// Methods change the matrix they are called on and return it. Pure
// computation: any thread, no allocation, no reports; degenerate input gives
// false and the defined output each function states.

#include <cmath>
#include <cstddef>
#include <type_traits>

#include "math/MathUtils.h"
#include "math/Quaternion.h"
#include "math/Vector3.h"
#include "math/Vector4.h"
#include "math/internal/Simd.h"

namespace engine {

struct Matrix3x3;

struct Matrix4x4 {
    float m[16] = {};

    float& operator[](int index) { return m[index]; }
    const float& operator[](int index) const { return m[index]; }
    float& get(int row, int column) { return m[4 * column + row]; }
    float get(int row, int column) const { return m[4 * column + row]; }
    Vector4 getColumn(int column) const {
        return {m[4 * column], m[4 * column + 1], m[4 * column + 2], m[4 * column + 3]};
    }
    Vector4 getRow(int row) const { return {m[row], m[4 + row], m[8 + row], m[12 + row]}; }
    Vector3 getPosition() const { return {m[12], m[13], m[14]}; }
    // Length of the x axis (column 0, rows 0-2): the scale of a uniformly scaled matrix.
    float firstAxisLength() const { return std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]); }

    static Matrix4x4 identity();

    Matrix4x4& setIdentity();
    Matrix4x4& setZero();
    Matrix4x4& copyFrom(const Matrix4x4& other);
    // Upper-left 3x3 from other; no translation, m[15] = 1.
    Matrix4x4& fromMatrix3x3(const Matrix3x3& other);
    Matrix4x4& setTranslate(const Vector3& t);
    Matrix4x4& setScale(const Vector3& s);
    // this = this·diag(s, 1).
    Matrix4x4& applyScale(const Vector3& s);
    // this = this·T(t).
    Matrix4x4& applyTranslation(const Vector3& t);
    // Columns 0-2 = a, b, c; no translation.
    Matrix4x4& setAxisColumns(const Vector3& a, const Vector3& b, const Vector3& c);
    // Rows 0-2 of the rotation part = a, b, c (the inverse rotation for orthonormal axes).
    Matrix4x4& setAxes(const Vector3& a, const Vector3& b, const Vector3& c);
    Matrix4x4& setPositionAndAxes(const Vector3& position, const Vector3& xAxis, const Vector3& yAxis,
                                  const Vector3& zAxis);
    // T(t)·R(q).
    Matrix4x4& setTR(const Vector3& t, const Quaternion& q);
    // T(t)·R(q)·S(s).
    Matrix4x4& setTRS(const Vector3& t, const Quaternion& q, const Vector3& s);
    // R(q)⁻¹·T(−t), the inverse of setTR for a unit q.
    Matrix4x4& setTRInverse(const Vector3& t, const Quaternion& q);

    // Note the argument order: top before bottom.
    Matrix4x4& setFrustum(float left, float right, float top, float bottom, float nearPlane, float farPlane);
    Matrix4x4& setPerspectiveCotangent(float cotangent, float nearPlane, float farPlane);
    // Vertical field of view in degrees.
    Matrix4x4& setPerspective(float fovYDegrees, float aspect, float nearPlane, float farPlane);
    // Note the argument order: bottom before top.
    Matrix4x4& setOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane);
    // Replaces the near and far planes of a perspective or orthographic projection.
    Matrix4x4& adjustClipPlanes(float oldNear, float newNear, float newFar);

    float determinant() const;
    // out = inverse(in); out may be in. A matrix that elimination with partial
    // pivoting finds singular (an exactly zero pivot) gives the zero matrix and false.
    static bool invert(const Matrix4x4& in, Matrix4x4& out);
    // Inverse of an affine matrix; out may be in. When the squared 3x3
    // determinant is below kSingularSquaredDeterminant, out is all zeros and false.
    static bool invertAffine(const Matrix4x4& in, Matrix4x4& out);
    Matrix4x4& transpose();
    // this = this·other; other may be this.
    Matrix4x4& multiplyInPlace(const Matrix4x4& other);

    bool isIdentity(float tolerance) const;
    static bool approximatelyEqual(const Matrix4x4& a, const Matrix4x4& b, float tolerance);
    // 0 no scale, 1 uniform scale, 2 non-uniform scale (of columns 0-2).
    int classifyScale(float tolerance) const;

    // M·(p, 1) without division by w.
    Vector3 multiplyPoint3(const Vector3& p) const {
        return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
    }
    // Upper-left 3x3 · v.
    Vector3 multiplyVector3(const Vector3& v) const {
        return {m[0] * v.x + m[4] * v.y + m[8] * v.z, m[1] * v.x + m[5] * v.y + m[9] * v.z,
                m[2] * v.x + m[6] * v.y + m[10] * v.z};
    }
    Vector4 multiplyVector4(const Vector4& v) const {
        return {m[0] * v.x + m[4] * v.y + m[8] * v.z + m[12] * v.w, m[1] * v.x + m[5] * v.y + m[9] * v.z + m[13] * v.w,
                m[2] * v.x + m[6] * v.y + m[10] * v.z + m[14] * v.w,
                m[3] * v.x + m[7] * v.y + m[11] * v.z + m[15] * v.w};
    }
};

static_assert(sizeof(Matrix4x4) == 64);
static_assert(std::is_trivially_copyable_v<Matrix4x4> && std::is_standard_layout_v<Matrix4x4>);

// out = a·b (column j of out = a·column j of b). out may be a or b. Inline:
// it sits in the transform and culling loops.
inline void multiplyMatrix4x4(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out);

// The rotation of q (taken as unit length), no translation. Inline, so that a
// loop of conversions is compiled as one.
inline void quaternionToMatrix4x4(const Quaternion& q, Matrix4x4& out) {
#if ENGINE_MATH_SSE
    // writeQuaternionRotation lane by lane: the same products and sums, so the
    // same bits, written as four column stores instead of sixteen element ones.
    // q is read before the first store, so it may live inside out.
    const __m128 v = _mm_loadu_ps(&q.x);                         // x y z w
    const __m128 v2 = _mm_mul_ps(v, _mm_set1_ps(2.0f));          // x2 y2 z2 w2
    const __m128 squares = _mm_mul_ps(v, v2);                    // xx yy zz
    const __m128 crosses = _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 1, 0)),
                                      _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 2, 2, 1)));  // xy yz xz
    const __m128 wTerms = _mm_mul_ps(_mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3)),
                                     _mm_shuffle_ps(v2, v2, _MM_SHUFFLE(3, 1, 0, 2)));  // wz wx wy
    const __m128 sums = _mm_add_ps(_mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 0, 0, 1)),
                                   _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 1, 2, 2)));  // yy+zz xx+zz xx+yy
    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
    const __m128 diagonal = _mm_and_ps(_mm_sub_ps(_mm_set1_ps(1.0f), sums), lane3);  // m0 m5 m10 0
    const __m128 plus = _mm_and_ps(_mm_add_ps(crosses, wTerms), lane3);              // m1 m6 m8 0
    const __m128 minus = _mm_and_ps(_mm_sub_ps(crosses, wTerms), lane3);             // m4 m9 m2 0
    const __m128 column0 = _mm_shuffle_ps(_mm_unpacklo_ps(diagonal, plus), minus, _MM_SHUFFLE(3, 2, 1, 0));
    const __m128 column1 = _mm_shuffle_ps(_mm_shuffle_ps(minus, diagonal, _MM_SHUFFLE(1, 1, 0, 0)), plus,
                                          _MM_SHUFFLE(3, 1, 2, 0));
    const __m128 column2 = _mm_shuffle_ps(_mm_shuffle_ps(plus, minus, _MM_SHUFFLE(1, 1, 2, 2)), diagonal,
                                          _MM_SHUFFLE(3, 2, 2, 0));
    simd::storeFloat4(out.m, column0);
    simd::storeFloat4(out.m + 4, column1);
    simd::storeFloat4(out.m + 8, column2);
    simd::storeFloat4(out.m + 12, _mm_setr_ps(0.0f, 0.0f, 0.0f, 1.0f));
#else
    Quaternion copy = q;  // q may live inside out
    writeQuaternionRotation<4>(copy, out.m);
    out.m[3] = out.m[7] = out.m[11] = 0.0f;
    out.m[12] = out.m[13] = out.m[14] = 0.0f;
    out.m[15] = 1.0f;
#endif
}
// out = a·b using rows 0-2 only; out is affine (m[3], m[7], m[11] = 0, m[15] = 1). out may be a or b.
void multiplyAffine(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out);

// out[i] = upper-left 3x3 · in[i]. in and out may be the same array.
void transformDirections(const Matrix4x4& matrix, const Vector3* in, Vector3* out, size_t count);
// As transformDirections over arrays whose elements lie the given number of bytes apart.
void transformDirectionsStrided(const Matrix4x4& matrix, const void* in, size_t inStride, void* out, size_t outStride,
                                size_t count);
// out = rows 0-2 of M·(x, y, z, 1); no division by w.
void transformPointsStrided(const Matrix4x4& matrix, const void* in, size_t inStride, void* out, size_t outStride,
                            size_t count);

inline void multiplyMatrix4x4(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out) {
#if ENGINE_MATH_SSE
    // All of a is in registers before the first store, and column j of b is
    // read before column j of out is written and never after, so out may alias
    // a or b. Column by column, the loop needs a's four columns and one of b's
    // live at a time, which leaves the broadcasts room in registers.
    const __m128 a0 = _mm_loadu_ps(a.m);
    const __m128 a1 = _mm_loadu_ps(a.m + 4);
    const __m128 a2 = _mm_loadu_ps(a.m + 8);
    const __m128 a3 = _mm_loadu_ps(a.m + 12);
    // The lanes are broadcast with the integer shuffle: it writes a fresh
    // register, where the float shuffle would need a copy of b's column first.
    for (int j = 0; j < 16; j += 4) {
        const __m128i bits = _mm_castps_si128(_mm_loadu_ps(b.m + j));
        __m128 r = _mm_mul_ps(a0, _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(0, 0, 0, 0))));
        __m128 s = _mm_mul_ps(a1, _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(1, 1, 1, 1))));
        r = _mm_add_ps(r, _mm_mul_ps(a2, _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(2, 2, 2, 2)))));
        s = _mm_add_ps(s, _mm_mul_ps(a3, _mm_castsi128_ps(_mm_shuffle_epi32(bits, _MM_SHUFFLE(3, 3, 3, 3)))));
        simd::storeFloat4(out.m + j, _mm_add_ps(r, s));
    }
#else
    // Copies first, so out may alias a or b.
    float x[16];
    float y[16];
    for (int i = 0; i < 16; ++i) {
        x[i] = a.m[i];
        y[i] = b.m[i];
    }
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            out.m[4 * column + row] = x[row] * y[4 * column] + x[4 + row] * y[4 * column + 1] +
                                      x[8 + row] * y[4 * column + 2] + x[12 + row] * y[4 * column + 3];
        }
    }
#endif
}

// Inline: per-instance inverses run it in tight loops.
inline bool Matrix4x4::invertAffine(const Matrix4x4& in, Matrix4x4& out) {
#if ENGINE_MATH_SSE
    // The scalar form below, lane by lane: the same products, differences,
    // sign flips and sums in the same order, so the results are bit for bit
    // the same. Lane 3 of the working vectors is unused.
    const __m128 c0 = _mm_loadu_ps(in.m);
    const __m128 c1 = _mm_loadu_ps(in.m + 4);
    const __m128 c2 = _mm_loadu_ps(in.m + 8);
    const __m128 c3 = _mm_loadu_ps(in.m + 12);
    const __m128 zero = _mm_setzero_ps();
    const __m128 signs = _mm_set1_ps(-0.0f);

    // The determinant's six products: (a0 a5 a10, a4 a9 a2, a8 a1 a6) and
    // (-a8 a5 a2, -a4 a1 a10, -a0 a9 a6).
    const __m128 lo01 = _mm_unpacklo_ps(c0, c1);                                   // a0 a4 a1 a5
    const __m128 lo12 = _mm_unpacklo_ps(c1, c2);                                   // a4 a8 a5 a9
    const __m128 hi20 = _mm_unpackhi_ps(c2, c0);                                   // a10 a2 a11 a3
    const __m128 x048 = _mm_shuffle_ps(lo01, c2, _MM_SHUFFLE(0, 0, 1, 0));         // a0 a4 a8
    const __m128 x591 = _mm_shuffle_ps(lo12, c0, _MM_SHUFFLE(1, 1, 3, 2));         // a5 a9 a1
    const __m128 x1026 = _mm_shuffle_ps(hi20, c1, _MM_SHUFFLE(2, 2, 1, 0));        // a10 a2 a6
    const __m128 x840 = _mm_shuffle_ps(x048, x048, _MM_SHUFFLE(2, 0, 1, 2));       // a8 a4 a0
    const __m128 x519 = _mm_shuffle_ps(x591, x591, _MM_SHUFFLE(1, 1, 2, 0));       // a5 a1 a9
    const __m128 x2106 = _mm_shuffle_ps(x1026, x1026, _MM_SHUFFLE(2, 2, 0, 1));    // a2 a10 a6
    const __m128 first = _mm_mul_ps(_mm_mul_ps(x048, x591), x1026);
    const __m128 second = _mm_mul_ps(_mm_mul_ps(_mm_xor_ps(x840, signs), x519), x2106);
    // Positive and negative products summed apart in term order (lane 0 the
    // positive sum, lane 1 the negative one), then combined once. maxps and
    // minps return their second operand when unordered, as the scalar form.
    const __m128 firstSplit = _mm_unpacklo_ps(_mm_max_ps(zero, first), _mm_min_ps(zero, first));
    const __m128 firstLast = _mm_unpackhi_ps(_mm_max_ps(zero, first), _mm_min_ps(zero, first));
    const __m128 secondSplit = _mm_unpacklo_ps(_mm_max_ps(zero, second), _mm_min_ps(zero, second));
    const __m128 secondLast = _mm_unpackhi_ps(_mm_max_ps(zero, second), _mm_min_ps(zero, second));
    __m128 sums = _mm_add_ps(zero, firstSplit);
    sums = _mm_add_ps(sums, _mm_movehl_ps(firstSplit, firstSplit));
    sums = _mm_add_ps(sums, firstLast);
    sums = _mm_add_ps(sums, secondSplit);
    sums = _mm_add_ps(sums, _mm_movehl_ps(secondSplit, secondSplit));
    sums = _mm_add_ps(sums, secondLast);
    const float det = _mm_cvtss_f32(sums) + _mm_cvtss_f32(_mm_shuffle_ps(sums, sums, _MM_SHUFFLE(1, 1, 1, 1)));
    if (!(det * det >= kSingularSquaredDeterminant)) {
        out.setZero();
        return false;
    }
    const __m128 inv = _mm_set1_ps(1.0f / det);

    // Cofactor columns: A B - C D, E B - F D, E C - F A with
    // A (a5 a1 a1), B (a10 a10 a6), C (a9 a9 a5), D (a6 a2 a2), E (a4 a0 a0), F (a8 a8 a4);
    // the middle lane of columns 0 and 2 and the outer lanes of column 1 negated.
    const __m128 hi12 = _mm_unpackhi_ps(c1, c2);                                   // a6 a10 a7 a11
    const __m128 hi01 = _mm_unpackhi_ps(c0, c1);                                   // a2 a6 a3 a7
    const __m128 va = _mm_shuffle_ps(lo01, lo01, _MM_SHUFFLE(2, 2, 2, 3));
    const __m128 ve = _mm_shuffle_ps(lo01, lo01, _MM_SHUFFLE(0, 0, 0, 1));
    const __m128 vb = _mm_shuffle_ps(hi12, hi12, _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 vc = _mm_shuffle_ps(lo12, lo12, _MM_SHUFFLE(2, 2, 3, 3));
    const __m128 vf = _mm_shuffle_ps(lo12, lo12, _MM_SHUFFLE(0, 0, 1, 1));
    const __m128 vd = _mm_shuffle_ps(hi01, hi01, _MM_SHUFFLE(0, 0, 0, 1));
    const __m128 middle = _mm_set_ps(0.0f, 0.0f, -0.0f, 0.0f);
    const __m128 outer = _mm_set_ps(0.0f, -0.0f, 0.0f, -0.0f);
    const __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 r0 = _mm_mul_ps(_mm_xor_ps(_mm_sub_ps(_mm_mul_ps(va, vb), _mm_mul_ps(vc, vd)), middle), inv);
    const __m128 r1 = _mm_mul_ps(_mm_xor_ps(_mm_sub_ps(_mm_mul_ps(ve, vb), _mm_mul_ps(vf, vd)), outer), inv);
    const __m128 r2 = _mm_mul_ps(_mm_xor_ps(_mm_sub_ps(_mm_mul_ps(ve, vc), _mm_mul_ps(vf, va)), middle), inv);
    const __m128 tx = _mm_shuffle_ps(c3, c3, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 ty = _mm_shuffle_ps(c3, c3, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 tz = _mm_shuffle_ps(c3, c3, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 moved =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, tx), _mm_mul_ps(r1, ty)), _mm_mul_ps(r2, tz));
    const __m128 translation = _mm_or_ps(_mm_and_ps(_mm_xor_ps(moved, signs), keep),
                                         _mm_andnot_ps(keep, _mm_set1_ps(1.0f)));
    _mm_storeu_ps(out.m, _mm_and_ps(r0, keep));
    _mm_storeu_ps(out.m + 4, _mm_and_ps(r1, keep));
    _mm_storeu_ps(out.m + 8, _mm_and_ps(r2, keep));
    _mm_storeu_ps(out.m + 12, translation);
    return true;
#else
    const float* a = in.m;
    // Positive and negative products summed apart, then combined once; the
    // split is branch-free (adding a zero leaves either sum as it was), so
    // matrices of mixed signs cost no mispredictions.
    float positive = 0.0f;
    float negative = 0.0f;
    const auto split = [&](float value) {
        positive += value < 0.0f ? 0.0f : value;  // std::max(value, 0.0f)
        negative += 0.0f < value ? 0.0f : value;  // std::min(value, 0.0f)
    };
    float term = a[0] * a[5] * a[10];
    split(term);
    term = a[4] * a[9] * a[2];
    split(term);
    term = a[8] * a[1] * a[6];
    split(term);
    term = -a[8] * a[5] * a[2];
    split(term);
    term = -a[4] * a[1] * a[10];
    split(term);
    term = -a[0] * a[9] * a[6];
    split(term);
    float det = positive + negative;
    if (!(det * det >= kSingularSquaredDeterminant)) {
        out.setZero();
        return false;
    }
    float inv = 1.0f / det;
    float r[9];
    r[0] = (a[5] * a[10] - a[9] * a[6]) * inv;
    r[1] = -(a[1] * a[10] - a[9] * a[2]) * inv;
    r[2] = (a[1] * a[6] - a[5] * a[2]) * inv;
    r[3] = -(a[4] * a[10] - a[8] * a[6]) * inv;
    r[4] = (a[0] * a[10] - a[8] * a[2]) * inv;
    r[5] = -(a[0] * a[6] - a[4] * a[2]) * inv;
    r[6] = (a[4] * a[9] - a[8] * a[5]) * inv;
    r[7] = -(a[0] * a[9] - a[8] * a[1]) * inv;
    r[8] = (a[0] * a[5] - a[4] * a[1]) * inv;
    float tx = a[12], ty = a[13], tz = a[14];
    out.m[0] = r[0];
    out.m[1] = r[1];
    out.m[2] = r[2];
    out.m[3] = 0.0f;
    out.m[4] = r[3];
    out.m[5] = r[4];
    out.m[6] = r[5];
    out.m[7] = 0.0f;
    out.m[8] = r[6];
    out.m[9] = r[7];
    out.m[10] = r[8];
    out.m[11] = 0.0f;
    out.m[12] = -(r[0] * tx + r[3] * ty + r[6] * tz);
    out.m[13] = -(r[1] * tx + r[4] * ty + r[7] * tz);
    out.m[14] = -(r[2] * tx + r[5] * ty + r[8] * tz);
    out.m[15] = 1.0f;
    return true;
#endif
}

}  // namespace engine
