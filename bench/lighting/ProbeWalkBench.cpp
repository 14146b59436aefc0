// Finding the probe cell of a position in a 16 x 16 x 16 probe grid (20,250
// tetrahedra and 2,700 hull cells), the way renderers do every frame: each
// of 100,000 positions was located once, moved by a small step, and is
// located again starting from its cached cell. Beside it a plain loop that
// scans all cells in order with the same per-cell evaluation (the matrix
// product inside, the polynomial outside the hull) and stops at the first
// cell that holds the position. Both figures are per position, on one thread.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lighting/probes/ProbeSetBuilder.h"
#include "lighting/probes/ProbeTetrahedronSearch.h"

namespace {

using namespace engine;

constexpr int32_t kPositionCount = 100000;

struct NudgedPositions {
    ProbeSetData data;
    std::vector<Vector3> positions;
    std::vector<int32_t> cachedCells;

    NudgedPositions() {
        test::ProbeGridShape shape;
        shape.countX = shape.countY = shape.countZ = 16;
        shape.rayVariation = 0.5f;
        test::buildProbeGrid(data, shape);
        std::mt19937 random(11);
        // Mostly inside the hull (0..15 on each axis), some outside.
        std::uniform_real_distribution<float> where(-1.0f, 16.0f);
        std::uniform_real_distribution<float> nudge(-0.1f, 0.1f);
        for (int32_t i = 0; i < kPositionCount; ++i) {
            const Vector3 first{where(random), where(random), where(random)};
            int32_t cell = 0;
            float weights[4];
            float extrusion = 0.0f;
            BakedProbeSet::findTetrahedron(data, first, cell, weights, extrusion);
            cachedCells.push_back(cell);
            positions.push_back(first + Vector3{nudge(random), nudge(random), nudge(random)});
        }
    }
};

NudgedPositions& nudged() {
    static NudgedPositions instance;
    return instance;
}

bool inside(const float w[4]) { return w[0] >= 0.0f && w[1] >= 0.0f && w[2] >= 0.0f && w[3] >= 0.0f; }

void BM_ProbeCellWalkFromCachedCell(benchmark::State& state) {
    NudgedPositions& set = nudged();
    int32_t i = 0;
    for (auto _ : state) {
        int32_t cell = set.cachedCells[i];
        float weights[4];
        float extrusion = 0.0f;
        BakedProbeSet::findTetrahedron(set.data, set.positions[i], cell, weights, extrusion);
        benchmark::DoNotOptimize(cell);
        benchmark::DoNotOptimize(weights);
        if (++i == kPositionCount) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProbeCellWalkFromCachedCell);

void BM_ProbeCellScanOfAllCells(benchmark::State& state) {
    NudgedPositions& set = nudged();
    const DynamicArray<ProbeTetrahedron>& cells = set.data.tetrahedralization.tetrahedra;
    int32_t i = 0;
    for (auto _ : state) {
        const Vector3& position = set.positions[i];
        float weights[4];
        float extrusion = 0.0f;
        int32_t found = -1;
        for (int32_t c = 0; c < cells.size() && found < 0; ++c) {
            evaluateProbeCell(set.data, c, position, weights, extrusion);
            if (inside(weights)) found = c;
        }
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(weights);
        if (++i == kPositionCount) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ProbeCellScanOfAllCells);

}  // namespace
