/*
 * Computes the geometry and index bookkeeping that occlusion work needs. A view is prepared in
 * order: extractClipPlanes gives the planes, updateCornerMasks derives the corner masks from them,
 * and boxOutsidePlanes reads both, so a changed plane needs new masks. The distance, segment and
 * matrix functions depend only on their arguments. Slot bitmaps and VisibilityBitSet keep one bit
 * per index in 32-bit words and go through BitView, which checks no range, so the code here does
 * it first.
 */
#include "drawing/occlusion/OcclusionRoutines.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

inline float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline void sub3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[0] - b[0];
    out[1] = a[1] - b[1];
    out[2] = a[2] - b[2];
}
// out must be a different array from a and b, since both are still read after out[0] is written.
inline void cross3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

OcclusionPlane combineRows(const float a[4], const float b[4], float sign) {
    return OcclusionPlane{a[0] + sign * b[0], a[1] + sign * b[1], a[2] + sign * b[2], a[3] + sign * b[3]};
}

float normalLength(const OcclusionPlane& p) { return std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c); }

float clampUnit(float numerator, float denominator) {
    return numerator >= denominator ? 1.0f : numerator / denominator;
}

}  // namespace

void OcclusionView::updateCornerMasks() {
    for (int32_t i = 0; i < 6; ++i) {
        const OcclusionPlane& p = planes[i];
        // A normal of (0.6, -0.8, 0) gives 1: maximum x, minimum y, and minimum z, where a zero
        // component makes either choice equal.
        positiveCorner[i] = static_cast<uint8_t>((p.a > 0 ? 1 : 0) | (p.b > 0 ? 2 : 0) | (p.c > 0 ? 4 : 0));
    }
}

void extractClipPlanes(const float rows[4][4], OcclusionPlane out[6], bool* farPlaneValid) {
    const float zero[4] = {0, 0, 0, 0};
    // With clip-space depth running from 0 to w, near is z itself and far is w - z; the sides are
    // w - x, w + x, w - y and w + y.
    out[0] = combineRows(rows[2], zero, 1.0f);
    out[1] = combineRows(rows[3], rows[2], -1.0f);
    out[2] = combineRows(rows[3], rows[0], -1.0f);
    out[3] = combineRows(rows[3], rows[0], 1.0f);
    out[4] = combineRows(rows[3], rows[1], -1.0f);
    out[5] = combineRows(rows[3], rows[1], 1.0f);
    const float farLength = normalLength(out[1]);
    for (int32_t i = 0; i < 6; ++i) {
        const float length = normalLength(out[i]);
        // A zero normal stays unscaled, since dividing by its length would fill the plane with
        // infinities or NaNs.
        if (length <= 0.0f) continue;
        out[i].a /= length;
        out[i].b /= length;
        out[i].c /= length;
        out[i].d /= length;
    }
    if (farPlaneValid != nullptr) {
        // Opposed near and far planes give about -1; only the sign counts. When r3 and r2 agree in
        // their first three entries, the far normal is zero and the flag is false.
        const float facing = out[0].a * out[1].a + out[0].b * out[1].b + out[0].c * out[1].c;
        *farPlaneValid = farLength > 0.0f && facing < 0.0f;
    }
}

bool planeIntersectionCorner(const OcclusionView& view, float out[3], int32_t corner) {
    // Corner 5, binary 101, picks plane 1 (far), plane 2 and plane 5.
    const OcclusionPlane& p = view.planes[(corner >> 2) & 1];
    const OcclusionPlane& q = view.planes[2 + ((corner >> 1) & 1)];
    const OcclusionPlane& r = view.planes[4 + (corner & 1)];
    // a x + b y + c z = -d for the three planes.
    auto det3 = [](float a0, float b0, float c0, float a1, float b1, float c1, float a2, float b2, float c2) {
        return a0 * (b1 * c2 - c1 * b2) - b0 * (a1 * c2 - c1 * a2) + c0 * (a1 * b2 - b1 * a2);
    };
    const float det = det3(p.a, p.b, p.c, q.a, q.b, q.c, r.a, r.b, r.c);
    // Only an exact zero is refused, leaving out untouched; nearly parallel planes still give a
    // point, possibly a very distant one.
    if (det == 0.0f) return false;
    out[0] = det3(-p.d, p.b, p.c, -q.d, q.b, q.c, -r.d, r.b, r.c) / det;
    out[1] = det3(p.a, -p.d, p.c, q.a, -q.d, q.c, r.a, -r.d, r.c) / det;
    out[2] = det3(p.a, p.b, -p.d, q.a, q.b, -q.d, r.a, r.b, -r.d) / det;
    return true;
}

bool boxOutsidePlanes(const OcclusionView& view, const float boxMin[3], const float boxMax[3],
                      DynamicArray<int32_t>* outside, const DynamicArray<int32_t>* planeList) {
    // planeCount limits the run only without a list; a list is taken entry by entry, and entries
    // outside 0 to 5 are skipped below.
    const int32_t count = planeList != nullptr ? planeList->size() : std::clamp(view.planeCount, 0, 6);
    bool any = false;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = planeList != nullptr ? (*planeList)[k] : k;
        if (i < 0 || i >= 6) continue;
        const OcclusionPlane& p = view.planes[i];
        const uint8_t mask = view.positiveCorner[i];
        const float x = (mask & 1) ? boxMax[0] : boxMin[0];
        const float y = (mask & 2) ? boxMax[1] : boxMin[1];
        const float z = (mask & 4) ? boxMax[2] : boxMin[2];
        // If even the corner furthest along the normal isn't inside, no part of the box is. A box
        // that just touches is listed too: with plane x - 2 and a box ending at x = 2 the value is
        // 0.
        if (p.a * x + p.b * y + p.c * z + p.d > 0.0f) continue;
        any = true;
        // Indices are appended and the array isn't cleared here, so the caller passes an empty one
        // for a fresh answer.
        if (outside != nullptr) outside->push_back(i);
    }
    return any;
}

void decodeQuantisedBox(const uint16_t values[6], const float referenceMin[3], const float referenceMax[3],
                        float outMin[3], float outMax[3]) {
    for (int32_t axis = 0; axis < 3; ++axis) {
        // 13107 is a fifth of 65535, so over a reference from -10 to 10 it decodes to 0.8 * -10 +
        // 0.2 * 10 = -6, apart from rounding.
        const float low = values[axis] * kQuantisationStep;
        const float high = values[3 + axis] * kQuantisationStep;
        outMin[axis] = (1.0f - low) * referenceMin[axis] + low * referenceMax[axis];
        outMax[axis] = (1.0f - high) * referenceMin[axis] + high * referenceMax[axis];
    }
}

// Looks for an axis that separates box and segment: first the three box axes, then the cross
// products of the segment with each. Touching counts as overlap, and a segment of no length
// becomes a point-in-box test.
bool segmentOverlapsBox(const float boxMin[3], const float boxMax[3], const float from[3], const float to[3]) {
    float e[3], m[3], d[3], ad[3];
    for (int32_t i = 0; i < 3; ++i) {
        e[i] = (boxMax[i] - boxMin[i]) * 0.5f;
        d[i] = (to[i] - from[i]) * 0.5f;
        m[i] = (from[i] + to[i]) * 0.5f - (boxMin[i] + boxMax[i]) * 0.5f;
        ad[i] = std::fabs(d[i]);
        // On one axis, a box from 0 to 2 and a segment from 3 to 5 have e = 1, ad = 1 and centres
        // 3 apart; 3 is more than 2, so they are separate.
        if (std::fabs(m[i]) > e[i] + ad[i]) return false;
    }
    if (std::fabs(m[1] * d[2] - m[2] * d[1]) > e[1] * ad[2] + e[2] * ad[1]) return false;
    if (std::fabs(m[2] * d[0] - m[0] * d[2]) > e[0] * ad[2] + e[2] * ad[0]) return false;
    if (std::fabs(m[0] * d[1] - m[1] * d[0]) > e[0] * ad[1] + e[1] * ad[0]) return false;
    return true;
}

bool segmentCrossesQuad(const float from[3], const float to[3], const float corners[4][3]) {
    float u[3], v[3], n[3], w0[3], w1[3];
    sub3(corners[1], corners[0], u);
    sub3(corners[2], corners[0], v);
    cross3(u, v, n);
    sub3(from, corners[0], w0);
    sub3(to, corners[0], w1);
    // The ends must lie strictly on opposite sides of the quad's plane, so a segment that ends on
    // it or lies in it gives false, and so does a quad whose first three corners are in line.
    if (dot3(n, w0) * dot3(n, w1) >= 0.0f) return false;
    float direction[3];
    sub3(to, from, direction);
    int32_t positive = 0, negative = 0;
    for (int32_t i = 0; i < 4; ++i) {
        float a[3], b[3], c[3];
        sub3(corners[i], from, a);
        sub3(corners[(i + 1) & 3], from, b);
        cross3(a, b, c);
        // The sign tells on which side of this edge the segment's line passes. Equal signs for the
        // four edges mean it goes through the convex quad, whatever the winding, and a zero, where
        // it meets the edge, counts against neither.
        const float volume = dot3(c, direction);
        if (volume > 0.0f) ++positive;
        if (volume < 0.0f) ++negative;
    }
    return positive == 0 || negative == 0;
}

// Minimises the distance from point to a + s * e0 + t * e1 with s and t at least 0 and s + t at
// most 1. The region numbers say where the unconstrained minimum falls: 0 is the triangle itself,
// the others lie beyond an edge or a corner.
float squaredDistancePointTriangle(const float point[3], const float a[3], const float b[3], const float c[3]) {
    float e0[3], e1[3], diff[3];
    sub3(b, a, e0);
    sub3(c, a, e1);
    sub3(a, point, diff);
    const float a00 = dot3(e0, e0), a01 = dot3(e0, e1), a11 = dot3(e1, e1);
    const float b0 = dot3(diff, e0), b1 = dot3(diff, e1);
    const float det = std::fabs(a00 * a11 - a01 * a01);
    // det is four times the squared area; a sliver below the limit answers with the largest float,
    // so it doesn't win a search for the nearest triangle.
    if (det < kDegenerateTriangleEpsilon) return kDegenerateTriangleDistance;
    // Both are still scaled by det, which is why their sum is compared with det and not 1; only
    // region 0 divides, as the other branches set both anew.
    float s = a01 * b1 - a11 * b0;
    float t = a01 * b0 - a00 * b1;
    const float edgeDenominator = a00 - 2.0f * a01 + a11;
    if (s + t <= det) {
        if (s < 0.0f && t < 0.0f) {  // region 4
            if (b0 < 0.0f) {
                t = 0.0f;
                s = -b0 >= a00 ? 1.0f : -b0 / a00;
            } else {
                s = 0.0f;
                t = b1 >= 0.0f ? 0.0f : (-b1 >= a11 ? 1.0f : -b1 / a11);
            }
        } else if (s < 0.0f) {  // region 3
            s = 0.0f;
            t = b1 >= 0.0f ? 0.0f : (-b1 >= a11 ? 1.0f : -b1 / a11);
        } else if (t < 0.0f) {  // region 5
            t = 0.0f;
            s = b0 >= 0.0f ? 0.0f : (-b0 >= a00 ? 1.0f : -b0 / a00);
        } else {  // region 0
            s /= det;
            t /= det;
        }
    } else if (s < 0.0f) {  // region 2
        const float tmp0 = a01 + b0, tmp1 = a11 + b1;
        // A larger tmp1 puts the nearest point on the edge from b to c, where s + t = 1; otherwise
        // it is on the edge from a to c, where s = 0. Region 6 mirrors this with e0 and e1
        // exchanged.
        if (tmp1 > tmp0) {
            s = clampUnit(tmp1 - tmp0, edgeDenominator);
            t = 1.0f - s;
        } else {
            s = 0.0f;
            t = tmp1 <= 0.0f ? 1.0f : (b1 >= 0.0f ? 0.0f : -b1 / a11);
        }
    } else if (t < 0.0f) {  // region 6
        const float tmp0 = a01 + b1, tmp1 = a00 + b0;
        if (tmp1 > tmp0) {
            t = clampUnit(tmp1 - tmp0, edgeDenominator);
            s = 1.0f - t;
        } else {
            t = 0.0f;
            s = tmp1 <= 0.0f ? 1.0f : (b0 >= 0.0f ? 0.0f : -b0 / a00);
        }
    } else {  // region 1
        // For a = (0, 0, 0), b = (1, 0, 0), c = (0, 1, 0) and the point (2, 2, 0), b0 and b1 are
        // -2, the numerator is 1 and the denominator 2, so s = t = 0.5 and the squared distance is
        // 4.5.
        const float numerator = a11 + b1 - a01 - b0;
        s = numerator <= 0.0f ? 0.0f : clampUnit(numerator, edgeDenominator);
        t = 1.0f - s;
    }
    float closest[3];
    for (int32_t i = 0; i < 3; ++i) closest[i] = a[i] + s * e0[i] + t * e1[i] - point[i];
    return dot3(closest, closest);
}

float matrixDeterminant4x4(const float m[16]) {
    auto minor3 = [m](int32_t c0, int32_t c1, int32_t c2) {
        return m[4 + c0] * (m[8 + c1] * m[12 + c2] - m[8 + c2] * m[12 + c1]) -
               m[4 + c1] * (m[8 + c0] * m[12 + c2] - m[8 + c2] * m[12 + c0]) +
               m[4 + c2] * (m[8 + c0] * m[12 + c1] - m[8 + c1] * m[12 + c0]);
    };
    return m[0] * minor3(1, 2, 3) - m[1] * minor3(0, 2, 3) + m[2] * minor3(0, 1, 3) - m[3] * minor3(0, 1, 2);
}

bool invertMatrix4x4General(const float m[16], float out[16]) {
    if (m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f) {
        // Affine: the 3x3 part's inverse, the translation moved back through it.
        const float c00 = m[5] * m[10] - m[6] * m[9], c01 = m[6] * m[8] - m[4] * m[10], c02 = m[4] * m[9] - m[5] * m[8];
        const float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
        if (det == 0.0f) return false;
        const float r = 1.0f / det;
        float inv[9] = {c00 * r,
                        (m[2] * m[9] - m[1] * m[10]) * r,
                        (m[1] * m[6] - m[2] * m[5]) * r,
                        c01 * r,
                        (m[0] * m[10] - m[2] * m[8]) * r,
                        (m[2] * m[4] - m[0] * m[6]) * r,
                        c02 * r,
                        (m[1] * m[8] - m[0] * m[9]) * r,
                        (m[0] * m[5] - m[1] * m[4]) * r};
        for (int32_t row = 0; row < 3; ++row) {
            out[row * 4 + 0] = inv[row * 3 + 0];
            out[row * 4 + 1] = inv[row * 3 + 1];
            out[row * 4 + 2] = inv[row * 3 + 2];
            // Scaling by 2 with a translation of 6 inverts to 0.5 and -3. out must not be m on
            // this path: row 0 writes out[3], and row 1 still reads m[3].
            out[row * 4 + 3] = -(inv[row * 3 + 0] * m[3] + inv[row * 3 + 1] * m[7] + inv[row * 3 + 2] * m[11]);
        }
        out[12] = m[12];
        out[13] = m[13];
        out[14] = m[14];
        out[15] = m[15];
        return true;
    }
    // Cofactors stored transposed, so row 0 of m times column 0 of adj gives the determinant. They
    // are gathered here first, which leaves out untouched when the matrix turns out singular.
    float adj[16];
    adj[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
             m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    adj[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
             m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    adj[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
             m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    adj[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
              m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    adj[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
             m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    adj[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
             m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    adj[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
             m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    adj[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
              m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    adj[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
             m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    adj[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
             m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    adj[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
              m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    adj[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
              m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    adj[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
             m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    adj[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
             m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    adj[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
              m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    adj[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
              m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * adj[0] + m[1] * adj[4] + m[2] * adj[8] + m[3] * adj[12];
    if (det == 0.0f) return false;
    for (int32_t i = 0; i < 16; ++i) out[i] = det == 1.0f ? adj[i] : adj[i] / det;
    return true;
}

void partitionRange(int32_t granularity, int32_t parts, int32_t partIndex, int32_t total, int32_t* start,
                    int32_t* count) {
    if (parts <= 1 || total <= 0) {
        *start = 0;
        *count = std::max(total, 0);
        return;
    }
    const int32_t step = std::max(granularity, 1);
    // 100 items in 3 parts with granularity 8 give 33 / 8 * 8 = 32 each: starts 0, 32 and 64,
    // counts 32, 32 and 36. If a part would be smaller than one granule, each is 0 and the last
    // part takes everything.
    const int32_t each = total / parts / step * step;
    *start = std::min(each * partIndex, total);
    *count = partIndex == parts - 1 ? total - *start : std::min(each, total - *start);
}

void chooseGrid(int32_t n, int32_t* columns, int32_t* rows) {
    *columns = 1;
    *rows = 1;
    // n = 7 first takes 3 by 3 with 2 cells over, then 4 columns by 2 rows with 1 over. Above 16
    // no pair fits and the 1 by 1 set before stays.
    int64_t best = static_cast<int64_t>(n) * n;
    for (int32_t i = 1; i <= 4; ++i) {
        for (int32_t j = i - 2; j <= i; ++j) {
            const int64_t surplus = static_cast<int64_t>(i) * j - n;
            if (surplus < 0 || surplus >= best) continue;
            *columns = i;
            *rows = j;
            best = surplus;
            if (surplus == 0) return;
        }
    }
}

int32_t findFreeRun(const SlotBitmap& bitmap, int32_t n) {
    if (n <= 0) return -1;
    const BitView bits{bitmap.words};
    int32_t run = 0;
    for (int32_t bit = 0; bit < bitmap.bitCount; ++bit) {
        // A set bit restarts the count. With bits 0 to 2 set, 3 to 5 clear and n = 3, the run is
        // full at bit 5 and 3 is returned. Nothing is marked as taken; that is left to the caller.
        run = bits.test(bit) ? 0 : run + 1;
        if (run == n) return bit - n + 1;
    }
    return -1;
}

void releaseRun(SlotBitmap& bitmap, int32_t first, int32_t n) {
    BitView bits{bitmap.words};
    const int32_t end = std::min(first + n, bitmap.bitCount);
    for (int32_t bit = std::max(first, 0); bit < end; ++bit) bits.clear(bit);
    // highWater drops only when the run reaches it: at 10, releasing 6 to 9 lowers it to 6, while
    // releasing 2 to 4 leaves it. Bits below first aren't searched, so slots just under the new
    // mark may be clear already.
    if (first + n >= bitmap.highWater && first < bitmap.highWater) bitmap.highWater = std::max(first, 0);
}

void copyGridRegion(OcclusionGrid& destination, const OcclusionGrid& source) {
    for (int32_t row = destination.height - 1; row >= 0; --row) {
        const int32_t y = destination.y + row;
        for (int32_t column = destination.width - 1; column >= 0; --column) {
            const int32_t x = destination.x + column;
            // Both windows lie on one cell plane, so plane coordinates link them: plane x 5 is
            // column 3 of a source starting at x 2.
            const bool inside = x >= source.x && x < source.x + source.width && y >= source.y &&
                                y < source.y + source.height;
            destination.cells[row * destination.width + column] =
                inside ? source.cells[(y - source.y) * source.width + (x - source.x)] : 0u;
        }
    }
}

void VisibilityBitSet::initFromList(int32_t bitCount, const int32_t* list, int32_t n) {
    bitCount_ = std::max(bitCount, 0);
    bits_.clear();
    // 33 bits take 2 words. The words must be in place before addUnique, which takes their address
    // and tests against bitCount_.
    bits_.resizeZeroed((bitCount_ + 31) / 32, kMemOcclusion);
    indices_.clear();
    addUnique(list, n);
}

void VisibilityBitSet::addUnique(const int32_t* list, int32_t n) {
    BitView bits{bits_.data()};
    for (int32_t i = 0; i < n; ++i) {
        const int32_t index = list[i];
        // The bit doubles as the duplicate test: in a set of 8 bits, the list 4, 4, 9 adds just 4,
        // so indices_ holds each index once, in order of first appearance.
        if (index < 0 || index >= bitCount_ || bits.test(index)) continue;
        bits.set(index);
        indices_.push_back(index);
    }
}

}  // namespace engine
