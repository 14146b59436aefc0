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

// Packed three-float transform; withTranslation selects points or directions.
// Element by element as if read and written in turn, so in and out may be the same stream.
//
// Every component is ((m_r * x + m_{4+r} * y) + m_{8+r} * z) + t_r, rounded
// step by step as written; directions add a zero translation too, so that a
// -0 sum comes out as +0 as it always has.
template <bool withTranslation>
void transformPackedElements(const float* c, const Vector3* in, Vector3* out, size_t from, size_t count) {
    // Plain element loop, which the compiler vectorises across elements; its
    // run-time overlap check keeps the element order.
    for (size_t i = from; i < count; ++i) {
        const float x = in[i].x, y = in[i].y, z = in[i].z;
        out[i].x = c[0] * x + c[4] * y + c[8] * z + c[12];
        out[i].y = c[1] * x + c[5] * y + c[9] * z + c[13];
        out[i].z = c[2] * x + c[6] * y + c[10] * z + c[14];
    }
}

#if ENGINE_MATH_SSE && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define ENGINE_TRANSFORM_BLOCKS 1
// Where the processor has them, blocks of four elements in three-operand
// instructions. Three 16-byte loads; five shuffles turn them into x, y and z
// lanes; the sums run lane by lane in the order above; six shuffles
// interleave the results for three 16-byte stores: 42 instructions a block,
// where the two-operand loop the compiler makes of the element loop needs 58,
// a fifth of them register copies and spill reloads.
//
// Each block's loads are issued before the previous block's stores. Arrays
// allocated back to back often lie a multiple of 4 KiB plus a few bytes apart
// (the allocator's header), and then a block's first load shares its low
// twelve address bits with the last store before it: the processor takes it
// for a load that may depend on the store and holds it back. The element loop
// loses 4-7% there, by an amount that moves with the placement of its code;
// loaded a block ahead, the loads are older than the stores they resemble,
// and nothing holds them back.
//
// `c` holds the twelve coefficients, each broadcast: m0 m4 m8 t0, m1 m5 m9 t1,
// m2 m6 m10 t2. Transforms blocks * 4 elements; blocks > 0.
__attribute__((noinline, target("avx"))) void transformBlocksAvx(const __m128* c, const float* in, float* out,
                                                                  size_t blocks) {
    const __m128 m0 = c[0], m4 = c[1], m8 = c[2], t0 = c[3];
    const __m128 m1 = c[4], m5 = c[5], m9 = c[6], t1 = c[7];
    const __m128 m2 = c[8], m6 = c[9], m10 = c[10], t2 = c[11];
    __m128 p = _mm_loadu_ps(in);      // x0 y0 z0 x1
    __m128 q = _mm_loadu_ps(in + 4);  // y1 z1 x2 y2
    __m128 r = _mm_loadu_ps(in + 8);  // z2 x3 y3 z3
    for (size_t b = 0; b < blocks; ++b, in += 12, out += 12) {
        const __m128 xy = _mm_shuffle_ps(q, r, _MM_SHUFFLE(2, 1, 3, 2));   // x2 y2 x3 y3
        const __m128 yz = _mm_shuffle_ps(p, q, _MM_SHUFFLE(1, 0, 2, 1));   // y0 z0 y1 z1
        const __m128 x = _mm_shuffle_ps(p, xy, _MM_SHUFFLE(2, 0, 3, 0));   // x0 x1 x2 x3
        const __m128 y = _mm_shuffle_ps(yz, xy, _MM_SHUFFLE(3, 1, 2, 0));  // y0 y1 y2 y3
        const __m128 z = _mm_shuffle_ps(yz, r, _MM_SHUFFLE(3, 0, 3, 1));   // z0 z1 z2 z3
        if (b + 1 < blocks) {
            p = _mm_loadu_ps(in + 12);
            q = _mm_loadu_ps(in + 16);
            r = _mm_loadu_ps(in + 20);
        }
        const __m128 ox = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m0, x), _mm_mul_ps(m4, y)), _mm_mul_ps(m8, z)), t0);
        const __m128 oy = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m1, x), _mm_mul_ps(m5, y)), _mm_mul_ps(m9, z)), t1);
        const __m128 oz =
            _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(m2, x), _mm_mul_ps(m6, y)), _mm_mul_ps(m10, z)), t2);
        const __m128 evens = _mm_shuffle_ps(ox, oy, _MM_SHUFFLE(2, 0, 2, 0));  // X0 X2 Y0 Y2
        const __m128 mixed = _mm_shuffle_ps(oz, ox, _MM_SHUFFLE(3, 1, 2, 0));  // Z0 Z2 X1 X3
        const __m128 odds = _mm_shuffle_ps(oy, oz, _MM_SHUFFLE(3, 1, 3, 1));   // Y1 Y3 Z1 Z3
        _mm_storeu_ps(out, _mm_shuffle_ps(evens, mixed, _MM_SHUFFLE(2, 0, 2, 0)));     // X0 Y0 Z0 X1
        _mm_storeu_ps(out + 4, _mm_shuffle_ps(odds, evens, _MM_SHUFFLE(3, 1, 2, 0)));  // Y1 Z1 X2 Y2
        _mm_storeu_ps(out + 8, _mm_shuffle_ps(mixed, odds, _MM_SHUFFLE(3, 1, 3, 1)));  // Z2 X3 Y3 Z3
    }
}

bool hasAvx() {
    static const bool has = __builtin_cpu_supports("avx");
    return has;
}
#else
#define ENGINE_TRANSFORM_BLOCKS 0
#endif

template <bool withTranslation>
void transformPacked(const Matrix4x4& matrix, const Vector3* in, Vector3* out, size_t count) {
    float c[16];
    for (int i = 0; i < 12; ++i) c[i] = matrix.m[i];
    for (int i = 12; i < 16; ++i) c[i] = withTranslation ? matrix.m[i] : 0.0f;
    size_t done = 0;
#if ENGINE_TRANSFORM_BLOCKS
    // A block reads its four elements before it writes any (and the next
    // block's before it writes this one's): the same as in turn unless out
    // starts after in and less than two blocks past it.
    const ptrdiff_t ahead = reinterpret_cast<const uint8_t*>(out) - reinterpret_cast<const uint8_t*>(in);
    if (count >= 4 && (ahead <= 0 || ahead >= ptrdiff_t(8 * sizeof(Vector3))) && hasAvx()) {
        const __m128 broadcast[12] = {_mm_set1_ps(c[0]), _mm_set1_ps(c[4]),  _mm_set1_ps(c[8]),  _mm_set1_ps(c[12]),
                                      _mm_set1_ps(c[1]), _mm_set1_ps(c[5]),  _mm_set1_ps(c[9]),  _mm_set1_ps(c[13]),
                                      _mm_set1_ps(c[2]), _mm_set1_ps(c[6]),  _mm_set1_ps(c[10]), _mm_set1_ps(c[14])};
        transformBlocksAvx(broadcast, &in->x, &out->x, count / 4);
        done = count / 4 * 4;
    }
#endif
    transformPackedElements<withTranslation>(c, in, out, done, count);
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
