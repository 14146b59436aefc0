#pragma once
// The line strip builder's vector passes, written once over a lane type and
// compiled into each translation unit that includes this file: four lanes
// (SSE2, every x86-64 processor) in LineStripGeometry.cpp and eight (AVX2)
// in LineStripGeometryWide.cpp, which the builder calls on processors that
// have it. Every lane takes the same operations in the same order as one
// point of the scalar steps (additions, products, quotients and square roots,
// no fused multiply-add), so both widths write the same bytes.
//
// Everything below the shared records sits in an unnamed namespace: each
// translation unit keeps its own copy, compiled for its own instruction set,
// and the linker never swaps one for the other. For the same reason the
// passes call no inline function of another header (whose one out-of-line
// copy the linker might take from the wide file); the scalar steps they need
// are out of line in LineStripGeometry.cpp.

#include <cstdint>

#include <emmintrin.h>
#if defined(__AVX2__)
#include <immintrin.h>
#endif

#include "gfx/meshes/LineStripGeometry.h"
#include "math/Vector3.h"
#include "math/KeyframeCurve.h"

namespace engine {
namespace linestrip {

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
// The widest lane type; per-point arrays are padded to a multiple of it.
constexpr uint32_t kMaxLanes = 8;

struct alignas(16) Point4 {
    float x, y, z, w;
};

struct LineStripScratch {
    float* xs;  // the points in generation space, as rows
    float* ys;
    float* zs;
    float* lengths;  // of the segment arriving at each point; entry 0 is 0
    float* sideXs;   // unit vector across the strip at each point (padded by kMaxLanes − 1 zeros)
    float* sideYs;
    float* slopes;   // of each point's edge line through minus its side (padded to kMaxLanes after point 0)
    float* intercepts;
    float* mitreXs;  // edge offset at each interior point, for a half width of 1
    float* mitreYs;
    float* times;    // distance along the line over its length, per point (padded to kMaxLanes)
    ColorRGBA32* colours;  // per point (padded), bytes 0 and 2 exchanged when the device wants it
    float* halfWidths;     // per point (padded)
    float* us;             // per point (padded)
    int32_t cornerSteps;
    int32_t capSteps;
    uint32_t count;
};

// The side vector at point i by the scalar steps, with every fallback of a
// segment too short to give a direction (LineStripGeometry.cpp).
void setLineSide(LineStripScratch& s, uint32_t i);
// One interior corner's mitre by the scalar steps, cut to the mitre limit.
void setCornerMitre(LineStripScratch& s, uint32_t k);
// Segments `first` .. count − 1 one at a time after `distance` so far; returns the whole length.
float finishLineSegments(LineStripScratch& s, uint32_t first, float distance);

// The passes of one lane width, as the builder calls them.
struct LineStripLanePasses {
    uint32_t width;
    // The points into generation space a group at a time; returns the first point it did not take.
    uint32_t (*transformPoints)(LineStripScratch& s, const Matrix4x4& toGeneration, const Vector3* points);
    // Segment lengths, side vectors and running distances (into times); returns the whole length.
    float (*prepareSegments)(LineStripScratch& s);
    // Edge slopes and intercepts, then the interior mitres.
    void (*prepareMitres)(LineStripScratch& s);
    // The running distances over the total, clamped into 0..1, and u beside them, up to `padded`.
    void (*normaliseTimes)(LineStripScratch& s, uint32_t padded, float total, float uScale);
    // Half widths from `first` on while the cached segment holds a whole
    // group; returns the first point it did not write.
    uint32_t (*evaluateHalfWidths)(LineStripScratch& s, KeyframeCurve& curve, CurveSegmentCache& cache,
                                   float widthScale, uint32_t first);
    // Interior points of a mitred strip from *first on, a group of lanes at a
    // time while the whole group has neighbours on both sides; leaves *first
    // at the first point it did not write.
    LineVertex* (*emitMitredPoints)(LineStripScratch& s, LineVertex* out, const Matrix4x4& fromGeneration,
                                    uint32_t* first);
};

// The eight-lane passes; null where they were not compiled.
const LineStripLanePasses* wideLineStripPasses();

// The lane width the builder uses now: 8 on processors with AVX2, else 4.
uint32_t lineStripLaneWidth();
// 4 keeps the builder on four lanes, 0 lets it take the widest (tests
// compare the two; main thread, while no strip is being built).
void limitLineStripLaneWidth(uint32_t width);

namespace {

// ---- Lane types --------------------------------------------------------------------

struct Lanes4 {
    static constexpr uint32_t kWidth = 4;
    __m128 v;
    static Lanes4 load(const float* at) { return {_mm_loadu_ps(at)}; }
    static Lanes4 loadColours(const ColorRGBA32* at) { return {_mm_loadu_ps(reinterpret_cast<const float*>(at))}; }
    static Lanes4 set(float value) { return {_mm_set1_ps(value)}; }
    static Lanes4 zero() { return {_mm_setzero_ps()}; }
    void store(float* at) const { _mm_storeu_ps(at, v); }
    friend Lanes4 operator+(Lanes4 a, Lanes4 b) { return {_mm_add_ps(a.v, b.v)}; }
    friend Lanes4 operator-(Lanes4 a, Lanes4 b) { return {_mm_sub_ps(a.v, b.v)}; }
    friend Lanes4 operator*(Lanes4 a, Lanes4 b) { return {_mm_mul_ps(a.v, b.v)}; }
    friend Lanes4 operator/(Lanes4 a, Lanes4 b) { return {_mm_div_ps(a.v, b.v)}; }
    friend Lanes4 operator&(Lanes4 a, Lanes4 b) { return {_mm_and_ps(a.v, b.v)}; }
    friend Lanes4 operator|(Lanes4 a, Lanes4 b) { return {_mm_or_ps(a.v, b.v)}; }
    friend Lanes4 operator^(Lanes4 a, Lanes4 b) { return {_mm_xor_ps(a.v, b.v)}; }
    // ~a & b
    static Lanes4 andNot(Lanes4 a, Lanes4 b) { return {_mm_andnot_ps(a.v, b.v)}; }
    static Lanes4 min(Lanes4 a, Lanes4 b) { return {_mm_min_ps(a.v, b.v)}; }
    static Lanes4 max(Lanes4 a, Lanes4 b) { return {_mm_max_ps(a.v, b.v)}; }
    static Lanes4 sqrt(Lanes4 a) { return {_mm_sqrt_ps(a.v)}; }
    static Lanes4 less(Lanes4 a, Lanes4 b) { return {_mm_cmplt_ps(a.v, b.v)}; }
    static Lanes4 lessOrEqual(Lanes4 a, Lanes4 b) { return {_mm_cmple_ps(a.v, b.v)}; }
    static Lanes4 greater(Lanes4 a, Lanes4 b) { return {_mm_cmpgt_ps(a.v, b.v)}; }
    static Lanes4 equal(Lanes4 a, Lanes4 b) { return {_mm_cmpeq_ps(a.v, b.v)}; }
    static uint32_t mask(Lanes4 a) { return static_cast<uint32_t>(_mm_movemask_ps(a.v)); }
    static constexpr uint32_t kAllLanes = 0xFu;

    // Four points' x, y and z as rows.
    static void loadPoints(const float* at, Lanes4& x, Lanes4& y, Lanes4& z) {
        const __m128 a = _mm_loadu_ps(at), b = _mm_loadu_ps(at + 4), c = _mm_loadu_ps(at + 8);
        // a = x0 y0 z0 x1, b = y1 z1 x2 y2, c = z2 x3 y3 z3.
        x.v = _mm_shuffle_ps(a, _mm_shuffle_ps(b, c, _MM_SHUFFLE(1, 0, 3, 2)), _MM_SHUFFLE(3, 0, 3, 0));
        y.v = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(0, 0, 1, 1)), _mm_shuffle_ps(b, c, _MM_SHUFFLE(2, 2, 3, 3)),
                             _MM_SHUFFLE(2, 0, 2, 0));
        z.v = _mm_shuffle_ps(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 1, 2, 2)), c, _MM_SHUFFLE(3, 0, 2, 0));
    }

    // Both edge vertices of each lane's point, side 0 (v = 1) first: the
    // vertex records at `out` follow the points, two per point.
    static void storeEdgePair(float* out, Lanes4 x, Lanes4 y, Lanes4 z, Lanes4 colour, Lanes4 u, float v) {
        __m128 vx = x.v, vy = y.v, vz = z.v, vc = colour.v;
        _MM_TRANSPOSE4_PS(vx, vy, vz, vc);
        const __m128 vs = _mm_set1_ps(v);
        const __m128 uvLow = _mm_unpacklo_ps(u.v, vs), uvHigh = _mm_unpackhi_ps(u.v, vs);
        _mm_storeu_ps(out, vx);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 4), uvLow);
        _mm_storeu_ps(out + 12, vy);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 16), uvLow);
        _mm_storeu_ps(out + 24, vz);
        _mm_storel_pi(reinterpret_cast<__m64*>(out + 28), uvHigh);
        _mm_storeu_ps(out + 36, vc);
        _mm_storeh_pi(reinterpret_cast<__m64*>(out + 40), uvHigh);
    }
};

#if defined(__AVX2__)
struct Lanes8 {
    static constexpr uint32_t kWidth = 8;
    __m256 v;
    static Lanes8 load(const float* at) { return {_mm256_loadu_ps(at)}; }
    static Lanes8 loadColours(const ColorRGBA32* at) {
        return {_mm256_loadu_ps(reinterpret_cast<const float*>(at))};
    }
    static Lanes8 set(float value) { return {_mm256_set1_ps(value)}; }
    static Lanes8 zero() { return {_mm256_setzero_ps()}; }
    void store(float* at) const { _mm256_storeu_ps(at, v); }
    friend Lanes8 operator+(Lanes8 a, Lanes8 b) { return {_mm256_add_ps(a.v, b.v)}; }
    friend Lanes8 operator-(Lanes8 a, Lanes8 b) { return {_mm256_sub_ps(a.v, b.v)}; }
    friend Lanes8 operator*(Lanes8 a, Lanes8 b) { return {_mm256_mul_ps(a.v, b.v)}; }
    friend Lanes8 operator/(Lanes8 a, Lanes8 b) { return {_mm256_div_ps(a.v, b.v)}; }
    friend Lanes8 operator&(Lanes8 a, Lanes8 b) { return {_mm256_and_ps(a.v, b.v)}; }
    friend Lanes8 operator|(Lanes8 a, Lanes8 b) { return {_mm256_or_ps(a.v, b.v)}; }
    friend Lanes8 operator^(Lanes8 a, Lanes8 b) { return {_mm256_xor_ps(a.v, b.v)}; }
    static Lanes8 andNot(Lanes8 a, Lanes8 b) { return {_mm256_andnot_ps(a.v, b.v)}; }
    static Lanes8 min(Lanes8 a, Lanes8 b) { return {_mm256_min_ps(a.v, b.v)}; }
    static Lanes8 max(Lanes8 a, Lanes8 b) { return {_mm256_max_ps(a.v, b.v)}; }
    static Lanes8 sqrt(Lanes8 a) { return {_mm256_sqrt_ps(a.v)}; }
    // Ordered, non-signalling: the same answers as the four-lane comparisons.
    static Lanes8 less(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LT_OQ)}; }
    static Lanes8 lessOrEqual(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_LE_OQ)}; }
    static Lanes8 greater(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_GT_OQ)}; }
    static Lanes8 equal(Lanes8 a, Lanes8 b) { return {_mm256_cmp_ps(a.v, b.v, _CMP_EQ_OQ)}; }
    static uint32_t mask(Lanes8 a) { return static_cast<uint32_t>(_mm256_movemask_ps(a.v)); }
    static constexpr uint32_t kAllLanes = 0xFFu;

    // Eight points' x, y and z as rows: two groups of four side by side.
    static void loadPoints(const float* at, Lanes8& x, Lanes8& y, Lanes8& z) {
        Lanes4 x0, y0, z0, x1, y1, z1;
        Lanes4::loadPoints(at, x0, y0, z0);
        Lanes4::loadPoints(at + 12, x1, y1, z1);
        x.v = _mm256_insertf128_ps(_mm256_castps128_ps256(x0.v), x1.v, 1);
        y.v = _mm256_insertf128_ps(_mm256_castps128_ps256(y0.v), y1.v, 1);
        z.v = _mm256_insertf128_ps(_mm256_castps128_ps256(z0.v), z1.v, 1);
    }

    static void storeEdgePair(float* out, Lanes8 x, Lanes8 y, Lanes8 z, Lanes8 colour, Lanes8 u, float v) {
        // The four-lane transpose within each half: points 0..3 in the low
        // halves, 4..7 in the high ones.
        const __m256 t0 = _mm256_unpacklo_ps(x.v, y.v), t1 = _mm256_unpacklo_ps(z.v, colour.v);
        const __m256 t2 = _mm256_unpackhi_ps(x.v, y.v), t3 = _mm256_unpackhi_ps(z.v, colour.v);
        const __m256 p0 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 p1 = _mm256_shuffle_ps(t0, t1, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 p2 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(1, 0, 1, 0));
        const __m256 p3 = _mm256_shuffle_ps(t2, t3, _MM_SHUFFLE(3, 2, 3, 2));
        const __m256 vs = _mm256_set1_ps(v);
        const __m256 uvLow = _mm256_unpacklo_ps(u.v, vs), uvHigh = _mm256_unpackhi_ps(u.v, vs);
        const __m256 rows[4] = {p0, p1, p2, p3};
        for (int half = 0; half < 2; ++half) {
            float* at = out + half * 48;
            const __m128 low = half == 0 ? _mm256_castps256_ps128(uvLow) : _mm256_extractf128_ps(uvLow, 1);
            const __m128 high = half == 0 ? _mm256_castps256_ps128(uvHigh) : _mm256_extractf128_ps(uvHigh, 1);
            for (int k = 0; k < 4; ++k) {
                const __m128 row = half == 0 ? _mm256_castps256_ps128(rows[k]) : _mm256_extractf128_ps(rows[k], 1);
                _mm_storeu_ps(at + 12 * k, row);
            }
            _mm_storel_pi(reinterpret_cast<__m64*>(at + 4), low);
            _mm_storeh_pi(reinterpret_cast<__m64*>(at + 16), low);
            _mm_storel_pi(reinterpret_cast<__m64*>(at + 28), high);
            _mm_storeh_pi(reinterpret_cast<__m64*>(at + 40), high);
        }
    }
};
#endif

template <class L>
L select(L mask, L yes, L no) {
    return (mask & yes) | L::andNot(mask, no);
}

// ---- Passes --------------------------------------------------------------------------

// The points into generation space as rows, each the sum the scalar steps
// take: m0·x + m4·y + m8·z + m12 and so on, added in that order.
template <class L>
uint32_t transformPoints(LineStripScratch& s, const Matrix4x4& toGeneration, const Vector3* points) {
    const float* m = toGeneration.m;
    L element[12];  // element[3c + r] = m[4c + r]: rows 0..2 of the four columns
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 3; ++r)
            element[3 * c + r] = L::set(m[4 * c + r]);
    uint32_t i = 0;
    for (; i + L::kWidth <= s.count; i += L::kWidth) {
        L x, y, z;
        L::loadPoints(&points[i].x, x, y, z);
        (element[0] * x + element[3] * y + element[6] * z + element[9]).store(s.xs + i);
        (element[1] * x + element[4] * y + element[7] * z + element[10]).store(s.ys + i);
        (element[2] * x + element[5] * y + element[8] * z + element[11]).store(s.zs + i);
    }
    return i;
}

// Segments i − 1 → i a group at a time: lengths and the side vectors of the
// common case, lane for lane the scalar steps. Points whose segment is too
// short to give a direction (and point 0) take the scalar path after their
// group, in order, as it may copy the previous point's side.
template <class L>
float prepareSegments(LineStripScratch& s) {
    const uint32_t count = s.count;
    s.lengths[0] = 0.0f;
    s.times[0] = 0.0f;
    float distance = 0.0f;
    setLineSide(s, 0);
    const L tiny = L::set(kTinySquaredLength);
    const L least = L::set(kMinComponent), negativeLeast = L::set(-kMinComponent);
    const L zero = L::zero(), one = L::set(1.0f);
    auto atLeast = [&](L v) {
        const L negative = L::less(v, zero);
        return (negative & L::min(negativeLeast, v)) | L::andNot(negative, L::max(least, v));
    };
    uint32_t i = 1;
    for (; i + L::kWidth <= count; i += L::kWidth) {
        const L ax = L::load(s.xs + i - 1), ay = L::load(s.ys + i - 1), az = L::load(s.zs + i - 1);
        const L bx = L::load(s.xs + i), by = L::load(s.ys + i), bz = L::load(s.zs + i);
        const L dx = ax - bx, dy = ay - by, dz = az - bz;
        const L lengthSquared = dx * dx + dy * dy + dz * dz;
        L::sqrt(lengthSquared).store(s.lengths + i);
        // The running distance, one addition at a time in point order; the
        // chain overlaps the rest of the group's work.
        for (uint32_t lane = 0; lane < L::kWidth; ++lane) {
            distance += s.lengths[i + lane];
            s.times[i + lane] = distance;
        }
        const L px = atLeast(bx), py = atLeast(by), pz = atLeast(bz);
        const L cx = py * dz - pz * dy;
        const L cy = pz * dx - px * dz;
        const L crossSquared = cx * cx + cy * cy;
        const L inverse = one / L::sqrt(crossSquared);
        const L valid = L::greater(crossSquared, zero);
        ((cx * inverse) & valid).store(s.sideXs + i);
        ((cy * inverse) & valid).store(s.sideYs + i);
        for (uint32_t mask = L::mask(L::less(lengthSquared, tiny)); mask != 0; mask &= mask - 1)
            setLineSide(s, i + static_cast<uint32_t>(__builtin_ctz(mask)));
    }
    return finishLineSegments(s, i, distance);
}

// The mitres a group of corners at a time, each step as the scalar corner
// mitre takes it, then the cut to the mitre limit. Each corner meets the
// edge lines of two neighbouring sides, so each side's slope and intercept
// is worked out once, a group of sides at a time.
template <class L>
void prepareMitres(LineStripScratch& s) {
    const uint32_t count = s.count;
    const L zero = L::zero(), one = L::set(1.0f);
    const L signBit = L::set(-0.0f);
    const L slopeClamp = L::set(kSlopeClamp), negativeSlopeClamp = L::set(-kSlopeClamp);
    const L blendScale = L::set(kMitreBlendScale), parallel = L::set(kParallelSlopes);
    const L limit = L::set(kMitreLimit), limitSquared = L::set(kMitreLimitSquared);
    auto slope = [&](L x, L y) {
        const L ratio = (x ^ signBit) / y;
        const L clamped = L::min(slopeClamp, L::max(negativeSlopeClamp, ratio));
        const L vertical = select(L::greater(x, zero), negativeSlopeClamp, slopeClamp);
        return select(L::equal(y, zero), vertical, clamped);
    };
    auto unit = [&](L v) { return L::min(one, L::max(zero, v)); };
    for (uint32_t j = 1; j < count; j += L::kWidth) {
        const L ax = L::load(s.sideXs + j) ^ signBit;
        const L ay = L::load(s.sideYs + j) ^ signBit;
        const L m = slope(ax, ay);
        m.store(s.slopes + j);
        (ay - m * ax).store(s.intercepts + j);
    }
    uint32_t k = 0;
    for (; k + L::kWidth + 2 <= count; k += L::kWidth) {
        const L ax = L::load(s.sideXs + k + 1) ^ signBit, ay = L::load(s.sideYs + k + 1) ^ signBit;
        const L bx = L::load(s.sideXs + k + 2) ^ signBit, by = L::load(s.sideYs + k + 2) ^ signBit;
        const L ma = L::load(s.slopes + k + 1), mb = L::load(s.slopes + k + 2);
        const L ca = L::load(s.intercepts + k + 1), cb = L::load(s.intercepts + k + 2);
        const L slopeDifference = ma - mb;
        const L isParallel = L::less(L::andNot(signBit, slopeDifference), parallel);
        const L x = (cb - ca) / slopeDifference;
        const L y = ma * x + ca;
        const L dx = ax - bx, dy = ay - by;
        const L sx = ax + bx, sy = ay + by;
        const L fd = unit((dx * dx + dy * dy) * blendScale);
        const L fs = unit((sx * sx + sy * sy) * blendScale);
        const L f = L::min(fs, fd);
        L mx = select(isParallel, ax, ax + f * (x - ax));
        L my = select(isParallel, ay, ay + f * (y - ay));
        const L lengthSquared = mx * mx + my * my;
        const L tooLong = L::greater(lengthSquared, limitSquared);
        if (L::mask(tooLong) != 0) {
            const L scale = limit / L::sqrt(lengthSquared);
            mx = select(tooLong, mx * scale, mx);
            my = select(tooLong, my * scale, my);
        }
        mx.store(s.mitreXs + k);
        my.store(s.mitreYs + k);
    }
    for (; k + 2 < count; ++k)
        setCornerMitre(s, k);
}

// The same quotient and clamp as one at a time, with u beside them.
template <class L>
void normaliseTimes(LineStripScratch& s, uint32_t padded, float total, float uScale) {
    const L totals = L::set(total), zeros = L::zero(), ones = L::set(1.0f), uScales = L::set(uScale);
    for (uint32_t i = 0; i < padded; i += L::kWidth) {
        const L t = L::min(ones, L::max(zeros, L::load(s.times + i) / totals));
        t.store(s.times + i);
        (t * uScales).store(s.us + i);
    }
}

// The width of each point through the caller's segment cache, a group at a
// time wherever the cached segment holds all its times (the cache's cubic, as
// the curve evaluates it), otherwise one by one through the curve.
template <class L>
uint32_t evaluateHalfWidths(LineStripScratch& s, KeyframeCurve& curve, CurveSegmentCache& cache, float widthScale,
                            uint32_t first) {
    const float halfScale = 0.5f;
    uint32_t i = first;
    for (; i + L::kWidth <= s.count; i += L::kWidth) {
        const L t = L::load(s.times + i);
        const L inside = L::lessOrEqual(L::set(cache.startTime), t) & L::less(t, L::set(cache.endTime));
        if (L::mask(inside) != L::kAllLanes) {
            for (uint32_t k = i; k < i + L::kWidth; ++k)
                s.halfWidths[k] = halfScale * curve.evaluate(s.times[k], &cache) * widthScale;
            continue;
        }
        const L u = t - L::set(cache.startTime);
        L value = L::set(cache.a) * u + L::set(cache.b);
        value = value * u + L::set(cache.c);
        value = value * u + L::set(cache.d);
        (L::set(halfScale) * value * L::set(widthScale)).store(s.halfWidths + i);
    }
    return i;
}

// The way out of generation space as rows: element (r, c) in every lane.
template <class L>
struct OutRows {
    explicit OutRows(const Matrix4x4& matrix) {
        for (int k = 0; k < 16; ++k)
            element[k] = L::set(matrix.m[k]);
    }
    // Row r: m[r]·x + m[4 + r]·y + m[8 + r]·z + m[12 + r], summed in that order.
    L row(int r, L x, L y, L z) const { return element[r] * x + element[4 + r] * y + element[8 + r] * z + element[12 + r]; }
    L element[16];
};

// Interior points of a mitred strip (1 < i, i + width ≤ count − 2, so every
// neighbour the averaging reads exists), lane for lane what the scalar point
// does: the mitre, averaged with a neighbour's beside a segment shorter than
// the half width, then both edge vertices, taken out of generation space as
// rows and stored vertex by vertex.
template <class L>
LineVertex* emitMitredPoints(LineStripScratch& s, LineVertex* out, const Matrix4x4& fromGeneration,
                             uint32_t* first) {
    const OutRows<L> rows(fromGeneration);
    const L half = L::set(0.5f);
    uint32_t i = *first;
    for (; i + L::kWidth + 2 <= s.count; i += L::kWidth) {
        L averagedX = L::load(s.mitreXs + i - 1), averagedY = L::load(s.mitreYs + i - 1);
        const L h = L::load(s.halfWidths + i);
        const L towardsNext = L::less(L::load(s.lengths + i + 1), h);
        const L towardsPrevious = L::less(L::load(s.lengths + i), h);
        // Segments shorter than the line is wide are rare: most groups keep their mitres.
        if (L::mask(towardsNext | towardsPrevious) != 0) {
            const L mx = averagedX, my = averagedY;
            const L nextX = L::load(s.mitreXs + i), nextY = L::load(s.mitreYs + i);
            const L previousX = L::load(s.mitreXs + i - 2), previousY = L::load(s.mitreYs + i - 2);
            averagedX = select(towardsNext, (mx + nextX) * half, select(towardsPrevious, (previousX + mx) * half, mx));
            averagedY = select(towardsNext, (my + nextY) * half, select(towardsPrevious, (previousY + my) * half, my));
        }
        const L px = L::load(s.xs + i), py = L::load(s.ys + i), pz = L::load(s.zs + i);
        const L offsetX = h * averagedX, offsetY = h * averagedY;
        const L colours = L::loadColours(s.colours + i);
        const L u = L::load(s.us + i);
        float* at = &out->x;
        for (int side = 0; side < 2; ++side) {
            const L x = side == 0 ? px + offsetX : px - offsetX;
            const L y = side == 0 ? py + offsetY : py - offsetY;
            L::storeEdgePair(at + side * 6, rows.row(0, x, y, pz), rows.row(1, x, y, pz), rows.row(2, x, y, pz),
                             colours, u, side == 0 ? 1.0f : 0.0f);
        }
        out += 2 * L::kWidth;
    }
    *first = i;
    return out;
}

template <class L>
const LineStripLanePasses& lanePasses() {
    static constexpr LineStripLanePasses passes = {L::kWidth,
                                               &transformPoints<L>,
                                               &prepareSegments<L>,
                                               &prepareMitres<L>,
                                               &normaliseTimes<L>,
                                               &evaluateHalfWidths<L>,
                                               &emitMitredPoints<L>};
    return passes;
}

}  // namespace
}  // namespace linestrip
}  // namespace engine
