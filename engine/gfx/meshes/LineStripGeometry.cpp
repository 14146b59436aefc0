#include "gfx/meshes/LineStripGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <emmintrin.h>

#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/meshes/LineParameters.h"
#include "math/Gradient.h"
#include "math/KeyframeCurve.h"

namespace engine {
namespace {

// Below this a squared segment length counts as zero; also the least total length.
constexpr float kTinySquaredLength = 1e-10f;
// Generation-space point components are at least this far from zero, so the
// cross product with a segment never collapses at the origin.
constexpr float kMinComponent = 1e-5f;
// Edge-line slopes are clamped to ±kSlopeClamp (a vertical edge stays finite).
constexpr float kSlopeClamp = 1e5f;
// Edge lines whose slopes differ by less than this are parallel.
constexpr float kParallelSlopes = 1e-4f;
// Blend of the mitre point: full from a squared side difference of 1/kMitreBlendScale.
constexpr float kMitreBlendScale = 4.0f;
// Mitres longer than this (for a half width of 1) are cut back to it.
constexpr float kMitreLimit = 4.0f;
constexpr float kMitreLimitSquared = kMitreLimit * kMitreLimit;
// Direction of a line whose points all coincide.
constexpr float kDefaultDirection[3] = {1.0f, 0.0f, 0.0f};
// Points beyond this generation-space z (behind a camera) turn their arcs over.
constexpr float kFlipZ = 0.0f;
// v of the centre vertex of a cap: the texture's middle line runs through it.
constexpr float kCapCentreV = 0.5f;

struct Vec2 {
    float x, y;
};

struct alignas(16) Point4 {
    float x, y, z, w;
};

struct LineStripScratch {
    Point4* points;
    float* xs;  // the same points as rows
    float* ys;
    float* zs;
    float* lengths;  // of the segment arriving at each point; entry 0 is 0
    Vec2* sides;     // unit vector across the strip at each point (padded by 3 zero entries)
    float* slopes;   // of each point's edge line through minus its side (padded to 4 after point 0)
    float* intercepts;
    Vec2* mitres;    // edge offset at each interior point, for a half width of 1
    float* times;    // distance along the line over its length, per point (padded to 4)
    ColorRGBA32* colours;  // per point (padded to 4), bytes 0 and 2 exchanged when the device wants it
    float* halfWidths;     // per point (padded to 4)
    float* us;             // per point (padded to 4)
    int32_t cornerSteps;
    int32_t capSteps;
    uint32_t count;
};

Vec2 rotateVector2(float x, float y, float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {x * c - y * s, x * s + y * c};
}

float atLeastMagnitude(float value) {
    return value < 0.0f ? std::min(value, -kMinComponent) : std::max(value, kMinComponent);
}

Vec2 segmentSideVector(const Point4& p, const float d[3]) {
    const float px = atLeastMagnitude(p.x), py = atLeastMagnitude(p.y), pz = atLeastMagnitude(p.z);
    const float cx = py * d[2] - pz * d[1];
    const float cy = pz * d[0] - px * d[2];
    const float lengthSquared = cx * cx + cy * cy;
    if (!(lengthSquared > 0.0f)) return {0.0f, 0.0f};
    const float inverse = 1.0f / std::sqrt(lengthSquared);
    return {cx * inverse, cy * inverse};
}

float edgeSlope(Vec2 side) {
    // -x / y, clamped; a zero y gives the clamp with the sign of -x.
    if (side.y == 0.0f) return side.x > 0.0f ? -kSlopeClamp : kSlopeClamp;
    return std::clamp(-side.x / side.y, -kSlopeClamp, kSlopeClamp);
}

Vec2 cornerMitreOffset(Vec2 a, Vec2 b) {
    const float ma = edgeSlope(a), mb = edgeSlope(b);
    const float ca = a.y - ma * a.x, cb = b.y - mb * b.x;
    if (std::fabs(ma - mb) < kParallelSlopes) return a;
    const float x = (cb - ca) / (ma - mb);
    const float y = ma * x + ca;
    const float dx = a.x - b.x, dy = a.y - b.y, sx = a.x + b.x, sy = a.y + b.y;
    const float f = std::min(std::clamp((dx * dx + dy * dy) * kMitreBlendScale, 0.0f, 1.0f),
                             std::clamp((sx * sx + sy * sy) * kMitreBlendScale, 0.0f, 1.0f));
    return {a.x + f * (x - a.x), a.y + f * (y - a.y)};
}

// The side vector at point i by the scalar steps, with every fallback of a
// segment too short to give a direction.
void setLineSide(LineStripScratch& s, uint32_t i) {
    const uint32_t count = s.count;
    const uint32_t j = std::max(i, 1u);
    float d[3] = {s.points[j - 1].x - s.points[j].x, s.points[j - 1].y - s.points[j].y,
                  s.points[j - 1].z - s.points[j].z};
    const float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (lengthSquared < kTinySquaredLength) {
        if (j < count - 1) {
            d[0] = s.points[j].x - s.points[j + 1].x;
            d[1] = s.points[j].y - s.points[j + 1].y;
            d[2] = s.points[j].z - s.points[j + 1].z;
        } else if (i == 0) {
            std::memcpy(d, kDefaultDirection, sizeof(d));
        } else {
            s.sides[i] = s.sides[i - 1];
            return;
        }
    }
    s.sides[i] = segmentSideVector(s.points[i], d);
}

// Points into generation space, segment lengths, side vectors, mitres, and
// in times the running distance along the line; returns the whole length.
float prepareLineSegments(LineStripScratch& s, const Matrix4x4& toGeneration, const Vector3* points) {
    const uint32_t count = s.count;
    const float* m = toGeneration.m;
    // Column by column, in the order the scalar sum takes; w is then set to 1.
    const __m128 c0 = _mm_loadu_ps(m), c1 = _mm_loadu_ps(m + 4), c2 = _mm_loadu_ps(m + 8), c3 = _mm_loadu_ps(m + 12);
    const __m128 ones = _mm_set1_ps(1.0f);
    // Four points at a time as rows of x, y and z (kept for the vector loops),
    // each the same sum as the columns below give one point.
    uint32_t first = 0;
    {
        __m128 element[12];
        for (int k = 0; k < 12; ++k)
            element[k] = _mm_set1_ps(m[k < 3 ? k : k < 6 ? k + 1 : k < 9 ? k + 2 : k + 3]);
        for (; first + 4 <= count; first += 4) {
            const float* at = &points[first].x;
            const __m128 a = _mm_loadu_ps(at), b = _mm_loadu_ps(at + 4), c = _mm_loadu_ps(at + 8);
            // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3.
            const __m128 x = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2)), _MM_SHUFFLE(3, 0, 3, 0));
            const __m128 y = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)),
                                            _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)), _MM_SHUFFLE(2, 0, 2, 0));
            const __m128 z = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), c, _MM_SHUFFLE(3, 0, 2, 0));
            // element[3c + r] = m[4c + r]: rows 0..2 of the four columns.
            auto row = [&](int r) {
                return _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(element[r], x), _mm_mul_ps(element[3 + r], y)),
                                             _mm_mul_ps(element[6 + r], z)),
                                  element[9 + r]);
            };
            __m128 gx = row(0), gy = row(1), gz = row(2), gw = ones;
            _mm_store_ps(s.xs + first, gx);
            _mm_store_ps(s.ys + first, gy);
            _mm_store_ps(s.zs + first, gz);
            _MM_TRANSPOSE4_PS(gx, gy, gz, gw);
            _mm_store_ps(&s.points[first].x, gx);
            _mm_store_ps(&s.points[first + 1].x, gy);
            _mm_store_ps(&s.points[first + 2].x, gz);
            _mm_store_ps(&s.points[first + 3].x, gw);
        }
    }
    for (uint32_t i = first; i < count; ++i) {
        const Vector3& p = points[i];
        const __m128 sum = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.x)), _mm_mul_ps(c1, _mm_set1_ps(p.y))),
                       _mm_mul_ps(c2, _mm_set1_ps(p.z))),
            c3);
        // [x y z 1]: z and 1 paired, then put after x and y.
        const __m128 zw = _mm_unpackhi_ps(sum, ones);
        _mm_store_ps(&s.points[i].x, _mm_movelh_ps(sum, zw));
        s.xs[i] = s.points[i].x;
        s.ys[i] = s.points[i].y;
        s.zs[i] = s.points[i].z;
    }
    // Segments i − 1 → i four at a time: lengths and the side vectors of the
    // common case, lane for lane the scalar steps. Points whose segment is
    // too short to give a direction (and point 0) take the scalar path after
    // their group, in order, as it may copy the previous point's side.
    s.lengths[0] = 0.0f;
    s.times[0] = 0.0f;
    float distance = 0.0f;
    setLineSide(s, 0);
    const __m128 tiny = _mm_set1_ps(kTinySquaredLength);
    const __m128 least = _mm_set1_ps(kMinComponent), negativeLeast = _mm_set1_ps(-kMinComponent);
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
    auto atLeast = [&](__m128 v) {
        const __m128 negative = _mm_cmplt_ps(v, zero);
        return _mm_or_ps(_mm_and_ps(negative, _mm_min_ps(negativeLeast, v)),
                         _mm_andnot_ps(negative, _mm_max_ps(least, v)));
    };
    uint32_t i = 1;
    for (; i + 4 <= count; i += 4) {
        const __m128 ax = _mm_loadu_ps(s.xs + i - 1), ay = _mm_loadu_ps(s.ys + i - 1), az = _mm_loadu_ps(s.zs + i - 1);
        const __m128 bx = _mm_loadu_ps(s.xs + i), by = _mm_loadu_ps(s.ys + i), bz = _mm_loadu_ps(s.zs + i);
        const __m128 dx = _mm_sub_ps(ax, bx), dy = _mm_sub_ps(ay, by), dz = _mm_sub_ps(az, bz);
        const __m128 lengthSquared =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        const __m128 lengths = _mm_sqrt_ps(lengthSquared);
        _mm_storeu_ps(s.lengths + i, lengths);
        // The running distance, one addition at a time in point order; the
        // chain overlaps the rest of the group's work.
        alignas(16) float four[4];
        _mm_store_ps(four, lengths);
        for (int lane = 0; lane < 4; ++lane) {
            distance += four[lane];
            s.times[i + lane] = distance;
        }
        const __m128 px = atLeast(bx), py = atLeast(by), pz = atLeast(bz);
        const __m128 cx = _mm_sub_ps(_mm_mul_ps(py, dz), _mm_mul_ps(pz, dy));
        const __m128 cy = _mm_sub_ps(_mm_mul_ps(pz, dx), _mm_mul_ps(px, dz));
        const __m128 crossSquared = _mm_add_ps(_mm_mul_ps(cx, cx), _mm_mul_ps(cy, cy));
        const __m128 inverse = _mm_div_ps(one, _mm_sqrt_ps(crossSquared));
        const __m128 valid = _mm_cmpgt_ps(crossSquared, zero);
        const __m128 sx = _mm_and_ps(_mm_mul_ps(cx, inverse), valid);
        const __m128 sy = _mm_and_ps(_mm_mul_ps(cy, inverse), valid);
        _mm_storeu_ps(&s.sides[i].x, _mm_unpacklo_ps(sx, sy));
        _mm_storeu_ps(&s.sides[i + 2].x, _mm_unpackhi_ps(sx, sy));
        for (int mask = _mm_movemask_ps(_mm_cmplt_ps(lengthSquared, tiny)); mask != 0; mask &= mask - 1)
            setLineSide(s, i + static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(mask))));
    }
    for (; i < count; ++i) {
        const Point4 &a = s.points[i - 1], &b = s.points[i];
        const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
        s.lengths[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
        distance += s.lengths[i];
        s.times[i] = distance;
        setLineSide(s, i);
    }
    // The mitres four corners at a time, each step as cornerMitreOffset takes
    // it, then the cut to the mitre limit.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 slopeClamp = _mm_set1_ps(kSlopeClamp), negativeSlopeClamp = _mm_set1_ps(-kSlopeClamp);
    const __m128 blendScale = _mm_set1_ps(kMitreBlendScale), parallel = _mm_set1_ps(kParallelSlopes);
    const __m128 limit = _mm_set1_ps(kMitreLimit), limitSquared = _mm_set1_ps(kMitreLimitSquared);
    auto select = [](__m128 mask, __m128 yes, __m128 no) {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    };
    auto slope = [&](__m128 x, __m128 y) {
        const __m128 ratio = _mm_div_ps(_mm_xor_ps(x, signBit), y);
        const __m128 clamped = _mm_min_ps(slopeClamp, _mm_max_ps(negativeSlopeClamp, ratio));
        const __m128 vertical = select(_mm_cmpgt_ps(x, zero), negativeSlopeClamp, slopeClamp);
        return select(_mm_cmpeq_ps(y, zero), vertical, clamped);
    };
    auto unit = [&](__m128 v) { return _mm_min_ps(one, _mm_max_ps(zero, v)); };
    // Each corner meets the edge lines of two neighbouring sides, so each
    // side's slope and intercept is worked out once, four sides at a time.
    for (uint32_t j = 1; j < count; j += 4) {
        const __m128 low = _mm_xor_ps(_mm_loadu_ps(&s.sides[j].x), signBit);
        const __m128 high = _mm_xor_ps(_mm_loadu_ps(&s.sides[j + 2].x), signBit);
        const __m128 ax = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ay = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 m = slope(ax, ay);
        _mm_storeu_ps(s.slopes + j, m);
        _mm_storeu_ps(s.intercepts + j, _mm_sub_ps(ay, _mm_mul_ps(m, ax)));
    }
    uint32_t k = 0;
    for (; k + 6 <= count; k += 4) {
        const __m128 a01 = _mm_xor_ps(_mm_loadu_ps(&s.sides[k + 1].x), signBit);
        const __m128 a23 = _mm_xor_ps(_mm_loadu_ps(&s.sides[k + 3].x), signBit);
        const __m128 b01 = _mm_xor_ps(_mm_loadu_ps(&s.sides[k + 2].x), signBit);
        const __m128 b23 = _mm_xor_ps(_mm_loadu_ps(&s.sides[k + 4].x), signBit);
        const __m128 ax = _mm_shuffle_ps(a01, a23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 ay = _mm_shuffle_ps(a01, a23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 bx = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 by = _mm_shuffle_ps(b01, b23, _MM_SHUFFLE(3, 1, 3, 1));
        const __m128 ma = _mm_loadu_ps(s.slopes + k + 1), mb = _mm_loadu_ps(s.slopes + k + 2);
        const __m128 ca = _mm_loadu_ps(s.intercepts + k + 1), cb = _mm_loadu_ps(s.intercepts + k + 2);
        const __m128 slopeDifference = _mm_sub_ps(ma, mb);
        const __m128 isParallel = _mm_cmplt_ps(_mm_andnot_ps(signBit, slopeDifference), parallel);
        const __m128 x = _mm_div_ps(_mm_sub_ps(cb, ca), slopeDifference);
        const __m128 y = _mm_add_ps(_mm_mul_ps(ma, x), ca);
        const __m128 dx = _mm_sub_ps(ax, bx), dy = _mm_sub_ps(ay, by);
        const __m128 sx = _mm_add_ps(ax, bx), sy = _mm_add_ps(ay, by);
        const __m128 fd = unit(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), blendScale));
        const __m128 fs = unit(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(sx, sx), _mm_mul_ps(sy, sy)), blendScale));
        const __m128 f = _mm_min_ps(fs, fd);
        __m128 mx = select(isParallel, ax, _mm_add_ps(ax, _mm_mul_ps(f, _mm_sub_ps(x, ax))));
        __m128 my = select(isParallel, ay, _mm_add_ps(ay, _mm_mul_ps(f, _mm_sub_ps(y, ay))));
        const __m128 lengthSquared = _mm_add_ps(_mm_mul_ps(mx, mx), _mm_mul_ps(my, my));
        const __m128 tooLong = _mm_cmpgt_ps(lengthSquared, limitSquared);
        if (_mm_movemask_ps(tooLong) != 0) {
            const __m128 scale = _mm_div_ps(limit, _mm_sqrt_ps(lengthSquared));
            mx = select(tooLong, _mm_mul_ps(mx, scale), mx);
            my = select(tooLong, _mm_mul_ps(my, scale), my);
        }
        _mm_storeu_ps(&s.mitres[k].x, _mm_unpacklo_ps(mx, my));
        _mm_storeu_ps(&s.mitres[k + 2].x, _mm_unpackhi_ps(mx, my));
    }
    for (; k + 2 < count; ++k) {
        Vec2 mitre = cornerMitreOffset({-s.sides[k + 1].x, -s.sides[k + 1].y}, {-s.sides[k + 2].x, -s.sides[k + 2].y});
        const float lengthSquared = mitre.x * mitre.x + mitre.y * mitre.y;
        if (lengthSquared > kMitreLimitSquared) {
            const float scale = kMitreLimit / std::sqrt(lengthSquared);
            mitre = {mitre.x * scale, mitre.y * scale};
        }
        s.mitres[k] = mitre;
    }
    return distance;
}

// The point's bytes as the strip carries them.
struct PointLook {
    __m128 colour4;  // the packed colour's four bytes in every lane
    float u;
    float halfWidth;
};

// The way out of generation space, its columns loaded once per strip.
struct OutFrame {
    explicit OutFrame(const Matrix4x4& matrix)
        : c0(_mm_loadu_ps(matrix.m)),
          c1(_mm_loadu_ps(matrix.m + 4)),
          c2(_mm_loadu_ps(matrix.m + 8)),
          c3(_mm_loadu_ps(matrix.m + 12)) {}
    __m128 c0, c1, c2, c3;
};

// Two stores per vertex, [x y z colour] then [u v]: the target is mapped
// device memory, written once and never read back. The sum runs in the
// order of the scalar m0·x + m4·y + m8·z + m12, so the bytes are the same.
inline void writeLineVertex(LineVertex*& cursor, const OutFrame& frame, float x, float y, float z,
                            const PointLook& look, float v) {
    const __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(frame.c0, _mm_set1_ps(x)),
                                                        _mm_mul_ps(frame.c1, _mm_set1_ps(y))),
                                             _mm_mul_ps(frame.c2, _mm_set1_ps(z))),
                                  frame.c3);
    // [z colour w colour], then [x y] beside its first two lanes.
    const __m128 zc = _mm_unpackhi_ps(sum, look.colour4);
    float* out = &cursor->x;
    _mm_storeu_ps(out, _mm_shuffle_ps(sum, zc, _MM_SHUFFLE(1, 0, 1, 0)));
    _mm_storel_pi(reinterpret_cast<__m64*>(out + 4), _mm_unpacklo_ps(_mm_set_ss(look.u), _mm_set_ss(v)));
    ++cursor;
}

void emitRoundedCap(uint32_t i, LineVertex*& cursor, const OutFrame& fromGeneration, const LineStripScratch& s,
                    const PointLook& look, bool atEnd) {
    const Point4& p = s.points[i];
    const uint32_t n = static_cast<uint32_t>(s.capSteps) + 1;
    bool flip = atEnd;
    if (p.z > kFlipZ) flip = !flip;
    const float step = 1.0f / static_cast<float>(n);
    const float angleStep = std::numbers::pi_v<float> * step * (flip ? -1.0f : 1.0f);
    const float h = look.halfWidth;
    for (uint32_t k = 0; k <= n; ++k) {
        const Vec2 r = rotateVector2(s.sides[i].x, s.sides[i].y, static_cast<float>(k) * angleStep);
        const float v = static_cast<float>(k) * step;
        if (flip) {
            writeLineVertex(cursor, fromGeneration, p.x, p.y, p.z, look, kCapCentreV);
            writeLineVertex(cursor, fromGeneration, p.x + h * r.x, p.y + h * r.y, p.z, look, v);
        } else {
            writeLineVertex(cursor, fromGeneration, p.x + h * r.x, p.y + h * r.y, p.z, look, v);
            writeLineVertex(cursor, fromGeneration, p.x, p.y, p.z, look, kCapCentreV);
        }
    }
}

void emitRoundedCorner(uint32_t i, LineVertex*& cursor, const OutFrame& fromGeneration, const LineStripScratch& s,
                       const PointLook& look) {
    const Point4& p = s.points[i];
    const int32_t c = s.cornerSteps;
    constexpr float kPi = std::numbers::pi_v<float>;
    const float a0 = std::atan2(s.sides[i].y, s.sides[i].x);
    const float a1 = std::atan2(s.sides[i + 1].y, s.sides[i + 1].x);
    float delta = a1 - a0;
    if (delta < -kPi) delta += 2.0f * kPi;
    if (delta > kPi) delta -= 2.0f * kPi;
    const float step = delta / static_cast<float>(c);
    // The fan turns about the inner corner of the turn: with a view looking
    // down -z, points in front of the camera (z not above the flip limit) take
    // the sign opposite to the turn's, which puts the pivot on the inner side
    // and the rim on the outer edges. Behind the camera (or in a frame whose z
    // is positive) the turn reads the other way round.
    float sign = delta < 0.0f ? -1.0f : 1.0f;
    if (p.z <= kFlipZ) sign = -sign;
    const Vec2& mitre = s.mitres[i - 1];
    const float innerX = p.x + sign * look.halfWidth * mitre.x;
    const float innerY = p.y + sign * look.halfWidth * mitre.y;
    const float radius = sign * 2.0f * look.halfWidth;
    for (int32_t k = 0; k <= c; ++k) {
        const Vec2 r = rotateVector2(s.sides[i].x, s.sides[i].y, static_cast<float>(k) * step);
        const float outerX = innerX + radius * r.x, outerY = innerY + radius * r.y;
        if (radius < 0.0f) {
            writeLineVertex(cursor, fromGeneration, outerX, outerY, p.z, look, 1.0f);
            writeLineVertex(cursor, fromGeneration, innerX, innerY, p.z, look, 0.0f);
        } else {
            writeLineVertex(cursor, fromGeneration, innerX, innerY, p.z, look, 1.0f);
            writeLineVertex(cursor, fromGeneration, outerX, outerY, p.z, look, 0.0f);
        }
    }
}

void emitLinePoint(uint32_t i, LineVertex*& cursor, const OutFrame& fromGeneration, const LineStripScratch& s,
                   const PointLook& look) {
    const Point4& p = s.points[i];
    const float h = look.halfWidth;
    const uint32_t count = s.count;
    if (i > 0 && i < count - 1) {
        if (s.cornerSteps > 0) {
            emitRoundedCorner(i, cursor, fromGeneration, s, look);
            return;
        }
        Vec2 m = s.mitres[i - 1];
        if (s.lengths[i + 1] < h && i < count - 2) {
            m = {(m.x + s.mitres[i].x) * 0.5f, (m.y + s.mitres[i].y) * 0.5f};
        } else if (s.lengths[i] < h && i > 1) {
            m = {(s.mitres[i - 2].x + m.x) * 0.5f, (s.mitres[i - 2].y + m.y) * 0.5f};
        }
        writeLineVertex(cursor, fromGeneration, p.x + h * m.x, p.y + h * m.y, p.z, look, 1.0f);
        writeLineVertex(cursor, fromGeneration, p.x - h * m.x, p.y - h * m.y, p.z, look, 0.0f);
        return;
    }
    if (i == 0 && s.capSteps > 0) emitRoundedCap(i, cursor, fromGeneration, s, look, false);
    const Vec2& side = s.sides[std::min(i + 1, count - 1)];
    writeLineVertex(cursor, fromGeneration, p.x - h * side.x, p.y - h * side.y, p.z, look, 1.0f);
    writeLineVertex(cursor, fromGeneration, p.x + h * side.x, p.y + h * side.y, p.z, look, 0.0f);
    if (i == count - 1 && s.capSteps > 0) emitRoundedCap(i, cursor, fromGeneration, s, look, true);
}

// Four interior points i..i + 3 of a mitred strip (1 < i, i + 3 < count − 2,
// so every neighbour the averaging reads exists), lane for lane what
// emitLinePoint does: the mitre, averaged with a neighbour's beside a
// segment shorter than the half width, then both edge vertices, taken out of
// generation space as rows of four and stored vertex by vertex.
// The way out of generation space as rows: element (r, c) in every lane.
struct OutRows {
    explicit OutRows(const Matrix4x4& matrix) {
        for (int k = 0; k < 16; ++k)
            element[k] = _mm_set1_ps(matrix.m[k]);
    }
    // Row r: m[r]·x + m[4 + r]·y + m[8 + r]·z + m[12 + r], summed in that order.
    __m128 row(int r, __m128 x, __m128 y, __m128 z) const {
        return _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(element[r], x), _mm_mul_ps(element[4 + r], y)), _mm_mul_ps(element[8 + r], z)),
            element[12 + r]);
    }
    __m128 element[16];
};

void emitMitredPoints(uint32_t i, LineVertex*& cursor, const OutRows& rows, const LineStripScratch& s) {
    const __m128 half = _mm_set1_ps(0.5f);
    auto loadPairs = [](const Vec2* at, __m128& x, __m128& y) {
        const __m128 low = _mm_loadu_ps(&at[0].x), high = _mm_loadu_ps(&at[2].x);
        x = _mm_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
        y = _mm_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
    };
    auto select = [](__m128 mask, __m128 yes, __m128 no) {
        return _mm_or_ps(_mm_and_ps(mask, yes), _mm_andnot_ps(mask, no));
    };
    __m128 averagedX, averagedY;
    loadPairs(s.mitres + i - 1, averagedX, averagedY);
    const __m128 h = _mm_loadu_ps(s.halfWidths + i);
    const __m128 towardsNext = _mm_cmplt_ps(_mm_loadu_ps(s.lengths + i + 1), h);
    const __m128 towardsPrevious = _mm_cmplt_ps(_mm_loadu_ps(s.lengths + i), h);
    // Segments shorter than the line is wide are rare: most groups keep their mitres.
    if (_mm_movemask_ps(_mm_or_ps(towardsNext, towardsPrevious)) != 0) {
        const __m128 mx = averagedX, my = averagedY;
        __m128 nextX, nextY, previousX, previousY;
        loadPairs(s.mitres + i, nextX, nextY);
        loadPairs(s.mitres + i - 2, previousX, previousY);
        averagedX = select(towardsNext, _mm_mul_ps(_mm_add_ps(mx, nextX), half),
                           select(towardsPrevious, _mm_mul_ps(_mm_add_ps(previousX, mx), half), mx));
        averagedY = select(towardsNext, _mm_mul_ps(_mm_add_ps(my, nextY), half),
                           select(towardsPrevious, _mm_mul_ps(_mm_add_ps(previousY, my), half), my));
    }
    const __m128 px = _mm_loadu_ps(s.xs + i), py = _mm_loadu_ps(s.ys + i), pz = _mm_loadu_ps(s.zs + i);
    const __m128 offsetX = _mm_mul_ps(h, averagedX), offsetY = _mm_mul_ps(h, averagedY);
    const __m128 colours = _mm_loadu_ps(reinterpret_cast<const float*>(s.colours + i));
    const __m128 u = _mm_loadu_ps(s.us + i);
    float* out = &cursor->x;
    for (int side = 0; side < 2; ++side) {
        const __m128 x = side == 0 ? _mm_add_ps(px, offsetX) : _mm_sub_ps(px, offsetX);
        const __m128 y = side == 0 ? _mm_add_ps(py, offsetY) : _mm_sub_ps(py, offsetY);
        __m128 vx = rows.row(0, x, y, pz), vy = rows.row(1, x, y, pz), vz = rows.row(2, x, y, pz), vc = colours;
        _MM_TRANSPOSE4_PS(vx, vy, vz, vc);
        const __m128 v = _mm_set1_ps(side == 0 ? 1.0f : 0.0f);
        const __m128 uvLow = _mm_unpacklo_ps(u, v), uvHigh = _mm_unpackhi_ps(u, v);
        float* at = out + side * 6;
        _mm_storeu_ps(at, vx);
        _mm_storel_pi(reinterpret_cast<__m64*>(at + 4), uvLow);
        _mm_storeu_ps(at + 12, vy);
        _mm_storeh_pi(reinterpret_cast<__m64*>(at + 16), uvLow);
        _mm_storeu_ps(at + 24, vz);
        _mm_storel_pi(reinterpret_cast<__m64*>(at + 28), uvHigh);
        _mm_storeu_ps(at + 36, vc);
        _mm_storeh_pi(reinterpret_cast<__m64*>(at + 40), uvHigh);
    }
    cursor += 8;
}

// The width of each point through a segment cache of this call's own, four
// at a time wherever the cached segment holds all four times (the cache's
// cubic, as the curve evaluates it), otherwise one by one through the curve.
void evaluateHalfWidths(LineStripScratch& s, KeyframeCurve& curve, float widthScale) {
    CurveSegmentCache cache;
    const uint32_t count = s.count;
    const float halfScale = 0.5f;
    uint32_t i = 0;
    if (curve.keyCount() != 1) {
        for (; i + 4 <= count; i += 4) {
            const __m128 t = _mm_load_ps(s.times + i);
            const __m128 inside = _mm_and_ps(_mm_cmple_ps(_mm_set1_ps(cache.startTime), t),
                                             _mm_cmplt_ps(t, _mm_set1_ps(cache.endTime)));
            if (_mm_movemask_ps(inside) != 0xF) {
                for (uint32_t k = i; k < i + 4; ++k)
                    s.halfWidths[k] = halfScale * curve.evaluate(s.times[k], &cache) * widthScale;
                continue;
            }
            const __m128 u = _mm_sub_ps(t, _mm_set1_ps(cache.startTime));
            __m128 value = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(cache.a), u), _mm_set1_ps(cache.b));
            value = _mm_add_ps(_mm_mul_ps(value, u), _mm_set1_ps(cache.c));
            value = _mm_add_ps(_mm_mul_ps(value, u), _mm_set1_ps(cache.d));
            _mm_store_ps(s.halfWidths + i,
                         _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(halfScale), value), _mm_set1_ps(widthScale)));
        }
    }
    for (; i < count; ++i)
        s.halfWidths[i] = halfScale * curve.evaluate(s.times[i], &cache) * widthScale;
}

// Steps as validation leaves them: a block read from a file and not yet
// validated must not make the count and the vertices written disagree.
int32_t clampSteps(int32_t steps) { return std::clamp(steps, 0, kLineMaxSteps); }

}  // namespace

uint32_t lineStripVertexCount(uint32_t pointCount, int32_t cornerSteps, int32_t capSteps) {
    if (pointCount < 2) return 0;
    const uint32_t corners = static_cast<uint32_t>(clampSteps(cornerSteps));
    uint32_t count = 2 * pointCount + 2 * corners * (pointCount - 2);
    const int32_t caps = clampSteps(capSteps);
    if (caps > 0) count += 4 * static_cast<uint32_t>(caps) + 8;
    return count;
}

void buildLineStripGeometry(LineVertex** cursor, const LineParameters& parameters, const Matrix4x4& toGeneration,
                            const Matrix4x4& fromGeneration, const Vector3* points, uint32_t count) {
    if (count < 2) return;
    LineStripScratch scratch{};
    BatchAllocation batch;
    batch.add(&scratch.points, -1, sizeof(Point4), count, 16);
    batch.add(&scratch.xs, -1, sizeof(float), count, 16);
    batch.add(&scratch.ys, -1, sizeof(float), count, 16);
    batch.add(&scratch.zs, -1, sizeof(float), count, 16);
    batch.add(&scratch.lengths, -1, sizeof(float), count, 4);
    batch.add(&scratch.sides, -1, sizeof(Vec2), count + 3, 4);
    batch.add(&scratch.slopes, -1, sizeof(float), count + 4, 4);
    batch.add(&scratch.intercepts, -1, sizeof(float), count + 4, 4);
    batch.add(&scratch.mitres, -1, sizeof(Vec2), std::max(count - 2, 1u), 4);
    batch.add(&scratch.times, -1, sizeof(float), (count + 3) & ~3u, 16);
    batch.add(&scratch.colours, -1, sizeof(ColorRGBA32), (count + 3) & ~3u, 16);
    batch.add(&scratch.halfWidths, -1, sizeof(float), (count + 3) & ~3u, 16);
    batch.add(&scratch.us, -1, sizeof(float), (count + 3) & ~3u, 16);
    void* block = batch.commit(kMemScratch);
    if (block == nullptr) return;
    scratch.cornerSteps = clampSteps(parameters.cornerSteps);
    scratch.capSteps = clampSteps(parameters.capSteps);
    scratch.count = count;
    std::memset(static_cast<void*>(scratch.sides + count), 0, 3 * sizeof(Vec2));

    const float distance = prepareLineSegments(scratch, toGeneration, points);
    const float total = std::max(distance, kTinySquaredLength);
    const float uScale = parameters.uMode == kLineUModeDistance ? total : 1.0f;

    // The running distances divided and clamped into 0..1 four at a time (the
    // same quotient and clamp as one at a time), with u beside them.
    const uint32_t padded = (count + 3) & ~3u;
    for (uint32_t i = count; i < padded; ++i)
        scratch.times[i] = distance;
    const __m128 totals = _mm_set1_ps(total), zeros = _mm_setzero_ps(), ones = _mm_set1_ps(1.0f);
    const __m128 uScales = _mm_set1_ps(uScale);
    for (uint32_t i = 0; i < padded; i += 4) {
        __m128 t = _mm_div_ps(_mm_load_ps(scratch.times + i), totals);
        t = _mm_min_ps(ones, _mm_max_ps(zeros, t));
        _mm_store_ps(scratch.times + i, t);
        _mm_store_ps(scratch.us + i, _mm_mul_ps(t, uScales));
    }
    // The colours along the line: the four-lane evaluation, group by group.
    evaluateGradientSeries(parameters.colourProfile, scratch.colours, scratch.times, padded);
    if (getGpuCaps()->swappedColorOrder) {
        const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF00FF00u)), low = _mm_set1_epi32(0xFF);
        for (uint32_t i = 0; i < padded; i += 4) {
            auto* at = reinterpret_cast<__m128i*>(scratch.colours + i);
            const __m128i c = _mm_load_si128(at);
            _mm_store_si128(at, _mm_or_si128(_mm_and_si128(c, keep),
                                             _mm_or_si128(_mm_and_si128(_mm_srli_epi32(c, 16), low),
                                                          _mm_slli_epi32(_mm_and_si128(c, low), 16))));
        }
    }
    // The curve touches nothing but the given cache, of this call's own:
    // other threads may evaluate it too.
    evaluateHalfWidths(scratch, const_cast<KeyframeCurve&>(parameters.widthProfile), parameters.widthScale);

    const OutFrame frame(fromGeneration);
    LineVertex* out = *cursor;
    auto emitOne = [&](uint32_t i) {
        PointLook look;
        int32_t colourBits;
        std::memcpy(&colourBits, &scratch.colours[i], sizeof(colourBits));
        look.colour4 = _mm_castsi128_ps(_mm_set1_epi32(colourBits));
        look.halfWidth = scratch.halfWidths[i];
        look.u = scratch.us[i];
        emitLinePoint(i, out, frame, scratch, look);
    };
    uint32_t i = 0;
    if (scratch.cornerSteps == 0) {
        // Mitred: the interior four points at a time.
        for (; i < 2 && i < count; ++i)
            emitOne(i);
        const OutRows rows(fromGeneration);
        for (; i + 6 <= count; i += 4)
            emitMitredPoints(i, out, rows, scratch);
    }
    for (; i < count; ++i)
        emitOne(i);
    *cursor = out;
    memFree(block, kMemScratch);
}

}  // namespace engine
