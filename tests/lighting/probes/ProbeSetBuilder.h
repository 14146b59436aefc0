#pragma once
// Probe sets built as a baking tool would lay them out, for the walk's tests
// and benchmark: probes on a box-shaped grid, each grid cube cut into six
// tetrahedra along its main diagonal, every boundary triangle owning a hull
// cell that extends along the rays of its three probes. The builder writes
// the neighbours by face and edge matching, the inner cells' weight matrices
// and the hull cells' polynomial rows from the extruded-plane condition
//   ((Q1 - Q0) x (Q2 - Q0)) . (X - Q0) = 0,  Qk = Pk + t Rk,
// divided by its cubic coefficient (cubic cells, fourth index -1), or kept
// as it is when that coefficient vanishes (quadratic cells, index -2).

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

#include "lighting/probes/BakedProbeSet.h"

namespace engine::test {

struct ProbeGridShape {
    int32_t countX = 3, countY = 3, countZ = 3;
    Vector3 spacing{1.0f, 1.0f, 1.0f};
    Vector3 origin{0.0f, 0.0f, 0.0f};
    // Ray of a boundary probe: (P - centre) scaled by 1 + rayVariation x (a
    // number in [0, 1) per probe); 0 makes the extruded hulls scaled copies.
    float rayVariation = 0.0f;
    // All rays equal to this instead (when not zero): every hull cell's cubic
    // and quadratic terms vanish.
    Vector3 parallelRay{0.0f, 0.0f, 0.0f};
};

using Vec3d = std::array<double, 3>;

inline Vec3d toDouble(const Vector3& v) { return {v.x, v.y, v.z}; }
inline Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
inline Vec3d add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
inline Vec3d crossd(const Vec3d& a, const Vec3d& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
inline double dotd(const Vec3d& a, const Vec3d& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The inverse of the matrix with columns a, b, c, as rows.
inline std::array<Vec3d, 3> inverseOfColumns(const Vec3d& a, const Vec3d& b, const Vec3d& c) {
    const Vec3d bc = crossd(b, c), ca = crossd(c, a), ab = crossd(a, b);
    const double det = dotd(a, bc);
    return {Vec3d{bc[0] / det, bc[1] / det, bc[2] / det}, Vec3d{ca[0] / det, ca[1] / det, ca[2] / det},
            Vec3d{ab[0] / det, ab[1] / det, ab[2] / det}};
}

// Fills positions, hull rays and cells of `data` (which it clears first).
inline void buildProbeGrid(ProbeSetData& data, const ProbeGridShape& shape) {
    DynamicArray<Vector3>& positions = data.positions;
    DynamicArray<Vector3>& rays = data.tetrahedralization.hullRays;
    DynamicArray<ProbeTetrahedron>& cells = data.tetrahedralization.tetrahedra;
    positions.clear();
    rays.clear();
    cells.clear();
    data.cellsUsable = true;
    const int32_t nx = shape.countX, ny = shape.countY, nz = shape.countZ;
    auto index = [&](int32_t i, int32_t j, int32_t k) { return (k * ny + j) * nx + i; };
    Vector3 centre = shape.origin + Vector3{shape.spacing.x * float(nx - 1), shape.spacing.y * float(ny - 1),
                                            shape.spacing.z * float(nz - 1)} * 0.5f;
    for (int32_t k = 0; k < nz; ++k) {
        for (int32_t j = 0; j < ny; ++j) {
            for (int32_t i = 0; i < nx; ++i) {
                const Vector3 p = shape.origin + Vector3{shape.spacing.x * float(i), shape.spacing.y * float(j),
                                                         shape.spacing.z * float(k)};
                positions.push_back(p);
                const int32_t n = index(i, j, k);
                const float wobble = float((n * 7919) % 97) / 97.0f;
                Vector3 ray = (p - centre) * (1.0f + shape.rayVariation * wobble);
                if (shape.parallelRay.x != 0.0f || shape.parallelRay.y != 0.0f || shape.parallelRay.z != 0.0f)
                    ray = shape.parallelRay;
                rays.push_back(ray);
            }
        }
    }
    // Six tetrahedra per cube along the paths 000 -> 111 through the axes' permutations.
    const int32_t permutations[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (int32_t k = 0; k + 1 < nz; ++k) {
        for (int32_t j = 0; j + 1 < ny; ++j) {
            for (int32_t i = 0; i + 1 < nx; ++i) {
                for (const auto& order : permutations) {
                    int32_t at[3] = {i, j, k};
                    ProbeTetrahedron cell;
                    cell.vertices[0] = index(at[0], at[1], at[2]);
                    for (int step = 0; step < 3; ++step) {
                        ++at[order[step]];
                        cell.vertices[step + 1] = index(at[0], at[1], at[2]);
                    }
                    cells.push_back(cell);
                }
            }
        }
    }
    const int32_t innerCount = cells.size();
    for (int32_t c = 0; c < innerCount; ++c) {
        ProbeTetrahedron& cell = cells[c];
        const Vec3d p3 = toDouble(positions[cell.vertices[3]]);
        const auto inverse = inverseOfColumns(sub(toDouble(positions[cell.vertices[0]]), p3),
                                              sub(toDouble(positions[cell.vertices[1]]), p3),
                                              sub(toDouble(positions[cell.vertices[2]]), p3));
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) cell.matrix.get(r, col) = float(inverse[r][col]);
        }
    }
    // Faces: sorted vertex triple -> (cell, opposite vertex).
    std::map<std::array<int32_t, 3>, std::vector<std::pair<int32_t, int32_t>>> faces;
    for (int32_t c = 0; c < innerCount; ++c) {
        for (int32_t k = 0; k < 4; ++k) {
            std::array<int32_t, 3> key;
            int32_t n = 0;
            for (int32_t v = 0; v < 4; ++v) {
                if (v != k) key[n++] = cells[c].vertices[v];
            }
            std::sort(key.begin(), key.end());
            faces[key].push_back({c, k});
        }
    }
    std::map<std::pair<int32_t, int32_t>, std::vector<int32_t>> hullEdges;
    for (auto& [key, users] : faces) {
        if (users.size() == 2) {
            cells[users[0].first].neighbours[users[0].second] = users[1].first;
            cells[users[1].first].neighbours[users[1].second] = users[0].first;
            continue;
        }
        const auto [inner, opposite] = users[0];
        int32_t a = key[0], b = key[1], c = key[2];
        const Vec3d pa = toDouble(positions[a]);
        const Vec3d outward = crossd(sub(toDouble(positions[c]), pa), sub(toDouble(positions[b]), pa));
        if (dotd(outward, sub(pa, toDouble(positions[cells[inner].vertices[opposite]]))) < 0) std::swap(b, c);
        ProbeTetrahedron hull;
        hull.vertices[0] = a;
        hull.vertices[1] = b;
        hull.vertices[2] = c;
        hull.neighbours[3] = inner;
        const int32_t hullIndex = cells.size();
        cells[inner].neighbours[opposite] = hullIndex;
        cells.push_back(hull);
        for (int32_t v = 0; v < 3; ++v) {
            const int32_t e0 = hull.vertices[(v + 1) % 3], e1 = hull.vertices[(v + 2) % 3];
            hullEdges[{std::min(e0, e1), std::max(e0, e1)}].push_back(hullIndex);
        }
    }
    for (int32_t h = innerCount; h < cells.size(); ++h) {
        ProbeTetrahedron& hull = cells[h];
        for (int32_t v = 0; v < 3; ++v) {
            const int32_t e0 = hull.vertices[(v + 1) % 3], e1 = hull.vertices[(v + 2) % 3];
            for (int32_t other : hullEdges[{std::min(e0, e1), std::max(e0, e1)}]) {
                if (other != h) hull.neighbours[v] = other;
            }
        }
        // f(t) = N(t) . (Y - t R0), N(t) = N0 + t N1 + t^2 N2, Y = X - P0.
        const Vec3d p0 = toDouble(positions[hull.vertices[0]]);
        const Vec3d e1 = sub(toDouble(positions[hull.vertices[1]]), p0);
        const Vec3d e2 = sub(toDouble(positions[hull.vertices[2]]), p0);
        const Vec3d r0 = toDouble(rays[hull.vertices[0]]);
        const Vec3d d1 = sub(toDouble(rays[hull.vertices[1]]), r0);
        const Vec3d d2 = sub(toDouble(rays[hull.vertices[2]]), r0);
        const Vec3d n0 = crossd(e1, e2);
        const Vec3d n1 = add(crossd(e1, d2), crossd(d1, e2));
        const Vec3d n2 = crossd(d1, d2);
        const double cubic = -dotd(n2, r0);
        // Rows: t^2 term, t term, constant term, each affine in X.
        const Vec3d normals[3] = {n2, n1, n0};
        const double constants[3] = {-dotd(n2, p0) - dotd(n1, r0), -dotd(n1, p0) - dotd(n0, r0), -dotd(n0, p0)};
        const bool isCubic = std::fabs(cubic) > 1e-9;
        hull.vertices[3] = isCubic ? -1 : -2;
        const double scale = isCubic ? 1.0 / cubic : 1.0;
        for (int r = 0; r < 3; ++r) {
            for (int col = 0; col < 3; ++col) hull.matrix.get(r, col) = float(normals[r][col] * scale);
            hull.matrix.get(r, 3) = float(constants[r] * scale);
        }
    }
}

// One set of coefficients per probe of `data`, all zero but the first, which is `first`.
inline void fillFirstCoefficients(const ProbeSetData& data, float first, DynamicArray<SphericalHarmonicsL2>& out) {
    out.resize(data.positions.size());
    for (int32_t p = 0; p < out.size(); ++p) {
        out[p].clear();
        out[p][0] = first;
    }
}

}  // namespace engine::test
