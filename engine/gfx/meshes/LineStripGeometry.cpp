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
    float* lengths;  // of the segment arriving at each point; entry 0 is 0
    Vec2* sides;     // unit vector across the strip at each point
    Vec2* mitres;    // edge offset at each interior point, for a half width of 1
    float* times;    // distance along the line over its length, per point (padded to 4)
    ColorRGBA32* colours;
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

float prepareLineSegments(LineStripScratch& s, const Matrix4x4& toGeneration, const Vector3* points) {
    const uint32_t count = s.count;
    const float* m = toGeneration.m;
    // Column by column, in the order the scalar sum takes; w is then set to 1.
    const __m128 c0 = _mm_loadu_ps(m), c1 = _mm_loadu_ps(m + 4), c2 = _mm_loadu_ps(m + 8), c3 = _mm_loadu_ps(m + 12);
    const __m128 ones = _mm_set1_ps(1.0f);
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3& p = points[i];
        const __m128 sum = _mm_add_ps(
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, _mm_set1_ps(p.x)), _mm_mul_ps(c1, _mm_set1_ps(p.y))),
                       _mm_mul_ps(c2, _mm_set1_ps(p.z))),
            c3);
        // [x y z 1]: z and 1 paired, then put after x and y.
        const __m128 zw = _mm_unpackhi_ps(sum, ones);
        _mm_store_ps(&s.points[i].x, _mm_movelh_ps(sum, zw));
    }
    // Segments i − 1 → i four at a time: lengths and the side vectors of the
    // common case, lane for lane the scalar steps. Points whose segment is
    // too short to give a direction (and point 0) take the scalar path after
    // their group, in order, as it may copy the previous point's side.
    s.lengths[0] = 0.0f;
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
        __m128 ax = _mm_load_ps(&s.points[i - 1].x), ay = _mm_load_ps(&s.points[i].x);
        __m128 az = _mm_load_ps(&s.points[i + 1].x), aw = _mm_load_ps(&s.points[i + 2].x);
        _MM_TRANSPOSE4_PS(ax, ay, az, aw);
        __m128 bx = _mm_load_ps(&s.points[i].x), by = _mm_load_ps(&s.points[i + 1].x);
        __m128 bz = _mm_load_ps(&s.points[i + 2].x), bw = _mm_load_ps(&s.points[i + 3].x);
        _MM_TRANSPOSE4_PS(bx, by, bz, bw);
        const __m128 dx = _mm_sub_ps(ax, bx), dy = _mm_sub_ps(ay, by), dz = _mm_sub_ps(az, bz);
        const __m128 lengthSquared =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        _mm_storeu_ps(s.lengths + i, _mm_sqrt_ps(lengthSquared));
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
        setLineSide(s, i);
    }
    float total = 0.0f;
    for (uint32_t k = 1; k < count; ++k)
        total += s.lengths[k];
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
        const __m128 ma = slope(ax, ay), mb = slope(bx, by);
        const __m128 ca = _mm_sub_ps(ay, _mm_mul_ps(ma, ax)), cb = _mm_sub_ps(by, _mm_mul_ps(mb, bx));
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
        const __m128 scale = _mm_div_ps(limit, _mm_sqrt_ps(lengthSquared));
        mx = select(tooLong, _mm_mul_ps(mx, scale), mx);
        my = select(tooLong, _mm_mul_ps(my, scale), my);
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
    return std::max(total, kTinySquaredLength);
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
    batch.add(&scratch.lengths, -1, sizeof(float), count, 4);
    batch.add(&scratch.sides, -1, sizeof(Vec2), count, 4);
    batch.add(&scratch.mitres, -1, sizeof(Vec2), std::max(count - 2, 1u), 4);
    batch.add(&scratch.times, -1, sizeof(float), (count + 3) & ~3u, 16);
    batch.add(&scratch.colours, -1, sizeof(ColorRGBA32), (count + 3) & ~3u, 16);
    void* block = batch.commit(kMemScratch);
    if (block == nullptr) return;
    scratch.cornerSteps = clampSteps(parameters.cornerSteps);
    scratch.capSteps = clampSteps(parameters.capSteps);
    scratch.count = count;

    const float total = prepareLineSegments(scratch, toGeneration, points);
    const float uScale = parameters.uMode == kLineUModeDistance ? total : 1.0f;

    // The colours four points at a time: the four lanes give what four single
    // evaluations would.
    const uint32_t padded = (count + 3) & ~3u;
    // Running distances first, then divided and clamped into 0..1 four at a
    // time (the same quotient and clamp as one at a time).
    float distance = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        distance += scratch.lengths[i];
        scratch.times[i] = distance;
    }
    for (uint32_t i = count; i < padded; ++i)
        scratch.times[i] = distance;
    const __m128 totals = _mm_set1_ps(total), zeros = _mm_setzero_ps(), ones = _mm_set1_ps(1.0f);
    for (uint32_t i = 0; i < padded; i += 4) {
        const __m128 t = _mm_div_ps(_mm_load_ps(scratch.times + i), totals);
        _mm_store_ps(scratch.times + i, _mm_min_ps(ones, _mm_max_ps(zeros, t)));
    }
    const Gradient& gradient = parameters.colourProfile;
    for (uint32_t i = 0; i < padded; i += 4) {
        if (gradient.blendMode == 0) {
            evaluateGradientBlended(gradient, scratch.colours + i, scratch.times + i);
        } else {
            evaluateGradientStepped(gradient, scratch.colours + i, scratch.times + i);
        }
    }

    // The curve is evaluated through a segment cache of this call's own; it
    // touches nothing else of the curve, which other threads may read too.
    KeyframeCurve& widthProfile = const_cast<KeyframeCurve&>(parameters.widthProfile);
    CurveSegmentCache widthCache;
    const bool swapped = getGpuCaps()->swappedColorOrder;
    const OutFrame frame(fromGeneration);
    LineVertex* out = *cursor;
    for (uint32_t i = 0; i < count; ++i) {
        const float t = scratch.times[i];
        PointLook look;
        ColorRGBA32 colour = scratch.colours[i];
        if (swapped) std::swap(colour.r, colour.b);
        int32_t colourBits;
        std::memcpy(&colourBits, &colour, sizeof(colourBits));
        look.colour4 = _mm_castsi128_ps(_mm_set1_epi32(colourBits));
        look.halfWidth = 0.5f * widthProfile.evaluate(t, &widthCache) * parameters.widthScale;
        look.u = t * uScale;
        emitLinePoint(i, out, frame, scratch, look);
    }
    *cursor = out;
    memFree(block, kMemScratch);
}

}  // namespace engine
