#include "math/Matrix4x4.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "math/Matrix3x3.h"
#include "math/internal/Simd.h"

namespace engine {

namespace {

constexpr float kIdentity4x4[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

Matrix4x4 Matrix4x4::identity() {
    Matrix4x4 result;
    std::memcpy(result.m, kIdentity4x4, sizeof(result.m));
    return result;
}

Matrix4x4& Matrix4x4::setIdentity() {
    std::memcpy(m, kIdentity4x4, sizeof(m));
    return *this;
}

Matrix4x4& Matrix4x4::setZero() {
    std::memset(m, 0, sizeof(m));
    return *this;
}

Matrix4x4& Matrix4x4::copyFrom(const Matrix4x4& other) {
    std::memmove(m, other.m, sizeof(m));
    return *this;
}

Matrix4x4& Matrix4x4::fromMatrix3x3(const Matrix3x3& other) {
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) {
            m[4 * column + row] = other.m[3 * column + row];
        }
    }
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::setTranslate(const Vector3& t) {
    setIdentity();
    m[12] = t.x;
    m[13] = t.y;
    m[14] = t.z;
    return *this;
}

Matrix4x4& Matrix4x4::setScale(const Vector3& s) {
    setZero();
    m[0] = s.x;
    m[5] = s.y;
    m[10] = s.z;
    m[15] = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::applyScale(const Vector3& s) {
    for (int row = 0; row < 4; ++row) {
        m[row] *= s.x;
        m[4 + row] *= s.y;
        m[8 + row] *= s.z;
    }
    return *this;
}

Matrix4x4& Matrix4x4::applyTranslation(const Vector3& t) {
    for (int row = 0; row < 4; ++row) {
        m[12 + row] += m[row] * t.x + m[4 + row] * t.y + m[8 + row] * t.z;
    }
    return *this;
}

Matrix4x4& Matrix4x4::setAxisColumns(const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 copies[3] = {a, b, c};  // the axes may live inside this matrix
    for (int column = 0; column < 3; ++column) {
        m[4 * column] = copies[column].x;
        m[4 * column + 1] = copies[column].y;
        m[4 * column + 2] = copies[column].z;
        m[4 * column + 3] = 0.0f;
    }
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::setAxes(const Vector3& a, const Vector3& b, const Vector3& c) {
    Vector3 rows[3] = {a, b, c};
    for (int row = 0; row < 3; ++row) {
        m[row] = rows[row].x;
        m[4 + row] = rows[row].y;
        m[8 + row] = rows[row].z;
    }
    m[3] = m[7] = m[11] = 0.0f;
    m[12] = m[13] = m[14] = 0.0f;
    m[15] = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::setPositionAndAxes(const Vector3& position, const Vector3& xAxis, const Vector3& yAxis,
                                         const Vector3& zAxis) {
    Vector3 p = position;
    setAxisColumns(xAxis, yAxis, zAxis);
    m[12] = p.x;
    m[13] = p.y;
    m[14] = p.z;
    return *this;
}

Matrix4x4& Matrix4x4::setTR(const Vector3& t, const Quaternion& q) {
    Vector3 position = t;
    quaternionToMatrix4x4(q, *this);
    m[12] = position.x;
    m[13] = position.y;
    m[14] = position.z;
    return *this;
}

Matrix4x4& Matrix4x4::setTRS(const Vector3& t, const Quaternion& q, const Vector3& s) {
    Vector3 position = t;
    Vector3 scaling = s;
    quaternionToMatrix4x4(q, *this);
    for (int row = 0; row < 3; ++row) {
        m[row] *= scaling.x;
        m[4 + row] *= scaling.y;
        m[8 + row] *= scaling.z;
    }
    m[12] = position.x;
    m[13] = position.y;
    m[14] = position.z;
    return *this;
}

Matrix4x4& Matrix4x4::setTRInverse(const Vector3& t, const Quaternion& q) {
    Vector3 negated = -t;
    quaternionToMatrix4x4(conjugate(q), *this);
    m[12] = m[0] * negated.x + m[4] * negated.y + m[8] * negated.z;
    m[13] = m[1] * negated.x + m[5] * negated.y + m[9] * negated.z;
    m[14] = m[2] * negated.x + m[6] * negated.y + m[10] * negated.z;
    return *this;
}

Matrix4x4& Matrix4x4::setFrustum(float left, float right, float top, float bottom, float nearPlane, float farPlane) {
    setZero();
    m[0] = 2.0f * nearPlane / (right - left);
    m[8] = (right + left) / (right - left);
    m[5] = 2.0f * nearPlane / (top - bottom);
    m[9] = (top + bottom) / (top - bottom);
    m[10] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    m[14] = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    m[11] = -1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::setPerspectiveCotangent(float cotangent, float nearPlane, float farPlane) {
    setZero();
    m[0] = cotangent;
    m[5] = cotangent;
    m[10] = (nearPlane + farPlane) / (nearPlane - farPlane);
    m[14] = 2.0f * nearPlane * farPlane / (nearPlane - farPlane);
    m[11] = -1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::setPerspective(float fovYDegrees, float aspect, float nearPlane, float farPlane) {
    float halfAngle = degreesToRadians(fovYDegrees * 0.5f);
    float cotangent = std::cos(halfAngle) / std::sin(halfAngle);
    setPerspectiveCotangent(cotangent, nearPlane, farPlane);
    m[0] = cotangent / aspect;
    return *this;
}

Matrix4x4& Matrix4x4::setOrtho(float left, float right, float bottom, float top, float nearPlane, float farPlane) {
    setZero();
    m[0] = 2.0f / (right - left);
    m[12] = -(right + left) / (right - left);
    m[5] = 2.0f / (top - bottom);
    m[13] = -(top + bottom) / (top - bottom);
    m[10] = -2.0f / (farPlane - nearPlane);
    m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
    m[15] = 1.0f;
    return *this;
}

Matrix4x4& Matrix4x4::adjustClipPlanes(float oldNear, float newNear, float newFar) {
    if (m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f) {
        m[10] = -2.0f / (newFar - newNear);
        m[14] = -(newNear + newFar) / (newFar - newNear);
        return *this;
    }
    float width = 2.0f * oldNear / m[0];
    float height = 2.0f * oldNear / m[5];
    float right = (m[8] + 1.0f) * 0.5f * width;
    float left = right - width;
    float top = (m[9] + 1.0f) * 0.5f * height;
    float bottom = top - height;
    float ratio = newNear / oldNear;
    return setFrustum(left * ratio, right * ratio, top * ratio, bottom * ratio, newNear, newFar);
}

float Matrix4x4::determinant() const {
    // Cofactor expansion along column 0, with the 2x2 minors of rows 2-3 shared.
    float a = m[0], b = m[4], c = m[8], d = m[12];
    float e = m[1], f = m[5], g = m[9], h = m[13];
    float i = m[2], j = m[6], k = m[10], l = m[14];
    float n = m[3], o = m[7], p = m[11], q = m[15];
    float kq = k * q - l * p;
    float jq = j * q - l * o;
    float jp = j * p - k * o;
    float iq = i * q - l * n;
    float ip = i * p - k * n;
    float io = i * o - j * n;
    return a * (f * kq - g * jq + h * jp) - b * (e * kq - g * iq + h * ip) + c * (e * jq - f * iq + h * io) -
           d * (e * jp - f * ip + g * io);
}

Matrix4x4& Matrix4x4::transpose() {
    std::swap(m[1], m[4]);
    std::swap(m[2], m[8]);
    std::swap(m[3], m[12]);
    std::swap(m[6], m[9]);
    std::swap(m[7], m[13]);
    std::swap(m[11], m[14]);
    return *this;
}

Matrix4x4& Matrix4x4::multiplyInPlace(const Matrix4x4& other) {
    multiplyMatrix4x4(*this, other, *this);
    return *this;
}

bool Matrix4x4::isIdentity(float tolerance) const {
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(m[i] - kIdentity4x4[i]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

bool Matrix4x4::approximatelyEqual(const Matrix4x4& a, const Matrix4x4& b, float tolerance) {
    for (int i = 0; i < 16; ++i) {
        if (!(std::fabs(a.m[i] - b.m[i]) <= tolerance)) {
            return false;
        }
    }
    return true;
}

int Matrix4x4::classifyScale(float tolerance) const {
    float a = m[0] * m[0] + m[1] * m[1] + m[2] * m[2];
    float b = m[4] * m[4] + m[5] * m[5] + m[6] * m[6];
    float c = m[8] * m[8] + m[9] * m[9] + m[10] * m[10];
    // The common case first, as one branch: three axes of unit length (a NaN
    // fails the tests and takes the full path).
    const float unitLow = 1.0f - tolerance;
    const float unitHigh = 1.0f + tolerance;
    if ((a >= unitLow) & (a <= unitHigh) & (b >= unitLow) & (b <= unitHigh) & (c >= unitLow) & (c <= unitHigh)) {
        return 0;
    }
    // fmin and fmax written out (the library's are calls here): a NaN operand
    // gives the other one, as theirs do.
    const auto lower = [](float x, float y) { return y < x || x != x ? y : x; };
    const auto higher = [](float x, float y) { return y > x || x != x ? y : x; };
    float lo = lower(a, lower(b, c));
    float hi = higher(a, higher(b, c));
    if (1.0f - tolerance <= lo && hi <= 1.0f + tolerance) {
        return 0;
    }
    if (lo != 0.0f && std::sqrt(hi) / std::sqrt(lo) < 1.0f + tolerance) {
        return 1;
    }
    return 2;
}

void multiplyAffine(const Matrix4x4& a, const Matrix4x4& b, Matrix4x4& out) {
    float x[16];
    float y[16];
    std::memcpy(x, a.m, sizeof(x));
    std::memcpy(y, b.m, sizeof(y));
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row) {
            out.m[4 * column + row] =
                x[row] * y[4 * column] + x[4 + row] * y[4 * column + 1] + x[8 + row] * y[4 * column + 2];
        }
    }
    for (int row = 0; row < 3; ++row) {
        out.m[12 + row] += x[12 + row];
    }
    out.m[3] = out.m[7] = out.m[11] = 0.0f;
    out.m[15] = 1.0f;
}

namespace {

// Streams may use any byte stride, so elements are copied rather than referenced.
inline Vector3 loadElement(const void* base, size_t stride, size_t index) {
    Vector3 v;
    std::memcpy(&v, static_cast<const uint8_t*>(base) + index * stride, sizeof(v));
    return v;
}

// Strided three-float transform; withTranslation selects points or directions.
// Reads each element completely before writing it, so in and out may be the same stream.
template <bool withTranslation>
void transformPacked(const Matrix4x4& matrix, const Vector3* in, Vector3* out, size_t count) {
    // Plain element loop, which the compiler vectorises across elements; its
    // run-time overlap check keeps the element order of the strided path.
    const float m0 = matrix.m[0], m1 = matrix.m[1], m2 = matrix.m[2];
    const float m4 = matrix.m[4], m5 = matrix.m[5], m6 = matrix.m[6];
    const float m8 = matrix.m[8], m9 = matrix.m[9], m10 = matrix.m[10];
    const float t0 = withTranslation ? matrix.m[12] : 0.0f;
    const float t1 = withTranslation ? matrix.m[13] : 0.0f;
    const float t2 = withTranslation ? matrix.m[14] : 0.0f;
    for (size_t i = 0; i < count; ++i) {
        const float x = in[i].x, y = in[i].y, z = in[i].z;
        out[i].x = m0 * x + m4 * y + m8 * z + t0;
        out[i].y = m1 * x + m5 * y + m9 * z + t1;
        out[i].z = m2 * x + m6 * y + m10 * z + t2;
    }
}

template <bool withTranslation>
void transformStrided(const Matrix4x4& matrix, const void* in, size_t inStride, void* out, size_t outStride,
                      size_t count) {
    const float* m = matrix.m;
    bool packed = inStride == sizeof(Vector3) && outStride == sizeof(Vector3) &&
                  reinterpret_cast<uintptr_t>(in) % alignof(Vector3) == 0 &&
                  reinterpret_cast<uintptr_t>(out) % alignof(Vector3) == 0;
    if (packed) {
        transformPacked<withTranslation>(matrix, static_cast<const Vector3*>(in), static_cast<Vector3*>(out), count);
        return;
    }
#if ENGINE_MATH_SSE
    __m128 c0 = _mm_loadu_ps(m);
    __m128 c1 = _mm_loadu_ps(m + 4);
    __m128 c2 = _mm_loadu_ps(m + 8);
    __m128 c3 = withTranslation ? _mm_loadu_ps(m + 12) : _mm_setzero_ps();
    auto one = [&](size_t i) {
        Vector3 p = loadElement(in, inStride, i);
        __m128 r = _mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.x)), _mm_mul_ps(c1, _mm_set1_ps(p.y)));
        r = _mm_add_ps(r, _mm_mul_ps(c2, _mm_set1_ps(p.z)));
        if (withTranslation) {
            r = _mm_add_ps(r, c3);
        }
        uint8_t* o = static_cast<uint8_t*>(out) + i * outStride;
        _mm_storel_pi(reinterpret_cast<__m64*>(o), r);
        _mm_store_ss(reinterpret_cast<float*>(o + 8), _mm_movehl_ps(r, r));
    };
#else
    auto one = [&](size_t i) {
        Vector3 p = loadElement(in, inStride, i);
        Vector3 r{m[0] * p.x + m[4] * p.y + m[8] * p.z, m[1] * p.x + m[5] * p.y + m[9] * p.z,
                  m[2] * p.x + m[6] * p.y + m[10] * p.z};
        if (withTranslation) {
            r.x += m[12];
            r.y += m[13];
            r.z += m[14];
        }
        storeElement(out, outStride, i, r);
    };
#endif
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        one(i);
        one(i + 1);
        one(i + 2);
        one(i + 3);
    }
    for (; i < count; ++i) {
        one(i);
    }
}

}  // namespace

void transformDirections(const Matrix4x4& matrix, const Vector3* in, Vector3* out, size_t count) {
    transformStrided<false>(matrix, in, sizeof(Vector3), out, sizeof(Vector3), count);
}

void transformDirectionsStrided(const Matrix4x4& matrix, const void* in, size_t inStride, void* out, size_t outStride,
                                size_t count) {
    transformStrided<false>(matrix, in, inStride, out, outStride, count);
}

void transformPointsStrided(const Matrix4x4& matrix, const void* in, size_t inStride, void* out, size_t outStride,
                            size_t count) {
    transformStrided<true>(matrix, in, inStride, out, outStride, count);
}

}  // namespace engine
