// Lens flares. The vertex fill of 1,000 flares of 8 elements each (the
// geometry jobs' work, with what the flare pass works out for them each
// frame: the one asset's elements laid out once and each flare's values)
// beside memcpy of the same 768,000 bytes: goal at most 3x the copy. The
// occlusion update of 10,000 flares with a physics query that never hits, on
// 8 threads at work beside 1: goal at least 4x faster.

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/services/ServiceSlots.h"
#include "core/ThreadsAtWork.h"
#include "core/threads/JobScheduler.h"
#include "lighting/effects/FlareManager.h"
#include "lighting/effects/FlareRendering.h"

namespace {

using namespace engine;

constexpr int32_t kFlares = 1000;
constexpr int32_t kElements = 8;
constexpr size_t kFlareBytes = size_t(kFlares) * kElements * 4 * kFlareVertexStride;

struct FlareInputs {
    FlareInputs() : vertices(kFlareBytes), source(kFlareBytes, 0x5A) {
        records.resize(kFlares);
        elements.resize(kElements);
        groups.resize(size_t(flareElementGroupCount(kElements)));
        for (int32_t e = 0; e < kElements; ++e) {
            FlareElement& element = elements[size_t(e)];
            element.imageIndex = uint32_t(e);
            element.axisPosition = 0.25f * float(e);
            element.size = 5.0f + float(e);
            element.color = ColorRGBAf(0.9f, 0.7f, 0.5f, 1.0f);
            element.useSourceColor = (e & 1) != 0;
            element.rotate = (e & 2) != 0;
            element.scaleWithBrightness = true;
            element.fadeWithBrightness = true;
        }
        for (int32_t i = 0; i < kFlares; ++i) {
            FlareRenderRecord& r = records[size_t(i)];
            r.viewMatrix = Matrix4x4::identity();
            r.inverseViewMatrix = Matrix4x4::identity();
            r.brightness = 0.8f;
            r.color = ColorRGBAf(1.0f, 0.9f, 0.8f, 1.0f);
            r.position = Vector3(float(i % 40) - 20.0f, float(i / 40) - 12.0f, 30.0f);
            r.fogDensity = 0.01f;
            r.useFog = true;
            r.elementCount = kElements;
            r.linearColor = true;
        }
    }
    std::vector<FlareRenderRecord> records;
    std::vector<FlareElement> elements;
    std::vector<FlareElementGroup> groups;
    const Vector2 halfTexel{0.001f, 0.001f};
    const int32_t textureLayout = 0;
    std::vector<uint8_t> vertices;
    std::vector<uint8_t> source;
};

FlareInputs& inputs() {
    static FlareInputs made;
    return made;
}

void BM_FlareVerticesFill(benchmark::State& state) {
    FlareInputs& in = inputs();
    for (auto _ : state) {
        prepareFlareElements(in.elements.data(), kElements, in.halfTexel, in.textureLayout, in.groups.data());
        prepareFlareRecords(in.records.data(), kFlares);
        benchmark::ClobberMemory();
        for (int32_t i = 0; i < kFlares; ++i) {
            writeFlareVertices(in.records[size_t(i)], in.groups.data(),
                               in.vertices.data() + size_t(i) * kElements * 4 * kFlareVertexStride);
        }
        benchmark::DoNotOptimize(in.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFlareBytes));
}
BENCHMARK(BM_FlareVerticesFill);

void BM_FlareVerticesMemcpyPeer(benchmark::State& state) {
    FlareInputs& in = inputs();
    for (auto _ : state) {
        std::memcpy(in.vertices.data(), in.source.data(), kFlareBytes);
        benchmark::DoNotOptimize(in.vertices.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kFlareBytes));
}
BENCHMARK(BM_FlareVerticesMemcpyPeer);

struct NoHitPhysics final : PhysicsQueryInterface {
    bool raycast(const float*, const float*, float, uint32_t, int32_t, PhysicsRaycastHit*) override { return false; }
};

// 10,000 flares in view, one update per iteration, on Arg(0) threads at work
// (on one, the manager's own serial path).
void BM_FlareOcclusion10000(benchmark::State& state) {
    ThreadsAtWork threads(state.range(0), "Flare Bench");
    NoHitPhysics physics;
    setPhysicsQueryInterface(&physics);
    static int camera = 0;
    FlareManager manager;
    manager.addCamera(&camera);
    for (int32_t i = 0; i < 10000; ++i) {
        const int32_t index = manager.allocateEntry();
        manager.setEntry(index, 0, Vector3(0.1f + 0.8f * float(i % 100) / 100.0f, 0.5f, 10.0f), false, 1.0f,
                         ColorRGBAf(1, 1, 1, 1), 0.01f, 1, 0);
    }
    FlareCameraView view;
    view.camera = &camera;
    view.position = Vector3(0.5f, 0.5f, 0.0f);
    // The camera's conversion as values, as the flare pass hands it over:
    // x and y 0..1 onto clip space and a 100-pixel viewport, z along -z.
    view.hasViewportMapping = true;
    view.worldToClip = Matrix4x4::identity();
    view.worldToClip.m[0] = view.worldToClip.m[5] = 2.0f;
    view.worldToClip.m[12] = view.worldToClip.m[13] = -1.0f;
    view.cameraToWorld = Matrix4x4::identity();
    view.cameraToWorld.m[10] = -1.0f;
    view.pixelViewport[2] = view.pixelViewport[3] = 100;
    view.pixelRect[2] = view.pixelRect[3] = 100.0f;
    for (auto _ : state) {
        manager.updateOcclusion(view);
        benchmark::DoNotOptimize(manager.cameraFades(&camera));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
    setPhysicsQueryInterface(nullptr);
}
BENCHMARK(BM_FlareOcclusion10000)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

}  // namespace
