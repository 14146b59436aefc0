// A culling group of 10,000 spheres with three distance bands, culled for its
// target camera: one frame of the group's jobs (the visibility test against
// the camera's six planes, the band count from the reference point, the
// clamp past the last band) and the two change passes, beside a hand-written
// oneTBB loop that tests the same spheres against the same planes and bands
// in ranges of 256 and writes the same state bytes, on the same number of
// workers (0: the calling thread alone, a plain loop for the peer). The
// camera moves every frame, so both write changed states. Figures are per
// sphere.

#include <benchmark/benchmark.h>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>

#include <random>
#include <vector>

#include "core/threads/JobScheduler.h"
#include "gfx/device/ProjectionState.h"
#include "render/culling/CullingGroup.h"
#include "render/culling/CullingGroups.h"
#include "render/culling/CullingResults.h"
#include "render/culling/CullingTypes.h"

namespace {

using namespace engine;

constexpr int32_t kSphereCount = 10000;
constexpr InstanceId kCamera = 77;
constexpr float kBands[] = {5.0f, 20.0f, 50.0f};
constexpr int32_t kFrames = 16;

std::vector<Sphere> makeSpheres() {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> position(-80.0f, 80.0f), radius(0.0f, 3.0f);
    std::vector<Sphere> spheres(kSphereCount);
    for (Sphere& s : spheres) s = Sphere{{position(random), position(random) * 0.2f, position(random)}, radius(random)};
    return spheres;
}

// The planes and eye of frame f of the camera's path.
struct Frame {
    CullingParameters parameters;
    Vector3 eye;
};
std::vector<Frame> makeFrames() {
    std::vector<Frame> frames(kFrames);
    for (int32_t f = 0; f < kFrames; ++f) {
        Frame& frame = frames[f];
        frame.eye = Vector3(float(f) * 4.0f - 30.0f, 1.0f, 30.0f - float(f) * 5.0f);
        Matrix4x4 projection;
        projection.setPerspective(60.0f, 1.5f, 0.3f, 120.0f);
        Matrix4x4 view;
        view.setTranslate(-frame.eye);
        projection.multiplyInPlace(view);
        Plane planes[6];
        extractFrustumPlanes(projection, planes);
        frame.parameters.setCullingPlanes(planes, 6);
    }
    return frames;
}

void setPerSphere(benchmark::State& state) {
    state.counters["per_sphere"] = benchmark::Counter(
        kSphereCount, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * kSphereCount);
}

// The hand-written test of one range: the planes one by one, the bands as
// the count of squared band distances below |c - p|^2 - r^2, the clamp.
void peerRange(const Sphere* spheres, uint8_t* states, const Plane* planes, const float* squared, Vector3 eye,
               int32_t first, int32_t end) {
    for (int32_t i = first; i < end; ++i) {
        const Sphere& s = spheres[i];
        bool inside = true;
        for (int32_t k = 0; k < 6; ++k) {
            if (dot(planes[k].normal, s.center) + planes[k].distance < -s.radius) inside = false;
        }
        const Vector3 d = s.center - eye;
        const float q = dot(d, d) - s.radius * s.radius;
        int32_t band = 0;
        for (int32_t b = 0; b < 3; ++b) band += squared[b] < q ? 1 : 0;
        states[i] = uint8_t((inside && band < 3 ? 0x80 : 0) | band);
    }
}

void BM_CullingGroupFrame_HandWrittenTbb(benchmark::State& state) {
    const int32_t workers = int32_t(state.range(0));
    const std::vector<Sphere> spheres = makeSpheres();
    const std::vector<Frame> frames = makeFrames();
    std::vector<uint8_t> states(kSphereCount, 0);
    const float squared[3] = {kBands[0] * kBands[0], kBands[1] * kBands[1], kBands[2] * kBands[2]};
    tbb::task_arena arena(workers + 1);
    int32_t frame = 0;
    for (auto _ : state) {
        const Frame& f = frames[frame++ % kFrames];
        if (workers == 0) {
            peerRange(spheres.data(), states.data(), f.parameters.planes, squared, f.eye, 0, kSphereCount);
        } else {
            arena.execute([&] {
                tbb::parallel_for(tbb::blocked_range<int32_t>(0, kSphereCount, 256),
                                  [&](const tbb::blocked_range<int32_t>& range) {
                                      peerRange(spheres.data(), states.data(), f.parameters.planes, squared, f.eye,
                                                range.begin(), range.end());
                                  });
            });
        }
        benchmark::DoNotOptimize(states.data());
    }
    setPerSphere(state);
}
BENCHMARK(BM_CullingGroupFrame_HandWrittenTbb)->Arg(0)->Arg(4)->Arg(8)->UseRealTime();

void BM_CullingGroupFrame_Engine(benchmark::State& state) {
    const int32_t workers = int32_t(state.range(0));
    if (workers > 0) createJobScheduler(nullptr, "Culling Group Bench", workers);
    createCullingGroupRegistry();
    // The script side's event delivery: nothing to deliver to here.
    cullingGroupScriptHooks().sendEvents = [](int32_t, const CullingSphereEvent* events, int32_t count) {
        benchmark::DoNotOptimize(events);
        benchmark::DoNotOptimize(count);
    };
    std::vector<Sphere> spheres = makeSpheres();
    const std::vector<Frame> frames = makeFrames();
    {
        CullingGroup group;
        group.setBoundingSpheres(spheres.data(), kSphereCount, 0);
        group.setDistanceBands(kBands, 3);
        group.setTargetCamera(kCamera);
        CullingResults results;
        results.init();
        int32_t frame = 0;
        for (auto _ : state) {
            const Frame& f = frames[frame++ % kFrames];
            group.setReferencePoint(f.eye);
            processCullingGroups(getCullingGroupRegistry(), f.parameters, kCamera, results, JobFence{});
            benchmark::DoNotOptimize(group.currentStates());
        }
        results.release();
    }
    cullingGroupScriptHooks() = CullingGroupScriptHooks{};
    destroyCullingGroupRegistry();
    if (workers > 0) destroyJobScheduler();
    setPerSphere(state);
}
BENCHMARK(BM_CullingGroupFrame_Engine)->Arg(0)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
