// Choosing the reflection probes of 10,000 renderer boxes among 64 probes
// (random boxes in a 40-unit cube, three importance levels): the engine's
// selectCaptureProbes beside the plain reading of the rules, which gathers
// every overlapping probe into a reused vector, orders them with std::sort and uses
// the first two, with the same blend weight and box growth. Both figures
// are per 10,000 boxes, on one thread.

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "lighting/probes/ReflectionProbeSelection.h"
#include "lighting/probes/ReflectionProbeSelectionReference.h"

namespace {

using namespace engine;

constexpr int32_t kBoxCount = 10000;

struct SelectionScene {
    ProbeTables tables;
    std::vector<AABB> boxes;
    SelectionScene() {
        std::mt19937 random(64);
        test::fillRandomProbeTables(tables, random, 64);
        tables.defaultBlendData.clear();
        boxes.reserve(kBoxCount);
        for (int32_t i = 0; i < kBoxCount; ++i) boxes.push_back(test::randomRendererBox(random));
    }
};

const SelectionScene& scene() {
    static SelectionScene instance;
    return instance;
}

void BM_SelectCaptureProbes10000Boxes(benchmark::State& state) {
    const SelectionScene& s = scene();
    ProbeBlendData out;
    for (auto _ : state) {
        for (const AABB& box : s.boxes) {
            selectCaptureProbes(s.tables, box, -1, -1, probeBlendPair, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoxCount);
}
BENCHMARK(BM_SelectCaptureProbes10000Boxes)->Unit(benchmark::kMicrosecond);

void BM_SortEveryCandidatePeer10000Boxes(benchmark::State& state) {
    const SelectionScene& s = scene();
    ProbeBlendData out;
    std::vector<ProbeCandidate> scratch;
    for (auto _ : state) {
        for (const AABB& box : s.boxes) {
            test::selectBySorting(s.tables, box, probeBlendPair, out, scratch);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBoxCount);
}
BENCHMARK(BM_SortEveryCandidatePeer10000Boxes)->Unit(benchmark::kMicrosecond);

}  // namespace
