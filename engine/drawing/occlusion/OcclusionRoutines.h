#pragma once
// The occlusion module's geometric and bookkeeping routines: clip planes of a
// view, plane corners, box-against-planes tests, quantised boxes, segment
// tests, point-triangle distance, 4x4 determinant and inverse (matrices row
// by row here), work partitions and grids, slot bitmaps, grid copies and bit sets.
//
// Any thread; nothing here keeps state. Memory of VisibilityBitSet: kMemOcclusion.

#include <cstdint>

#include "core/containers/DynamicArray.h"

namespace engine {

// a x + b y + c z + d; a point is inside when the value is positive.
struct OcclusionPlane {
    float a = 0, b = 0, c = 0, d = 0;
};

// The planes of one view: near, far, then the four sides; per plane the box
// corner that lies furthest along its normal (bit 0 x, bit 1 y, bit 2 z: the maximum).
struct OcclusionView {
    OcclusionPlane planes[6];
    uint8_t positiveCorner[6] = {};
    int32_t planeCount = 6;

    void copy(const OcclusionView& other) { *this = other; }
    // Fills positiveCorner from the planes' normals.
    void updateCornerMasks();
};

// rows: the matrix as four rows r0..r3. Near = r2, far = r3 - r2, then
// r3 - r0, r3 + r0, r3 - r1, r3 + r1, each divided by its normal's length.
// The flag: the far normal is not zero and points against the near one.
void extractClipPlanes(const float rows[4][4], OcclusionPlane out[6], bool* farPlaneValid);
// The point the three planes chosen by bits 2, 1 and 0 of `corner` (one of
// each pair 0/1, 2/3, 4/5) share, by Cramer's rule; false when they meet in none.
bool planeIntersectionCorner(const OcclusionView& view, float out[3], int32_t corner);
// Lists in `outside` the planes (those of `planeList`, or all active ones when
// null) that the box lies wholly behind; true when it lists any.
bool boxOutsidePlanes(const OcclusionView& view, const float boxMin[3], const float boxMax[3],
                      DynamicArray<int32_t>* outside, const DynamicArray<int32_t>* planeList);

constexpr float kQuantisationStep = 1.0f / 65535.0f;
// values: minimum x, y, z then maximum x, y, z, each a fraction of the reference box.
void decodeQuantisedBox(const uint16_t values[6], const float referenceMin[3], const float referenceMax[3],
                        float outMin[3], float outMax[3]);
bool segmentOverlapsBox(const float boxMin[3], const float boxMax[3], const float from[3], const float to[3]);
bool segmentCrossesQuad(const float from[3], const float to[3], const float corners[4][3]);
constexpr float kDegenerateTriangleEpsilon = 1e-12f;
constexpr float kDegenerateTriangleDistance = 3.402823466e+38f;
float squaredDistancePointTriangle(const float point[3], const float a[3], const float b[3], const float c[3]);

// Row by row.
float matrixDeterminant4x4(const float m[16]);
// False (out untouched) when the matrix is singular.
bool invertMatrix4x4General(const float m[16], float out[16]);

// Parts of `total` in multiples of `granularity`; the last part takes the rest.
void partitionRange(int32_t granularity, int32_t parts, int32_t partIndex, int32_t total, int32_t* start,
                    int32_t* count);
// The smallest grid of at least n cells among i = 1..4, j = i - 2 .. i.
void chooseGrid(int32_t n, int32_t* columns, int32_t* rows);

struct SlotBitmap {
    uint32_t* words = nullptr;
    int32_t bitCount = 0;
    int32_t highWater = 0;
};
// The first bit that starts n clear bits, -1 when none.
int32_t findFreeRun(const SlotBitmap& bitmap, int32_t n);
void releaseRun(SlotBitmap& bitmap, int32_t first, int32_t n);

// A grid window of cells over the cell plane.
struct OcclusionGrid {
    int32_t x = 0, y = 0, width = 0, height = 0;
    uint32_t* cells = nullptr;
};
// The source's cells where the two overlap, zero elsewhere, written from the
// last cell back (so a destination that starts later in shared storage is safe).
void copyGridRegion(OcclusionGrid& destination, const OcclusionGrid& source);

struct BitView {
    uint32_t* words = nullptr;
    void set(int32_t bit) { words[bit >> 5] |= 1u << (bit & 31); }
    void clear(int32_t bit) { words[bit >> 5] &= ~(1u << (bit & 31)); }
    bool test(int32_t bit) const { return (words[bit >> 5] >> (bit & 31)) & 1u; }
};

class VisibilityBitSet {
public:
    // Sets the n listed bits of a set of bitCount bits and keeps the list;
    // indices outside the set are left out.
    void initFromList(int32_t bitCount, const int32_t* list, int32_t n);
    // Appends each listed index whose bit is clear, and sets it.
    void addUnique(const int32_t* list, int32_t n);
    bool test(int32_t bit) const { return bit >= 0 && bit < bitCount_ && BitView{const_cast<uint32_t*>(bits_.data())}.test(bit); }
    const int32_t* indices() const { return indices_.data(); }
    int32_t count() const { return indices_.size(); }

private:
    DynamicArray<uint32_t> bits_ = DynamicArray<uint32_t>(kMemOcclusion);
    DynamicArray<int32_t> indices_ = DynamicArray<int32_t>(kMemOcclusion);
    int32_t bitCount_ = 0;
};

}  // namespace engine
