#pragma once
// Triangle strips both ways: a 16-bit strip becomes a triangle list without
// its degenerate triangles, every second triangle's winding restored; an
// indexed triangle list becomes one strip, grown greedily from the least
// connected triangle over an adjacency built with radix sorts, the strips
// joined by degenerate triangles with their winding parity kept.
//
// Threads: any; every structure belongs to its caller.

#include <cstdint>
#include <vector>

#include "core/containers/DynamicArray.h"

namespace engine {

uint32_t countStripTriangles(const uint16_t* strip, uint32_t indexCount);
// Appends the strip's triangles; returns the end of what was written.
uint16_t* convertStripToList16(const uint16_t* strip, uint32_t indexCount, DynamicArray<uint16_t>& out);
uint32_t* convertStripToList32(const uint16_t* strip, uint32_t indexCount, DynamicArray<uint32_t>& out);

// One strip for the whole list in `out` (cleared first). False for an empty
// list, a non-manifold edge (three triangles on one edge) or a failed allocation.
bool stripifyTriangleList(const uint32_t* indices, uint32_t indexCount, DynamicArray<uint32_t>& out);

// Ranks of keys in ascending order, stable; the ranks persist between calls
// and an input already in rank order returns at once.
class RadixSorter {
public:
    RadixSorter& sort(const int32_t* keys, uint32_t count, bool isSigned);
    RadixSorter& sort(const uint32_t* keys, uint32_t count, bool isSigned) {
        return sort(reinterpret_cast<const int32_t*>(keys), count, isSigned);
    }
    const uint32_t* ranks() const { return ranks_.data(); }

private:
    std::vector<uint32_t> ranks_;
    std::vector<uint32_t> scratch_;
    uint32_t counters_[4][256] = {};
};

RadixSorter& radixSortIndices(RadixSorter& sorter, const int32_t* keys, uint32_t count, bool isSigned);

}  // namespace engine
