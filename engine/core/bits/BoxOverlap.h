#pragma once
// Overlap of four axis-aligned boxes against a list of boxes, four at a time.
// Pure; any thread.

#include <cstdint>

namespace engine {

// One listed box: centre and half-extent.
struct OverlapBox {
    float centre[3];
    float halfExtent[3];
};
static_assert(sizeof(OverlapBox) == 24, "OverlapBox is six floats");

// The four boxes in structure-of-arrays form: centres = {x0..x3, y0..y3, z0..z3},
// halfExtents likewise. True as soon as any of the four overlaps any listed box
// (|c - l| <= e + le on all three axes; touching counts); false for an empty
// list. Comparisons with not-a-number never overlap.
bool anyBoxOverlaps4(const float centres[12], const float halfExtents[12], const OverlapBox* boxes, int32_t count);

}  // namespace engine
