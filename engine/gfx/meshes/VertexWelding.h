#pragma once
// Merges equal vertices of a generated mesh in place.
//
// Threads: any; the arrays belong to the caller.

#include <cstdint>

#include "core/containers/DynamicArray.h"
#include "math/Vector3.h"

namespace engine {

// Per-vertex attributes welding compares: the first four within a small
// tolerance, the last four bit for bit.
struct VertexWeldAttributes {
    float values[8];
};
static_assert(sizeof(VertexWeldAttributes) == 32);

// Vertices merge when their positions are equal (as floats) and, when
// `attributes` is not empty, their attributes match. Afterwards `remap` maps every
// old vertex to its new one and every index is remapped. Returns true when any
// vertex merged; false leaves positions, attributes and indices as they were
// (remap then holds the identity). Refused with a report, changing nothing: an
// attribute array of another length than the positions, an index outside them.
bool weldVertices(DynamicArray<Vector3>& positions, DynamicArray<VertexWeldAttributes>& attributes,
                  DynamicArray<uint16_t>& indices, DynamicArray<int32_t>& remap);

// weldVertices by position alone.
bool weldVertexPositions(DynamicArray<Vector3>& positions, DynamicArray<uint16_t>& indices,
                         DynamicArray<int32_t>& remap);

}  // namespace engine
