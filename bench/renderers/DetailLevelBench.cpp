// Detail-level selection for one camera over 10,000 groups beside the least a
// selection must do: one square root of the scaled squared distance and one
// compare per group, writing a mask byte. Both read the same records.

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "renderers/DetailLevelGroup.h"
#include "renderers/DetailLevelGroupManager.h"

namespace engine {
namespace {

// Each benchmark builds its own SelectionFixture, so both start from identical group positions,
// mask storage and camera. Setup stays outside the timed loop, in which the manager or the
// hand-written loop overwrites the same mask bytes on every pass. Both report kGroups items per
// iteration, so their item rates compare directly.
constexpr int32_t kGroups = 10000;

struct SelectionFixture {
    SelectionFixture() : group(kMemDefault, 0) {
        group.resetToDefaults();
        group.resetAfterDefaults();
        std::mt19937 random(7);
        std::uniform_real_distribution<float> spread(-200.0f, 200.0f);
        for (int32_t i = 0; i < kGroups; ++i) {
            manager.addGroup(&group, Vector3{spread(random), spread(random), spread(random)}, 4.0f);
        }
        masks.assign(size_t(manager.recordCount()), 0);
        fractions.assign(size_t(manager.recordCount()), 0.0f);
        camera.fieldOfViewDegrees = 60.0f;
    }
    // Declared before manager because members are destroyed in reverse order: the manager is
    // handed this object's address for all 10,000 groups and must go first.
    DetailLevelGroup group;
    DetailLevelGroupManager manager;
    CameraLodParameters camera;
    std::vector<uint8_t> masks;
    std::vector<float> fractions;
};

void BM_ComputeCameraLods(benchmark::State& state) {
    SelectionFixture fixture;
    for (auto _ : state) {
        fixture.manager.computeCameraLods(fixture.camera, 0.016f, fixture.masks.data(), fixture.fractions.data());
        benchmark::DoNotOptimize(fixture.masks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGroups);
}
BENCHMARK(BM_ComputeCameraLods);

void BM_SquareRootAndCompareLoop(benchmark::State& state) {
    SelectionFixture fixture;
    // For the fixture's 60 degree field of view, e is 2 * tan(30 degrees), about 1.155, so a group
    // 100 units away gets a metric near 115.5. The angle is repeated here and must change together
    // with the fixture's.
    const float e = 2.0f * std::tan(60.0f * 3.14159265f / 180.0f * 0.5f);
    for (auto _ : state) {
        const int32_t count = fixture.manager.recordCount();
        // Record 0 is left out, so its mask byte keeps the zero the fixture assigned.
        for (int32_t i = 1; i < count; ++i) {
            const LodGroupRecord& record = fixture.manager.record(i);
            const Vector3 d = record.worldReferencePoint - fixture.camera.position;
            const float metric = std::sqrt(e * e * (d.x * d.x + d.y * d.y + d.z * d.z));
            fixture.masks[size_t(i)] = metric < record.levelDistance[0] ? 1 : 0;
        }
        benchmark::DoNotOptimize(fixture.masks.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kGroups);
}
BENCHMARK(BM_SquareRootAndCompareLoop);

}  // namespace
}  // namespace engine
