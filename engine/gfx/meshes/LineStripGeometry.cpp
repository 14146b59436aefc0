#include "gfx/meshes/LineStripGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include <emmintrin.h>

#include "core/memory/BatchAllocation.h"
#include "core/memory/Memory.h"
#include "core/services/ProcessorFeatures.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/meshes/LineParameters.h"
#include "gfx/meshes/internal/LineStripLanes.h"
#include "math/Gradient.h"
#include "math/KeyframeCurve.h"

namespace engine {
namespace linestrip {
namespace {

// Direction of a line whose points all coincide.
constexpr float kDefaultDirection[3] = {1.0f, 0.0f, 0.0f};
// Points beyond this generation-space z (behind a camera) turn their arcs over.
constexpr float kFlipZ = 0.0f;
// v of the centre vertex of a cap: the texture's middle line runs through it.
constexpr float kCapCentreV = 0.5f;

struct Vec2 {
    float x, y;
};

Point4 pointAt(const LineStripScratch& s, uint32_t i) { return {s.xs[i], s.ys[i], s.zs[i], 1.0f}; }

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

}  // namespace

// The side vector at point i by the scalar steps, with every fallback of a
// segment too short to give a direction.
void setLineSide(LineStripScratch& s, uint32_t i) {
    const uint32_t count = s.count;
    const uint32_t j = std::max(i, 1u);
    float d[3] = {s.xs[j - 1] - s.xs[j], s.ys[j - 1] - s.ys[j], s.zs[j - 1] - s.zs[j]};
    const float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (lengthSquared < kTinySquaredLength) {
        if (j < count - 1) {
            d[0] = s.xs[j] - s.xs[j + 1];
            d[1] = s.ys[j] - s.ys[j + 1];
            d[2] = s.zs[j] - s.zs[j + 1];
        } else if (i == 0) {
            std::memcpy(d, kDefaultDirection, sizeof(d));
        } else {
            s.sideXs[i] = s.sideXs[i - 1];
            s.sideYs[i] = s.sideYs[i - 1];
            return;
        }
    }
    const Vec2 side = segmentSideVector(pointAt(s, i), d);
    s.sideXs[i] = side.x;
    s.sideYs[i] = side.y;
}

float finishLineSegments(LineStripScratch& s, uint32_t first, float distance) {
    for (uint32_t i = first; i < s.count; ++i) {
        const float dx = s.xs[i - 1] - s.xs[i], dy = s.ys[i - 1] - s.ys[i], dz = s.zs[i - 1] - s.zs[i];
        s.lengths[i] = std::sqrt(dx * dx + dy * dy + dz * dz);
        distance += s.lengths[i];
        s.times[i] = distance;
        setLineSide(s, i);
    }
    return distance;
}

void setCornerMitre(LineStripScratch& s, uint32_t k) {
    Vec2 mitre = cornerMitreOffset({-s.sideXs[k + 1], -s.sideYs[k + 1]}, {-s.sideXs[k + 2], -s.sideYs[k + 2]});
    const float lengthSquared = mitre.x * mitre.x + mitre.y * mitre.y;
    if (lengthSquared > kMitreLimitSquared) {
        const float scale = kMitreLimit / std::sqrt(lengthSquared);
        mitre = {mitre.x * scale, mitre.y * scale};
    }
    s.mitreXs[k] = mitre.x;
    s.mitreYs[k] = mitre.y;
}

namespace {

// Points `first` .. count − 1 into generation space one at a time, the
// columns summed in the order of the rows the lane pass takes.
void finishLinePoints(LineStripScratch& s, const Matrix4x4& toGeneration, const Vector3* points, uint32_t first) {
    const float* m = toGeneration.m;
    for (uint32_t i = first; i < s.count; ++i) {
        const Vector3& p = points[i];
        s.xs[i] = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        s.ys[i] = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        s.zs[i] = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    }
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
    const Point4 p = pointAt(s, i);
    const uint32_t n = static_cast<uint32_t>(s.capSteps) + 1;
    bool flip = atEnd;
    if (p.z > kFlipZ) flip = !flip;
    const float step = 1.0f / static_cast<float>(n);
    const float angleStep = std::numbers::pi_v<float> * step * (flip ? -1.0f : 1.0f);
    const float h = look.halfWidth;
    for (uint32_t k = 0; k <= n; ++k) {
        const Vec2 r = rotateVector2(s.sideXs[i], s.sideYs[i], static_cast<float>(k) * angleStep);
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
    const Point4 p = pointAt(s, i);
    const int32_t c = s.cornerSteps;
    constexpr float kPi = std::numbers::pi_v<float>;
    const float a0 = std::atan2(s.sideYs[i], s.sideXs[i]);
    const float a1 = std::atan2(s.sideYs[i + 1], s.sideXs[i + 1]);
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
    const Vec2 mitre = {s.mitreXs[i - 1], s.mitreYs[i - 1]};
    const float innerX = p.x + sign * look.halfWidth * mitre.x;
    const float innerY = p.y + sign * look.halfWidth * mitre.y;
    const float radius = sign * 2.0f * look.halfWidth;
    for (int32_t k = 0; k <= c; ++k) {
        const Vec2 r = rotateVector2(s.sideXs[i], s.sideYs[i], static_cast<float>(k) * step);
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
    const Point4 p = pointAt(s, i);
    const float h = look.halfWidth;
    const uint32_t count = s.count;
    if (i > 0 && i < count - 1) {
        if (s.cornerSteps > 0) {
            emitRoundedCorner(i, cursor, fromGeneration, s, look);
            return;
        }
        Vec2 m = {s.mitreXs[i - 1], s.mitreYs[i - 1]};
        if (s.lengths[i + 1] < h && i < count - 2) {
            m = {(m.x + s.mitreXs[i]) * 0.5f, (m.y + s.mitreYs[i]) * 0.5f};
        } else if (s.lengths[i] < h && i > 1) {
            m = {(s.mitreXs[i - 2] + m.x) * 0.5f, (s.mitreYs[i - 2] + m.y) * 0.5f};
        }
        writeLineVertex(cursor, fromGeneration, p.x + h * m.x, p.y + h * m.y, p.z, look, 1.0f);
        writeLineVertex(cursor, fromGeneration, p.x - h * m.x, p.y - h * m.y, p.z, look, 0.0f);
        return;
    }
    if (i == 0 && s.capSteps > 0) emitRoundedCap(i, cursor, fromGeneration, s, look, false);
    const uint32_t sideAt = std::min(i + 1, count - 1);
    const Vec2 side = {s.sideXs[sideAt], s.sideYs[sideAt]};
    writeLineVertex(cursor, fromGeneration, p.x - h * side.x, p.y - h * side.y, p.z, look, 1.0f);
    writeLineVertex(cursor, fromGeneration, p.x + h * side.x, p.y + h * side.y, p.z, look, 0.0f);
    if (i == count - 1 && s.capSteps > 0) emitRoundedCap(i, cursor, fromGeneration, s, look, true);
}


// Steps as validation leaves them: a block read from a file and not yet
// validated must not make the count and the vertices written disagree.
int32_t clampSteps(int32_t steps) { return std::clamp(steps, 0, kLineMaxSteps); }

// The lane width in use: the widest the processor offers unless a test asked for less.
uint32_t gLaneWidth = 0;

const LineStripLanePasses& selectedPasses() {
    const LineStripLanePasses* wide = wideLineStripPasses();
    if (wide != nullptr && gLaneWidth != 4 && processorFeatures().avx2) return *wide;
    return lanePasses<Lanes4>();
}

}  // namespace

uint32_t lineStripLaneWidth() { return selectedPasses().width; }
void limitLineStripLaneWidth(uint32_t width) { gLaneWidth = width; }

}  // namespace linestrip

using namespace linestrip;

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
    const LineStripLanePasses& passes = selectedPasses();
    // Per-point arrays the lane groups read or write past the last point.
    const uint32_t padded = (count + kMaxLanes - 1) & ~(kMaxLanes - 1);
    LineStripScratch scratch{};
    BatchAllocation batch;
    batch.add(&scratch.xs, -1, sizeof(float), count, 16);
    batch.add(&scratch.ys, -1, sizeof(float), count, 16);
    batch.add(&scratch.zs, -1, sizeof(float), count, 16);
    batch.add(&scratch.lengths, -1, sizeof(float), count, 4);
    batch.add(&scratch.sideXs, -1, sizeof(float), count + kMaxLanes - 1, 16);
    batch.add(&scratch.sideYs, -1, sizeof(float), count + kMaxLanes - 1, 16);
    batch.add(&scratch.slopes, -1, sizeof(float), count + kMaxLanes, 4);
    batch.add(&scratch.intercepts, -1, sizeof(float), count + kMaxLanes, 4);
    batch.add(&scratch.mitreXs, -1, sizeof(float), std::max(count - 2, 1u), 16);
    batch.add(&scratch.mitreYs, -1, sizeof(float), std::max(count - 2, 1u), 16);
    batch.add(&scratch.times, -1, sizeof(float), padded, 16);
    batch.add(&scratch.colours, -1, sizeof(ColorRGBA32), padded, 16);
    batch.add(&scratch.halfWidths, -1, sizeof(float), padded, 16);
    batch.add(&scratch.us, -1, sizeof(float), padded, 16);
    void* block = batch.commit(kMemScratch);
    if (block == nullptr) return;
    scratch.cornerSteps = clampSteps(parameters.cornerSteps);
    scratch.capSteps = clampSteps(parameters.capSteps);
    scratch.count = count;
    std::memset(static_cast<void*>(scratch.sideXs + count), 0, (kMaxLanes - 1) * sizeof(float));
    std::memset(static_cast<void*>(scratch.sideYs + count), 0, (kMaxLanes - 1) * sizeof(float));

    finishLinePoints(scratch, toGeneration, points, passes.transformPoints(scratch, toGeneration, points));
    const float distance = passes.prepareSegments(scratch);
    passes.prepareMitres(scratch);
    const float total = std::max(distance, kTinySquaredLength);
    const float uScale = parameters.uMode == kLineUModeDistance ? total : 1.0f;

    // The running distances over the whole length, with u beside them.
    for (uint32_t i = count; i < padded; ++i)
        scratch.times[i] = distance;
    passes.normaliseTimes(scratch, padded, total, uScale);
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
    // A single key gives one width: the curve's own evaluation point by point.
    auto& widthProfile = const_cast<KeyframeCurve&>(parameters.widthProfile);
    CurveSegmentCache cache;
    const uint32_t widthsDone =
        widthProfile.keyCount() != 1 ? passes.evaluateHalfWidths(scratch, widthProfile, cache, parameters.widthScale, 0)
                                     : 0;
    for (uint32_t i = widthsDone; i < count; ++i)
        scratch.halfWidths[i] = 0.5f * widthProfile.evaluate(scratch.times[i], &cache) * parameters.widthScale;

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
        // Mitred: the interior points a group of lanes at a time.
        for (; i < 2 && i < count; ++i)
            emitOne(i);
        out = passes.emitMitredPoints(scratch, out, fromGeneration, &i);
    }
    for (; i < count; ++i)
        emitOne(i);
    *cursor = out;
    memFree(block, kMemScratch);
}

}  // namespace engine
