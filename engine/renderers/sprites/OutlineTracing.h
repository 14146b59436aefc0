#pragma once
// Turns the opaque pixels of an RGBA image into closed contours: outer
// boundaries and, on request, the boundaries of holes. The alpha channel is
// thresholded and the opaque region grown by an extrusion distance; the
// boundary is traced on the grid of pixel corners, and each traced region is
// erased from a working copy so that the holes inside it come up as regions
// of their own. Each contour is straightened, pushed out, simplified to a
// vertex budget (ContourSimplification.h) and snapped to whole pixels.
//
// Any thread: the functions own their temporaries (memory label 5) and free
// them before they return. Every walk is bounded by the mask's size, so no
// image, however damaged, makes the tracer loop.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "core/containers/DynamicBitset.h"
#include "renderers/sprites/PolygonPaths.h"

namespace engine {

// The sign of an outer contour ('+') and of a hole ('-').
constexpr int32_t kOuterContour = 43;
constexpr int32_t kHoleContour = 45;
// Contours whose traced area (in pixels²) is below this are dropped.
constexpr float kTinyContourArea = 0.5f;
// With the automatic tolerance, holes smaller than this part of the image go.
constexpr float kSmallHoleFraction = 0.01f;
// The automatic tolerance budgets kAutoToleranceArea / kAutoToleranceDivisor
// vertices per pixel² of outline area.
constexpr float kAutoToleranceArea = 1.0f;
constexpr float kAutoToleranceDivisor = 256.0f;

// One bit per pixel corner: (width + 1) x (height + 1) for an image.
struct CornerMask {
    int32_t width = 0;
    int32_t height = 0;
    DynamicBitset bits{kMemBookkeeping};

    bool inside(int32_t x, int32_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    bool test(int32_t x, int32_t y) const { return bits.test(uint32_t(x) + uint32_t(y) * uint32_t(width)); }
};

struct ContourBounds {
    float minX = 0.0f;
    float minY = 0.0f;
    float maxX = 0.0f;
    float maxY = 0.0f;
};

struct TracedContour {
    Contour points{kMemBookkeeping};
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    int32_t sign = kOuterContour;
    float area = 0.0f;
    ContourBounds bounds;
    // The straightened contour before simplification.
    Contour straightPoints{kMemBookkeeping};
    // The simplifier's indices of vertices to recompute.
    DynamicArray<int32_t> workList = DynamicArray<int32_t>(kMemBookkeeping);
};

struct OutlineSet {
    DynamicArray<TracedContour> contours{kMemBookkeeping};
    CornerMask reference;
    CornerMask working;
    // Where the search for the next region starts: nothing is set before it.
    uint32_t searchFrom = 0;
    // Searches left before the tracer gives up on a mask that keeps refilling.
    int64_t searchesLeft = 0;
};

// Fills set with the contours of pixels (width x height, 4 bytes each, alpha
// last) whose alpha is greater than alphaThreshold. A negative tolerance
// selects the automatic one; mode goes to the simplifier.
void traceAlphaOutlines(OutlineSet& set, const uint8_t* pixels, int32_t width, int32_t height, float tolerance,
                        uint8_t alphaThreshold, bool keepHoles, uint32_t extrude, float offsetDistance,
                        int32_t mode);

CornerMask buildCornerMask(const uint8_t* pixels, int32_t width, int32_t height, uint8_t alphaThreshold,
                           uint32_t extrude);
// Grows a pixel mask (one bit per pixel, row by row) to every pixel within
// city-block distance d of a set one. False (mask unchanged) when the
// distances cannot be allocated or the mask is empty.
bool dilateMask(DynamicBitset& mask, int32_t width, int32_t height, uint32_t d);
// Distance of every pixel to the nearest set one along rows and columns;
// unreached pixels keep width + height.
bool cityBlockDistanceTransform(const DynamicBitset& mask, int32_t width, int32_t height,
                                DynamicArray<int32_t>& distances);
// The next region of the working mask, traced and erased; false when none is left.
bool findNextContour(OutlineSet& set, Contour& points, int32_t& sign, float& area);
bool straightenAndOffsetContour(Contour& points, float offsetDistance);
// The contour's box, each bound clamped into the image.
ContourBounds contourBounds(const TracedContour& contour);
// {x, y, width, height} of the union of the contours' boxes; false without contours.
bool unionContourBounds(const OutlineSet& set, float outRect[4]);
float automaticTolerance(const OutlineSet& set, float areaScale, float areaSum);

}  // namespace engine
