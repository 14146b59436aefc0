// Sampling a 32 x 32 x 32 probe-lighting volume (32,768 cells, 512 jobs of 64)
// into its volume texture, on 8 threads at work beside 1. The search is a stand-in
// of fixed cost: it blends four sets of 27 coefficients made from the
// position, as the walk's blend of a cell's four probes does, and moves one
// cell per sample. The figures are per volume. Threads at work as in
// core/ThreadsAtWork.h: one thread runs without a scheduler, every job in
// turn on the calling thread alone; N threads are N - 1 workers beside the
// waiting thread, which runs jobs too.

#include <benchmark/benchmark.h>

#include "core/ThreadsAtWork.h"
#include "core/threads/JobScheduler.h"
#include "gfx/textures/TextureClasses.h"
#include "lighting/LightingClasses.h"
#include "lighting/probes/ProbeLightingVolume.h"
#include "lighting/probes/ProbeVolumeSampling.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "renderers/RendererClasses.h"

namespace {

using namespace engine;

void blendFourProbes(const CameraRenderParams&, const Vector3& position, int32_t& cell, SphericalHarmonicsL2& out) {
    out.clear();
    for (int32_t probe = 0; probe < 4; ++probe) {
        const float weight = 0.25f + 0.01f * float(probe);
        float value = position.x * 0.5f + position.y * 0.25f + position.z * 0.125f + float(probe);
        for (float& coefficient : out.coefficients) {
            value = value * 0.999f + 0.001f;
            coefficient += weight * value;
        }
    }
    ++cell;
}

ProbeLightingVolume* makeVolume() {
    static bool ready = [] {
        addTextureClassRegistrations();
        addRendererClassRegistrations();
        addLightingClassRegistrations();
        initObjectRegistry();
        registerAllClasses();
        getTypeRegistry()->finalize();
        return true;
    }();
    (void)ready;
    auto* volume = static_cast<ProbeLightingVolume*>(createObjectOfClass(ProbeLightingVolume::staticDescriptor(), 0,
                                                                         kMemObjectCreation, kCreateRegisterLocked));
    volume->resetToDefaults();
    volume->setBoundsMode(kVolumeBoundsCustom);
    volume->setCustomBoundsSize(Vector3(32, 32, 32));
    volume->setResolutionMode(1);
    volume->setCustomResolution(32, 32, 32);
    volume->updateBounds();
    volume->updateResolution();
    volume->ensureTextures();
    return volume;
}

// Arg(0) threads at work.
void BM_ProbeVolumeSampling32Cubed(benchmark::State& state) {
    ThreadsAtWork threads(state.range(0), "Probe Volume Bench");
    ProbeLightingVolume* volume = makeVolume();
    for (auto _ : state) {
        sampleProbeLightingVolume(*volume, &blendFourProbes, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 32 * 32 * 32);
    volume->releaseTextures();
    destroyObjectIgnoringFiles(volume);
}
BENCHMARK(BM_ProbeVolumeSampling32Cubed)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
