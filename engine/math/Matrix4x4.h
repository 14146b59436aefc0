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
    Quaternion copy = q;  // q may live inside out
    writeQuaternionRotation<4>(copy, out.m);
    out.m[3] = out.m[7] = out.m[11] = 0.0f;
    out.m[12] = out.m[13] = out.m[14] = 0.0f;
    out.m[15] = 1.0f;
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
    // Every input is in registers before the first store, so out may alias a or b.
    __m128 a0 = _mm_loadu_ps(a.m);
    __m128 a1 = _mm_loadu_ps(a.m + 4);
    __m128 a2 = _mm_loadu_ps(a.m + 8);
    __m128 a3 = _mm_loadu_ps(a.m + 12);
    __m128 b0 = _mm_loadu_ps(b.m);
    __m128 b1 = _mm_loadu_ps(b.m + 4);
    __m128 b2 = _mm_loadu_ps(b.m + 8);
    __m128 b3 = _mm_loadu_ps(b.m + 12);
    auto column = [&](__m128 bj) {
        __m128 r = _mm_mul_ps(a0, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(0, 0, 0, 0)));
        __m128 s = _mm_mul_ps(a1, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(1, 1, 1, 1)));
        r = _mm_add_ps(r, _mm_mul_ps(a2, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(2, 2, 2, 2))));
        s = _mm_add_ps(s, _mm_mul_ps(a3, _mm_shuffle_ps(bj, bj, _MM_SHUFFLE(3, 3, 3, 3))));
        return _mm_add_ps(r, s);
    };
    __m128 r0 = column(b0);
    __m128 r1 = column(b1);
    __m128 r2 = column(b2);
    __m128 r3 = column(b3);
    _mm_storeu_ps(out.m, r0);
    _mm_storeu_ps(out.m + 4, r1);
    _mm_storeu_ps(out.m + 8, r2);
    _mm_storeu_ps(out.m + 12, r3);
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

}  // namespace engine
