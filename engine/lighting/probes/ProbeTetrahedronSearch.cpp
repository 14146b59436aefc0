/*
 * Finds the cell of a baked probe set that holds a position by walking from a hint cell to the
 * neighbour across the face with the lowest weight, until no weight is negative. Each step
 * evaluates one cell: inner tetrahedra through their matrix, open hull cells by solving for how
 * far the hull triangle must be pushed out to reach the position. Both kinds answer with four
 * weights, so the walk treats them alike. The caller's cell index is both the hint and the result.
 */
#include "lighting/probes/ProbeTetrahedronSearch.h"

#include <cmath>

#include "math/PolynomialRoots.h"
#include "renderers/RenderingHelpers.h"

namespace engine {

namespace {

// The element at a stored index, or zero for an index past the array.
Vector3 elementOrZero(const DynamicArray<Vector3>& array, int32_t index) {
    // A negative index becomes a huge unsigned value (-1 turns into 4294967295), so one comparison
    // rejects both ends. A hull cell's negative fourth vertex therefore reads as zero.
    return static_cast<uint32_t>(index) < static_cast<uint32_t>(array.size()) ? array[index] : Vector3{};
}

float affineRow(const Matrix3x4& m, int row, const Vector3& p) {
    return static_cast<float>(double(m.get(row, 0)) * p.x + double(m.get(row, 1)) * p.y +
                              double(m.get(row, 2)) * p.z + double(m.get(row, 3)));
}

float linearRow(const Matrix3x4& m, int row, const Vector3& d) {
    return static_cast<float>(double(m.get(row, 0)) * d.x + double(m.get(row, 1)) * d.y + double(m.get(row, 2)) * d.z);
}

// The smallest root that is 0 or more; the largest when all are negative.
double pickCubicRoot(int32_t count, const double roots[3]) {
    if (count == 1) return roots[0];
    // Starting at the largest lets the loop only lower the value to a non-negative root: -2, 0.5,
    // 3 starts at 3 and ends at 0.5, while -3, -1, -2 stays at -1.
    double value = roots[0];
    if (roots[1] > value) value = roots[1];
    if (roots[2] > value) value = roots[2];
    for (int i = 0; i < 3; ++i) {
        if (roots[i] >= 0.0 && value > roots[i]) value = roots[i];
    }
    return value;
}

// Solves a t^2 + b t + c = 0 with the positive square root: 1, -1, -6 has discriminant 25 and
// gives (5 + 1) x 0.5 = 3. A near-zero a would make the reciprocal blow up, so the linear equation
// is solved instead: 0, 2, -6 also gives 3. Without a real root the result is 0.
float quadraticCellRoot(float a, float b, float c) {
    if (std::fabs(a) < kQuadraticEpsilon) return std::fabs(b) > kQuadraticEpsilon ? -c / b : 0.0f;
    const float discriminant = static_cast<float>(double(b) * b - 4.0 * double(a) * c);
    if (discriminant < 0.0f) return 0.0f;
    const float root = static_cast<float>(std::sqrt(double(discriminant)));
    const float reciprocal = static_cast<float>(1.0 / (2.0 * double(a)));
    return (root - b) * reciprocal;
}

}  // namespace

void evaluateHullCell(const Vector3 p[3], const DynamicArray<Vector3>& hullRays, const Vector3& position,
                      const ProbeTetrahedron& cell, float weights[4], float& extrusion) {
    const Vector3 e1 = p[1] - p[0];
    const Vector3 e2 = p[2] - p[0];
    // Left unnormalised, since the branch below needs only the sign of `side`: edges (1, 0, 0) and
    // (0, 1, 0) give (0, 0, 1), and an offset of (0, 0, -2) gives -2, the inner side. Zero counts
    // as outside.
    const Vector3 normal{static_cast<float>(double(e2.y) * e1.z - double(e2.z) * e1.y),
                         static_cast<float>(double(e2.z) * e1.x - double(e2.x) * e1.z),
                         static_cast<float>(double(e2.x) * e1.y - double(e2.y) * e1.x)};
    const Vector3 offset = position - p[0];
    const float side = static_cast<float>(double(offset.x) * normal.x + double(offset.y) * normal.y +
                                          double(offset.z) * normal.z);
    extrusion = side;
    if (side < 0.0f) {
        // Inside the hull triangle's plane: the walk goes on across face 3.
        weights[0] = weights[1] = weights[2] = 0.0f;
        weights[3] = -1.0f;
        return;
    }
    const float a = affineRow(cell.matrix, 0, position);
    const float b = affineRow(cell.matrix, 1, position);
    const float c = affineRow(cell.matrix, 2, position);
    float t = 0.0f;
    if (cell.vertices[3] == -1) {
        double roots[3] = {};
        const int32_t count = solveCubic(a, b, c, roots[0], roots[1], roots[2]);
        t = static_cast<float>(pickCubicRoot(count, roots));
    } else {
        t = quadraticCellRoot(a, b, c);
    }
    extrusion = t;
    Vector3 pushed[3];
    for (int k = 0; k < 3; ++k) pushed[k] = p[k] + elementOrZero(hullRays, cell.vertices[k]) * t;
    barycentricCoordinates(weights, pushed, position);
    // With the fourth weight at 0, a negative weight among the first three is lower, so the walk
    // leaves sideways through faces 0 to 2.
    weights[3] = 0.0f;
}

void evaluateProbeCell(const ProbeSetData& data, int32_t index, const Vector3& position, float weights[4],
                       float& extrusion) {
    const ProbeTetrahedron& cell = data.tetrahedralization.tetrahedra[index];
    Vector3 p[4];
    for (int k = 0; k < 4; ++k) p[k] = elementOrZero(data.positions, cell.vertices[k]);
    if (cell.vertices[3] >= 0) {
        // Measured from the fourth vertex, so only the matrix's linear part applies; at that
        // vertex d is zero and the weights are (0, 0, 0, 1).
        const Vector3 d = position - p[3];
        weights[0] = linearRow(cell.matrix, 0, d);
        weights[1] = linearRow(cell.matrix, 1, d);
        weights[2] = linearRow(cell.matrix, 2, d);
        weights[3] = static_cast<float>(1.0 - double(weights[0]) - double(weights[1]) - double(weights[2]));
    } else {
        evaluateHullCell(p, data.tetrahedralization.hullRays, position, cell, weights, extrusion);
    }
}

void BakedProbeSet::findTetrahedron(const ProbeSetData& data, const Vector3& position, int32_t& cell, float weights[4],
                                    float& extrusion) {
    const int32_t cellCount = data.usableCellCount();
    // A stale or unset hint restarts at cell 0. With no cells at all the index still becomes 0,
    // while weights and extrusion keep what the caller put there.
    if (cell < 0 || cell >= cellCount) cell = 0;
    int32_t previous = -1;
    int32_t beforePrevious = -1;
    if (cellCount <= 0) return;
    const DynamicArray<ProbeTetrahedron>& cells = data.tetrahedralization.tetrahedra;
    for (int32_t step = 0; step < cellCount; ++step) {
        const ProbeTetrahedron& current = cells[cell];
        evaluateProbeCell(data, cell, position, weights, extrusion);
        // Written so that a NaN weight counts as negative.
        if (weights[0] >= 0.0f && weights[1] >= 0.0f && weights[2] >= 0.0f && weights[3] >= 0.0f) return;
        // Stepping from A to B and back to A means the two cells disagree about their shared face,
        // so the walk settles for A with its slightly negative weights instead of bouncing until
        // the step limit.
        if (cell == beforePrevious) return;
        beforePrevious = previous;
        previous = cell;
        const float w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3];
        int face = 3;
        if (w0 < w1 && w0 < w2 && w0 < w3) {
            face = 0;
        } else if (w1 < w2 && w1 < w3) {
            face = 1;
        } else if (w2 < w3) {
            face = 2;
        }
        const int32_t next = current.neighbours[face];
        // Checked sets hold no such index; a hand-filled one may.
        if (static_cast<uint32_t>(next) >= static_cast<uint32_t>(cellCount)) return;
        cell = next;
    }
}

}  // namespace engine
