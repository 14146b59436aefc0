/*
 * Merges duplicate vertices in one forward pass, using a hash table whose chains are lists of
 * indices. Each vertex is looked up among those already kept: a match only records the kept index
 * in the remap, while a miss moves the vertex down to the next free slot and links it into its
 * bucket. The arrays are then cut to the kept count and the indices rewritten through the remap.
 */
#include "gfx/meshes/VertexWelding.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "core/log/Report.h"

namespace engine {

namespace {

// How far two blended attribute values may differ and still weld.
constexpr float kAttributeTolerance = 1e-5f;

uint32_t positionBucket(const Vector3& position, uint32_t bucketMask) {
    const uint32_t x = std::bit_cast<uint32_t>(position.x);
    const uint32_t y = std::bit_cast<uint32_t>(position.y);
    const uint32_t z = std::bit_cast<uint32_t>(position.z);
    uint32_t h = (y * 11u - z * 17u + x) & 0x7FFFFFFFu;
    h = (((h >> 10) ^ h) >> 12) ^ h;
    return h & bucketMask;
}

// The negated <= makes a NaN among the first four values a mismatch. The last four compare as
// bits, so 0.0 and -0.0 differ there.
bool attributesMatch(const VertexWeldAttributes& a, const VertexWeldAttributes& b) {
    for (int k = 0; k < 4; ++k) {
        if (!(std::fabs(a.values[k] - b.values[k]) <= kAttributeTolerance)) return false;
        if (std::bit_cast<uint32_t>(a.values[k + 4]) != std::bit_cast<uint32_t>(b.values[k + 4])) return false;
    }
    return true;
}

}  // namespace

bool weldVertices(DynamicArray<Vector3>& positions, DynamicArray<VertexWeldAttributes>& attributes,
                  DynamicArray<uint16_t>& indices, DynamicArray<int32_t>& remap) {
    const int32_t count = positions.size();
    const bool withAttributes = !attributes.empty();
    if (withAttributes && attributes.size() != count) {
        reportError("Vertex welding: the attribute array does not have one entry per position; nothing was welded",
                    attributes.size(), __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // Runs before any array is written, because the final rewrite subscripts remap with every
    // index.
    for (uint16_t index : indices) {
        if (index >= count) {
            reportError("Vertex welding: an index lies past the vertices; nothing was welded", index, __FILE__,
                        __LINE__, kReportError, 0);
            return false;
        }
    }

    // A power of two makes bucketCount - 1 a usable mask: 5 vertices give 8 buckets and mask 7.
    uint32_t bucketCount = 1;
    while (bucketCount < static_cast<uint32_t>(count)) bucketCount <<= 1;
    DynamicArray<int32_t> heads(kMemSmallArray);
    heads.resize(static_cast<int32_t>(bucketCount), -1);
    DynamicArray<int32_t> next(kMemSmallArray);
    next.resize(count, -1);
    remap.resize(count);

    int32_t kept = 0;
    for (int32_t j = 0; j < count; ++j) {
        const Vector3 position = positions[j];
        const uint32_t bucket = positionBucket(position, bucketCount - 1);
        int32_t match = -1;
        // Chains hold kept slots, newest first, so when several lie within tolerance the latest
        // one wins.
        for (int32_t w = heads[bucket]; w != -1; w = next[w]) {
            if (positions[w] == position && (!withAttributes || attributesMatch(attributes[j], attributes[w]))) {
                match = w;
                break;
            }
        }
        if (match != -1) {
            remap[j] = match;
            continue;
        }
        // Kept vertices move down over merged ones; position `kept` <= j is already read.
        positions[kept] = position;
        if (withAttributes) attributes[kept] = attributes[j];
        remap[j] = kept;
        next[kept] = heads[bucket];
        heads[bucket] = kept;
        ++kept;
    }

    if (kept == count) return false;
    positions.resize(kept);
    if (withAttributes) attributes.resize(kept);
    // A new index is never above the old one, so the narrowing loses nothing. Positions A B A C
    // give remap 0 1 0 2, and index 3 becomes 2.
    for (uint16_t& index : indices) index = static_cast<uint16_t>(remap[index]);
    return true;
}

bool weldVertexPositions(DynamicArray<Vector3>& positions, DynamicArray<uint16_t>& indices,
                         DynamicArray<int32_t>& remap) {
    DynamicArray<VertexWeldAttributes> noAttributes(kMemSmallArray);
    return weldVertices(positions, noAttributes, indices, remap);
}

}  // namespace engine
