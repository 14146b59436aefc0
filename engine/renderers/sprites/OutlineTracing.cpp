/*
 * Turns an image's alpha channel into closed outlines and hands them to the simplifier.
 * traceAlphaOutlines drives it: pixels become a mask of their corners, held twice in the
 * OutlineSet, and findNextContour walks one outline at a time in the working copy and erases what
 * it enclosed, while the untouched reference copy tells outer contours from holes. Each outline is
 * then straightened, offset and given its bounds. Simplifying waits until the search has ended,
 * because an automatic tolerance is worked out from the whole set; the resulting points are
 * rounded last.
 */
#include "renderers/sprites/OutlineTracing.h"

#include <bit>
#include <cmath>

#include "math/Bounds.h"
#include "math/MathUtils.h"
#include "renderers/sprites/ContourSimplification.h"

namespace engine {

namespace {

// Neighbour offsets by direction code: entry k is the neighbour one step past
// code k in the codes' rotation, so a scan that starts at the code of the
// point it came from meets that point last.
constexpr int32_t kNeighbourOffsets[8][2] = {{-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}};

void includeBox(ContourBounds& box, const ContourBounds& other) {
    if (other.minX < box.minX) box.minX = other.minX;
    if (other.minY < box.minY) box.minY = other.minY;
    if (other.maxX > box.maxX) box.maxX = other.maxX;
    if (other.maxY > box.maxY) box.maxY = other.maxY;
}

void toggleBit(DynamicBitset& bits, uint32_t index) {
    if (bits.test(index)) {
        bits.reset(index);
    } else {
        bits.set(index);
    }
}

// The next corner of the region walked around current, seen from backtrack;
// false at an isolated corner.
bool findNextContourPoint(const CornerMask& mask, const Vector2& backtrack, const Vector2& current, Vector2& next) {
    const int32_t code = directionCode8(backtrack, current);
    if (code < 0) return false;
    const int32_t cx = static_cast<int32_t>(current.x);
    const int32_t cy = static_cast<int32_t>(current.y);
    // The eighth probe is the corner the walk came from, so at the end of a one-corner-wide spur
    // it turns back instead of stopping.
    for (int32_t step = 0; step < 8; ++step) {
        const int32_t* offset = kNeighbourOffsets[(code + step) & 7];
        const int32_t x = cx + offset[0];
        const int32_t y = cy + offset[1];
        if (mask.inside(x, y) && mask.test(x, y)) {
            next = Vector2(static_cast<float>(x), static_cast<float>(y));
            return true;
        }
    }
    return false;
}

void toggleRow(CornerMask& mask, int32_t y, int32_t from, int32_t to) {
    if (y < 0 || y >= mask.height) return;
    if (from < 0) from = 0;
    if (to > mask.width) to = mask.width;
    const uint32_t row = uint32_t(y) * uint32_t(mask.width);
    for (int32_t x = from; x < to; ++x) toggleBit(mask.bits, row + uint32_t(x));
}

// Toggles each row's span between the contour and the column of its first
// point: the interior of an outer contour clears, the holes inside it fill.
void eraseContourInterior(CornerMask& mask, const Contour& points) {
    const int32_t n = points.size();
    if (n == 0) return;
    // The choice of reference column does not matter, as parts outside the contour are toggled
    // twice. With crossings at x = 2 and x = 6, reference 4 toggles 2..3 and 4..5, and reference 9
    // toggles 2..8 and then 6..8 again; both leave 2..5 flipped.
    const int32_t reference = static_cast<int32_t>(points[0].position.x);
    int32_t previousRow = static_cast<int32_t>(points[n - 1].position.y);
    int32_t i = 0;
    while (i < n) {
        int32_t x = static_cast<int32_t>(points[i].position.x);
        int32_t y = static_cast<int32_t>(points[i].position.y);
        while (i + 1 < n && points[i + 1].position.y == points[i].position.y) {
            const int32_t code = directionCode8(points[i].position, points[i + 1].position);
            ++i;
            if ((code == 1 && y > previousRow) || (code == 5 && y < previousRow)) {
                x = static_cast<int32_t>(points[i].position.x);
                y = static_cast<int32_t>(points[i].position.y);
            }
        }
        const int32_t from = x < reference ? x : reference;
        const int32_t to = x < reference ? reference : x;
        toggleRow(mask, y, from, to);
        // The contour touches this row and turns back to the row it came from, so it does not
        // cross it: the second toggle undoes the first.
        if (i + 1 < n && y != previousRow && static_cast<int32_t>(points[i + 1].position.y) == previousRow)
            toggleRow(mask, y, from, to);
        previousRow = y;
        ++i;
    }
    // Cleared outright, not toggled: a span leaves out its end column, and a corner may be on the
    // walk twice. This also makes sure that the start corner is gone before the next search.
    for (const ContourPoint& point : points) {
        const int32_t px = static_cast<int32_t>(point.position.x);
        const int32_t py = static_cast<int32_t>(point.position.y);
        if (mask.inside(px, py)) mask.bits.reset(uint32_t(px) + uint32_t(py) * uint32_t(mask.width));
    }
}

// The first set bit at or after `from`, or -1.
int64_t firstSetBit(const DynamicBitset& bits, uint32_t from) {
    const uint32_t* words = bits.words();
    const uint32_t wordCount = bits.wordCount();
    uint32_t w = from >> 5;
    if (w >= wordCount) return -1;
    // Drops the bits before `from` in the first word only: for from = 37 that is word 1 with its
    // low 5 bits cleared.
    uint32_t word = words[w] & (~0u << (from & 31));
    for (;;) {
        if (word != 0) return int64_t(w) * 32 + std::countr_zero(word);
        if (++w >= wordCount) return -1;
        word = words[w];
    }
}

// Appends to `kept` the indices of the run i..j that stay: the run is split
// at its farthest point while a point strays more than half a pixel along the
// run's minor axis. An explicit stack holds the pending ends.
void splitStraightRun(const Contour& points, int32_t i, int32_t j, DynamicArray<int32_t>& kept,
                      DynamicArray<int32_t>& ends) {
    const int32_t n = points.size();
    ends.clear();
    ends.push_back(j);
    int32_t from = i;
    // The nearest pending end is on top. With run 0..8 and a split at 5 the stack is 8, 5: once
    // 0..5 needs no split, 5 is kept and becomes the start, and 5..8 is tested next. The run's own
    // start is not appended, since the run before it ends there.
    while (!ends.empty()) {
        const int32_t to = ends.back();
        bool split = false;
        if (from != to && wrapIndex(n, from + 1) != to) {
            const LineEquation2D line = edgeLineEquation(points[from].position, points[to].position);
            float greatest = -1.0f;
            int32_t farthest = -1;
            for (int32_t k = from;; k = wrapIndex(n, k + 1)) {
                const Vector2& p = points[k].position;
                const float ax = line.a * p.x;
                const float by = line.b * p.y;
                const float deviation = std::fabs(ax + by + line.c);
                if (deviation > greatest) {
                    greatest = deviation;
                    farthest = k;
                }
                if (k == to) break;
            }
            // Deviation divided by the larger coefficient is the offset along the minor axis, so
            // half that coefficient means half a pixel at any scale of the line. From (0,0) to
            // (8,2), with a = 2, b = -8 and c = 0, the limit is 4: point (4,2) gives 8, a whole
            // pixel off, and splits the run, while (3,1) gives 2 and would not.
            const float limit = (std::fabs(line.a) > std::fabs(line.b) ? std::fabs(line.a) : std::fabs(line.b)) * 0.5f;
            if (farthest >= 0 && greatest > limit && farthest != from && farthest != to) {
                ends.push_back(farthest);
                split = true;
            }
        }
        if (!split) {
            kept.push_back(to);
            from = to;
            ends.pop_back();
        }
    }
}

}  // namespace

CornerMask buildCornerMask(const uint8_t* pixels, int32_t width, int32_t height, uint8_t alphaThreshold,
                           uint32_t extrude) {
    CornerMask corners;
    if (width <= 0 || height <= 0) return corners;
    const uint32_t pixelCount = uint32_t(width) * uint32_t(height);
    DynamicBitset opaque(pixelCount, false, kMemBookkeeping);
    for (uint32_t i = 0; i < pixelCount; ++i) {
        if (pixels[size_t(i) * 4 + 3] > alphaThreshold) opaque.set(i);
    }
    if (extrude != 0) dilateMask(opaque, width, height, extrude);
    // Corners outnumber pixels by one each way, and each opaque pixel sets its four. Pixel (2,1)
    // alone sets (2,1), (3,1), (2,2) and (3,2), a unit square to trace. A transparent gap one
    // pixel wide closes up, as both its sides are corners of the pixels beside it.
    corners.width = width + 1;
    corners.height = height + 1;
    corners.bits = DynamicBitset(uint32_t(corners.width) * uint32_t(corners.height), false, kMemBookkeeping);
    const uint32_t stride = uint32_t(corners.width);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (!opaque.test(uint32_t(x) + uint32_t(y) * uint32_t(width))) continue;
            const uint32_t at = uint32_t(x) + uint32_t(y) * stride;
            corners.bits.set(at);
            corners.bits.set(at + 1);
            corners.bits.set(at + stride);
            corners.bits.set(at + stride + 1);
        }
    }
    return corners;
}

bool cityBlockDistanceTransform(const DynamicBitset& mask, int32_t width, int32_t height,
                                DynamicArray<int32_t>& distances) {
    if (width <= 0 || height <= 0) return false;
    // Above the largest city-block distance the grid allows, width + height - 2, so a path to a
    // set cell replaces it.
    const int32_t far = width + height;
    distances.setLabel(kMemBookkeeping);
    distances.resize(width * height);
    for (int32_t i = 0; i < width * height; ++i) distances[i] = mask.test(uint32_t(i)) ? 0 : far;
    for (int32_t y = 0; y < height; ++y) {
        int32_t* row = distances.data() + size_t(y) * size_t(width);
        const int32_t* above = y > 0 ? row - width : nullptr;
        for (int32_t x = 0; x < width; ++x) {
            int32_t d = row[x];
            if (above != nullptr && above[x] + 1 < d) d = above[x] + 1;
            if (x > 0 && row[x - 1] + 1 < d) d = row[x - 1] + 1;
            row[x] = d;
        }
    }
    // The first pass carries distances right and down only. The row 0 0 1 starts as 4 4 0, is
    // unchanged by that pass, and becomes 2 1 0 here.
    for (int32_t y = height - 1; y >= 0; --y) {
        int32_t* row = distances.data() + size_t(y) * size_t(width);
        const int32_t* below = y + 1 < height ? row + width : nullptr;
        for (int32_t x = width - 1; x >= 0; --x) {
            int32_t d = row[x];
            if (below != nullptr && below[x] + 1 < d) d = below[x] + 1;
            if (x + 1 < width && row[x + 1] + 1 < d) d = row[x + 1] + 1;
            row[x] = d;
        }
    }
    return true;
}

bool dilateMask(DynamicBitset& mask, int32_t width, int32_t height, uint32_t d) {
    // Distances are taken from the mask before it changes, so added cells do not spread further.
    // Growth is diamond-shaped: d = 1 adds the four edge neighbours, not the diagonals.
    DynamicArray<int32_t> distances(kMemBookkeeping);
    if (!cityBlockDistanceTransform(mask, width, height, distances)) return false;
    for (int32_t i = 0; i < width * height; ++i) {
        if (uint32_t(distances[i]) <= d) mask.set(uint32_t(i));
    }
    return true;
}

bool findNextContour(OutlineSet& set, Contour& points, int32_t& sign, float& area) {
    CornerMask& mask = set.working;
    const int64_t stepLimit = int64_t(mask.width) * int64_t(mask.height) * 8 + 8;
    while (set.searchesLeft-- > 0) {
        points.clear();
        const int64_t first = firstSetBit(mask.bits, set.searchFrom);
        if (first < 0) return false;
        set.searchFrom = static_cast<uint32_t>(first);
        const int32_t sx = static_cast<int32_t>(first % mask.width);
        const int32_t sy = static_cast<int32_t>(first / mask.width);
        const Vector2 start(static_cast<float>(sx), static_cast<float>(sy));
        // A corner set in the working mask but clear in the reference was filled in when the outer
        // contour around it was erased, so it belongs to a hole.
        sign = set.reference.inside(sx, sy) && set.reference.test(sx, sy) ? kOuterContour : kHoleContour;
        float sum = 0.0f;
        Vector2 backtrack(static_cast<float>(sx - 1), static_cast<float>(sy));
        Vector2 current = start;
        for (int64_t step = 0; step < stepLimit; ++step) {
            ContourPoint point;
            point.position = current;
            points.push_back(point);
            Vector2 next;
            if (!findNextContourPoint(mask, backtrack, current, next)) break;
            // Shoelace sum: the corners (2,1), (3,1), (3,2), (2,2) add -0.5, 1.5, 1 and -1, giving
            // 1. The sign tells the winding, which the reversal below relies on.
            const float forward = current.x * next.y;
            const float backward = next.x * current.y;
            sum += (forward - backward) * 0.5f;
            backtrack = current;
            current = next;
            if (current == start) break;
        }
        // Runs before the size test, so that a tiny contour is cleared too and the next search
        // does not find it again.
        eraseContourInterior(mask, points);
        if (std::fabs(sum) < kTinyContourArea) continue;
        // Outer contours leave wound for a positive sum and holes for a negative one, even though
        // area is reported without its sign.
        if ((sign == kOuterContour && sum < 0.0f) || (sign == kHoleContour && sum > 0.0f)) {
            for (int32_t i = 0, j = points.size() - 1; i < j; ++i, --j) {
                const ContourPoint swapped = points[i];
                points[i] = points[j];
                points[j] = swapped;
            }
        }
        area = std::fabs(sum);
        return true;
    }
    return false;
}

bool straightenAndOffsetContour(Contour& points, float offsetDistance) {
    const int32_t n = points.size();
    if (n < 3) return false;
    DynamicArray<int32_t> breakpoints(kMemBookkeeping);
    breakpoints.push_back(0);
    bool seen[8] = {};
    int32_t distinct = 0;
    int32_t base = -1;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t code = directionCode8(points[i].position, points[wrapIndex(n, i + 1)].position);
        if (code < 0) continue;
        if (!seen[code]) {
            seen[code] = true;
            ++distinct;
        }
        if (base < 0) {
            base = code;
            continue;
        }
        // A run goes on while its steps keep to the first step's code or one next to it, and use
        // at most two codes. After base 1, codes 1 and 2 continue and 3 breaks; 1, 2, 0 also
        // breaks, being three codes. The breaking step does not set the next base; the step after
        // it does.
        if ((code != base && code != ((base + 7) & 7) && code != ((base + 1) & 7)) || distinct > 2) {
            for (bool& mark : seen) mark = false;
            distinct = 0;
            base = -1;
            if (i != breakpoints.back()) breakpoints.push_back(i);
        }
    }
    DynamicArray<int32_t> kept(kMemBookkeeping);
    DynamicArray<int32_t> ends(kMemBookkeeping);
    const int32_t runs = breakpoints.size();
    for (int32_t r = 0; r < runs; ++r) {
        // The last run closes the loop back to index 0, the first breakpoint, which is therefore
        // kept at the end of the list.
        splitStraightRun(points, breakpoints[r], breakpoints[r + 1 < runs ? r + 1 : 0], kept, ends);
    }
    Contour rebuilt(points.label());
    rebuilt.reserve(static_cast<uint32_t>(kept.size()));
    for (int32_t index : kept) rebuilt.push_back(points[index]);
    for (int32_t i = 0; i < rebuilt.size(); ++i) computeVertexNormal(rebuilt, i);
    // Positions move only after all normals are computed, or later normals would be measured from
    // neighbours already shifted.
    for (ContourPoint& point : rebuilt) point.position += point.normal * offsetDistance;
    points.swap(rebuilt);
    return true;
}

ContourBounds contourBounds(const TracedContour& contour) {
    ContourBounds box{kLargeFloat, kLargeFloat, -kLargeFloat, -kLargeFloat};
    for (const ContourPoint& point : contour.points) {
        const Vector2& p = point.position;
        includeBox(box, ContourBounds{p.x, p.y, p.x, p.y});
    }
    const float width = static_cast<float>(contour.imageWidth);
    const float height = static_cast<float>(contour.imageHeight);
    // Clamped to the image, as offsetting can carry points past its edges; in mode 1
    // simplifyContour clips outer contours to this box.
    return ContourBounds{clamp(box.minX, 0.0f, width), clamp(box.minY, 0.0f, height), clamp(box.maxX, 0.0f, width),
                         clamp(box.maxY, 0.0f, height)};
}

bool unionContourBounds(const OutlineSet& set, float outRect[4]) {
    if (set.contours.empty()) return false;
    ContourBounds box{kLargeFloat, kLargeFloat, -kLargeFloat, -kLargeFloat};
    for (const TracedContour& contour : set.contours) includeBox(box, contour.bounds);
    outRect[0] = box.minX;
    outRect[1] = box.minY;
    outRect[2] = box.maxX - box.minX;
    outRect[3] = box.maxY - box.minY;
    return true;
}

float automaticTolerance(const OutlineSet& set, float areaScale, float areaSum) {
    float budget = 0.0f;
    // An outer contour of n points makes n - 2 triangles, and each hole adds 2. A 42-point outer
    // contour with one hole has a budget of 42; a share of 10.5 then gives a tolerance of 0.75.
    for (const TracedContour& contour : set.contours)
        budget += contour.sign == kHoleContour ? 2.0f : static_cast<float>(contour.points.size() - 2);
    const float share = areaScale * areaSum;
    return clamp(1.0f - share / budget, 0.0f, 1.0f);
}

void traceAlphaOutlines(OutlineSet& set, const uint8_t* pixels, int32_t width, int32_t height, float tolerance,
                        uint8_t alphaThreshold, bool keepHoles, uint32_t extrude, float offsetDistance,
                        int32_t mode) {
    set.contours.clear();
    set.reference = buildCornerMask(pixels, width, height, alphaThreshold, extrude);
    set.working = set.reference;
    set.searchFrom = 0;
    // Each search clears at least the corner it starts at; twice the corner
    // count is more than any mask that only shrinks can take.
    set.searchesLeft = int64_t(set.working.width) * int64_t(set.working.height) * 2 + 1;
    const float total = static_cast<float>(int64_t(width) * int64_t(height));
    float areaSum = 0.0f;
    Contour points(kMemBookkeeping);
    int32_t sign = 0;
    float area = 0.0f;
    while (findNextContour(set, points, sign, area)) {
        if (sign == kHoleContour) {
            if (!keepHoles) continue;
            // Only an automatic tolerance drops small holes; their area is then not taken off
            // areaSum either.
            if (tolerance < 0.0f && area < total * kSmallHoleFraction) continue;
        }
        areaSum += sign == kOuterContour ? area : -area;
        TracedContour& contour = set.contours.emplace_back();
        contour.points.swap(points);
        points.clear();
        straightenAndOffsetContour(contour.points, offsetDistance);
        contour.imageWidth = width;
        contour.imageHeight = height;
        contour.sign = sign;
        contour.area = area;
        contour.bounds = contourBounds(contour);
        // Stored before simplifying, which starts by copying these points back.
        contour.straightPoints = contour.points;
    }
    set.reference = CornerMask();
    set.working = CornerMask();
    if (tolerance < 0.0f) tolerance = automaticTolerance(set, kAutoToleranceArea / kAutoToleranceDivisor, areaSum);
    for (TracedContour& contour : set.contours) {
        simplifyContour(contour, tolerance, mode);
        for (ContourPoint& point : contour.points) {
            point.position.x = roundToFloat(point.position.x);
            point.position.y = roundToFloat(point.position.y);
        }
    }
}

}  // namespace engine
