#pragma once
// Locating a position in a baked probe set's cells and the weights that blend
// the cell's probes. Inside the probes' convex hull the cells are tetrahedra
// and the weights barycentric; outside, each hull triangle owns an open cell
// that extends along the hull rays of its probes, and a position there is
// projected onto the triangle pushed out along the rays (fourth weight 0).
//
// Pure functions of their inputs: any thread, no allocation, no reports.
// Render and sampling jobs call them at once while the set does not change.
// Indices read from the set are bounds-checked as they are used, so a set
// with bad cells ends the walk instead of reading past its arrays.

#include <cstdint>

#include "lighting/probes/BakedProbeSet.h"
#include "math/Vector3.h"

namespace engine {

// The weights of one cell, as each step of BakedProbeSet::findTetrahedron
// (defined with these) evaluates them: inner cells through their matrix,
// hull cells through evaluateHullCell. `index` must name a cell.
void evaluateProbeCell(const ProbeSetData& data, int32_t index, const Vector3& position, float weights[4],
                       float& extrusion);

// The weights in the hull cell over the hull triangle p[0..2]: (0, 0, 0, -1)
// on the triangle's inner side; else the barycentric weights in the triangle
// pushed out along the rays to the position, with the extrusion parameter.
void evaluateHullCell(const Vector3 p[3], const DynamicArray<Vector3>& hullRays, const Vector3& position,
                      const ProbeTetrahedron& cell, float weights[4], float& extrusion);

}  // namespace engine
