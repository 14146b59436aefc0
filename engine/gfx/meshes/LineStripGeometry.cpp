#include "gfx/meshes/LineStripGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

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

float prepareLineSegments(LineStripScratch& s, const Matrix4x4& toGeneration, const Vector3* points) {
    const uint32_t count = s.count;
    const float* m = toGeneration.m;
    for (uint32_t i = 0; i < count; ++i) {
        const Vector3& p = points[i];
        s.points[i] = {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                       m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14], 1.0f};
    }
    float total = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t j = std::max(i, 1u);
        float d[3] = {s.points[j - 1].x - s.points[j].x, s.points[j - 1].y - s.points[j].y,
                      s.points[j - 1].z - s.points[j].z};
        float lengthSquared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const float length = std::sqrt(lengthSquared);
        s.lengths[i] = i == 0 ? 0.0f : length;
        if (i != 0) total += length;
        if (lengthSquared < kTinySquaredLength) {
            if (j < count - 1) {
                d[0] = s.points[j].x - s.points[j + 1].x;
                d[1] = s.points[j].y - s.points[j + 1].y;
                d[2] = s.points[j].z - s.points[j + 1].z;
            } else if (i == 0) {
                std::memcpy(d, kDefaultDirection, sizeof(d));
            } else {
                s.sides[i] = s.sides[i - 1];
                continue;
            }
        }
        s.sides[i] = segmentSideVector(s.points[i], d);
    }
    for (uint32_t k = 0; k + 2 < count; ++k) {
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
    ColorRGBA32 colour;
    float u;
    float halfWidth;
};

// Stored field by field: the target is mapped device memory, and a record
// built on the stack and copied would be reloaded across its part-stores.
inline void writeLineVertex(LineVertex*& cursor, const Matrix4x4& fromGeneration, float x, float y, float z,
                            const PointLook& look, float v) {
    const float* m = fromGeneration.m;
    LineVertex* vertex = cursor;
    vertex->x = m[0] * x + m[4] * y + m[8] * z + m[12];
    vertex->y = m[1] * x + m[5] * y + m[9] * z + m[13];
    vertex->z = m[2] * x + m[6] * y + m[10] * z + m[14];
    vertex->colour = look.colour;
    vertex->u = look.u;
    vertex->v = v;
    ++cursor;
}

void emitRoundedCap(uint32_t i, LineVertex*& cursor, const Matrix4x4& fromGeneration, const LineStripScratch& s,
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

void emitRoundedCorner(uint32_t i, LineVertex*& cursor, const Matrix4x4& fromGeneration, const LineStripScratch& s,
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

void emitLinePoint(uint32_t i, LineVertex*& cursor, const Matrix4x4& fromGeneration, const LineStripScratch& s,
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
    float distance = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        distance += scratch.lengths[i];
        scratch.times[i] = std::clamp(distance / total, 0.0f, 1.0f);
    }
    for (uint32_t i = count; i < padded; ++i)
        scratch.times[i] = scratch.times[count - 1];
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
    LineVertex* out = *cursor;
    for (uint32_t i = 0; i < count; ++i) {
        const float t = scratch.times[i];
        PointLook look;
        look.colour = scratch.colours[i];
        if (swapped) std::swap(look.colour.r, look.colour.b);
        look.halfWidth = 0.5f * widthProfile.evaluate(t, &widthCache) * parameters.widthScale;
        look.u = t * uScale;
        emitLinePoint(i, out, fromGeneration, scratch, look);
    }
    *cursor = out;
    memFree(block, kMemScratch);
}

}  // namespace engine
