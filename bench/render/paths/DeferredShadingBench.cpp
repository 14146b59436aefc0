#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "PathBenchFakes.h"
#include "drawing/nodes/RenderNode.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/null/NullDevice.h"
#include "platform/Thread.h"
#include "render/paths/DeferredShadingPass.h"

namespace engine {
namespace {

constexpr int32_t kEntries = 100000;

using bench::applyPass;
using bench::drawOnDevice;
using bench::noLayout;

// One shader with one G-buffer pass; every fourth object has none (forward).
struct BenchShader {
    int32_t deferred = 0;
};
int32_t deferredOf(ShaderAsset* shader) { return reinterpret_cast<BenchShader*>(shader)->deferred; }
int32_t chosen(ShaderAsset*) { return 0; }
int32_t noFallback(ShaderAsset*, bool) { return -1; }
void flags(ShaderAsset*, int32_t, uint8_t out[3]) { out[0] = 1, out[1] = 0, out[2] = 0; }
int32_t onePass(ShaderAsset*, int32_t) { return 1; }
ForwardPassInfo passInfo(ShaderAsset*, int32_t, int32_t) {
    ForwardPassInfo info;
    info.pass = reinterpret_cast<ShaderPass*>(uintptr_t{16});
    info.lightMode = kPassLightDeferredShading;
    return info;
}

struct DeferredBenchScene {
    NullDevice device{0};
    std::vector<RenderNode> nodes;
    std::vector<RenderMaterialEntry> slots;
    std::vector<RenderQueueEntry> queue;
    BenchShader gbuffer;
    BenchShader forwardOnly{-1};
    MaterialSharedData material;
    ShaderPassContext context;
    DeferredShadingServices services;
    DynamicArray<RenderQueueEntry> forward{kMemDefault};

    DeferredBenchScene() : nodes(kEntries), slots(kEntries) {
        setCurrentGraphicsDevice(&device);
        services.deferredSubShader = deferredOf;
        services.shaders = ForwardShaderQueries{chosen, noFallback, flags, onePass, passInfo};
        services.batcher = NodeDrawBatcher::Services{applyPass, noLayout};
        for (int32_t i = 0; i < kEntries; ++i) {
            RenderNode& node = nodes[static_cast<size_t>(i)];
            node.drawCallback = drawOnDevice;
            node.materialCount = 1;
            slots[static_cast<size_t>(i)].shared = &material;
            node.materials = &slots[static_cast<size_t>(i)];
            node.layer = i % 8;
            node.renderData.worldBounds.extent = Vector3(0.5f, 0.5f, 0.5f);
            if (i % 3 == 0) node.renderData.renderFlags |= kRenderFlagReceivesShadows;
            RenderQueueEntry entry;
            entry.shader = reinterpret_cast<ShaderAsset*>(i % 4 == 3 ? &forwardOnly : &gbuffer);
            entry.nodeIndex = static_cast<uint32_t>(i);
            entry.renderQueue = 2000;
            entry.viewDepth = static_cast<float>(i % 200);
            queue.push_back(entry);
        }
    }
    ~DeferredBenchScene() { setCurrentGraphicsDevice(nullptr); }

    void preparePass(DeferredShadingPass& pass) {
        pass.services = &services;
        pass.nodes = nodes.data();
        pass.shadowDistance = 100.0f;
        pass.forwardEntries = &forward;
        pass.channelMap.build(0x6u);
        setDeferredEntries(pass, queue.data(), kEntries);
    }
};

// The G-buffer's stencil state: always / replace, bit 4 left alone.
StencilStateHandle gbufferStencil(GraphicsDevice& device) {
    StencilDescriptor description{};
    description.enabled = 1;
    description.writeMask = kGBufferStencilWriteMask;
    description.front.passOperation = 2;
    description.back = description.front;
    return device.createStencilState(&description);
}

// The classification job over 100,000 entries.
void BM_DeferredClassificationHundredThousandEntries(benchmark::State& state) {
    DeferredBenchScene scene;
    DeferredShadingPass pass(kMemDefault);
    scene.preparePass(pass);
    for (auto _ : state) {
        scene.forward.clear();
        pass.receiverBounds = DeferredReceiverBox();
        classifyDeferredEntries(pass);
        benchmark::DoNotOptimize(pass.entryFlags.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_DeferredClassificationHundredThousandEntries);

// The same decisions and writes as a plain loop over the same pass record:
// the entries in draw order, the sub-shader from the entry or the shader
// query, the in-range test along the pass's view axis, the receiver box, the
// forward list and every entry's flags.
void BM_PlainLoopClassificationHundredThousandEntries(benchmark::State& state) {
    DeferredBenchScene scene;
    DeferredShadingPass pass(kMemDefault);
    scene.preparePass(pass);
    std::vector<uint8_t> entryFlags(kEntries);
    std::vector<RenderQueueEntry> forward;
    forward.reserve(kEntries);
    for (auto _ : state) {
        forward.clear();
        DeferredReceiverBox box;
        const Matrix4x4& view = pass.worldToCamera;
        for (int32_t k = 0; k < kEntries; ++k) {
            const uint32_t i = pass.drawOrder[k];
            const RenderQueueEntry& entry = pass.entries[static_cast<int32_t>(i)];
            const RenderNode& node = pass.nodes[entry.nodeIndex];
            const Vector3& extent = node.renderData.worldBounds.extent;
            const float reach = std::fabs(view.m[2]) * extent.x + std::fabs(view.m[6]) * extent.y +
                                std::fabs(view.m[10]) * extent.z;
            const bool inRange = entry.viewDepth - reach <= pass.shadowDistance;
            const bool receiver = inRange && (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0;
            uint8_t flags = inRange ? kDeferredEntryInShadowRange : 0;
            if (receiver) box.grow(node.renderData.worldBounds);
            const int32_t subShader =
                entry.subShader != kUnchosenSubShader ? entry.subShader : pass.services->deferredSubShader(entry.shader);
            if (subShader < 0) {
                forward.push_back(entry);
            } else if (pass.bakedMainLight &&
                       (hasBakedLightmap(node) ||
                        isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting))) {
                forward.push_back(entry);
                flags |= kDeferredEntryDrawnForward;
            }
            entryFlags[i] = flags;
        }
        benchmark::DoNotOptimize(entryFlags.data());
        benchmark::DoNotOptimize(box.min);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainLoopClassificationHundredThousandEntries);

// Render-job workers as a device runs them: threads started once, each with
// its own null device for the whole run; a run hands out the chunks through
// one counter and returns when every chunk is drawn. The calling thread takes
// chunks too, on the scene's device.
//
// The chunks are handed out through one word holding the run's generation,
// its chunk count and the next chunk: a worker late for a run finds the word
// moved on and takes nothing of the next one. Both sides of the hand-off wait as a job system's threads do: a worker
// spins a while for the next run and takes it from the published generation
// without the lock (only one that went to sleep takes the lock and the
// condition); the calling thread, done with its own chunks, spins a short
// while for the last ones (as the scheduler's waits do) before it sleeps.
class ChunkWorkers {
public:
    explicit ChunkWorkers(int32_t threads) {
        for (int32_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    ~ChunkWorkers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }
    ChunkWorkers(const ChunkWorkers&) = delete;
    ChunkWorkers& operator=(const ChunkWorkers&) = delete;

    static void run(void* user, JobFence&, ForwardChunkJob job, void* const* states, int32_t count, void* pass) {
        static_cast<ChunkWorkers*>(user)->runAll(job, states, count, pass);
    }

private:
    void runAll(ForwardChunkJob job, void* const* states, int32_t count, void* pass) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = job;
            states_ = states;
            pass_ = pass;
            done_.store(0, std::memory_order_relaxed);
            ++generation_;
            next_.store(handOut(generation_, count, 0), std::memory_order_release);
            published_.store(generation_, std::memory_order_release);
        }
        wake_.notify_all();
        drain(generation_);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kCallerSpinMicroseconds);
        while (done_.load(std::memory_order_acquire) < count && std::chrono::steady_clock::now() < deadline) {
            for (int32_t i = 0; i < kCallerSpinPauses; ++i) platform::spinPause();
        }
        for (int32_t done = done_.load(std::memory_order_acquire); done < count;
             done = done_.load(std::memory_order_acquire))
            done_.wait(done, std::memory_order_acquire);
    }
    static uint64_t handOut(uint64_t generation, int32_t count, int32_t next) {
        return generation << 32 | static_cast<uint64_t>(count) << 16 | static_cast<uint64_t>(next);
    }
    void drain(uint64_t generation) {
        uint64_t word = next_.load(std::memory_order_acquire);
        for (;;) {
            const int32_t count = static_cast<int32_t>(word >> 16 & 0xFFFF);
            const int32_t chunk = static_cast<int32_t>(word & 0xFFFF);
            if (word >> 32 != (generation & 0xFFFFFFFFu) || chunk >= count) return;
            if (!next_.compare_exchange_weak(word, word + 1, std::memory_order_acquire)) continue;
            job_(states_[chunk], pass_);
            if (done_.fetch_add(1, std::memory_order_release) + 1 == count) done_.notify_all();
            word = next_.load(std::memory_order_acquire);
        }
    }
    void work() {
        NullDevice device(0);
        setCurrentGraphicsDevice(&device);
        uint64_t seen = 0;
        for (;;) {
            // As a job system's workers do: spin a while for the next run
            // before sleeping, so back-to-back runs find them awake.
            uint64_t published = published_.load(std::memory_order_acquire);
            for (int32_t spin = 0; spin < kSpinRounds && published == seen; ++spin) {
                std::this_thread::yield();
                published = published_.load(std::memory_order_acquire);
            }
            if (published == seen) {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
                if (stopping_) break;
                published = generation_;
            }
            seen = published;
            drain(seen);
        }
        setCurrentGraphicsDevice(nullptr);
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    uint64_t generation_ = 0;
    // Written before the run's word is published, read after it is taken.
    ForwardChunkJob job_ = nullptr;
    void* const* states_ = nullptr;
    void* pass_ = nullptr;
    std::atomic<uint64_t> next_{0};
    std::atomic<int32_t> done_{0};
    std::atomic<uint64_t> published_{0};
    static constexpr int32_t kSpinRounds = 20000;
    static constexpr int32_t kCallerSpinMicroseconds = 50;
    static constexpr int32_t kCallerSpinPauses = 16;
};

// The G-buffer chunks of 100,000 classified entries on Arg(0) threads at work
// (the calling thread and Arg(0) - 1 render-job threads, as the scheduler's
// users count threads; see core/ThreadsAtWork.h): the per-object stencil and
// draw-state checks and one null-device draw each.
void BM_GBufferChunksHundredThousandEntries(benchmark::State& state) {
    DeferredBenchScene scene;
    DeferredShadingPass pass(kMemDefault);
    scene.preparePass(pass);
    classifyDeferredEntries(pass);
    StencilStateHandle stencil = gbufferStencil(scene.device);
    const int32_t threadsAtWork = static_cast<int32_t>(state.range(0));
    ChunkWorkers threads(threadsAtWork - 1);
    for (auto _ : state) {
        JobFence none;
        runGBufferJobs(pass, scene.context, stencil, true, threadsAtWork, none, ChunkWorkers::run, &threads);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_GBufferChunksHundredThousandEntries)->ArgName("threads")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime();

// The same draws as a plain serial loop over the same pass record: the
// entries in draw order, the forward ones skipped, the per-object values the
// G-buffer reads (lightmap scale-offset, fade, ambient harmonics) written only
// when they change, the shader's G-buffer passes, the stencil state set when
// the object's bits change, the world matrix and one null-device draw.
void BM_PlainLoopGBufferDrawsHundredThousandEntries(benchmark::State& state) {
    DeferredBenchScene scene;
    DeferredShadingPass pass(kMemDefault);
    scene.preparePass(pass);
    classifyDeferredEntries(pass);
    StencilStateHandle stencil = gbufferStencil(scene.device);
    const ForwardShaderQueries& shaders = pass.services->shaders;
    for (auto _ : state) {
        BuiltinValueBlock& builtins = scene.device.builtinValues();
        uint32_t last = ~0u;
        bool defaultScaleOffset = false;
        bool defaultAmbient = false;
        float fade = NAN;
        for (int32_t k = 0; k < kEntries; ++k) {
            const int32_t i = static_cast<int32_t>(pass.drawOrder[k]);
            const RenderQueueEntry& entry = pass.entries[i];
            const int32_t subShader =
                entry.subShader != kUnchosenSubShader ? entry.subShader : pass.services->deferredSubShader(entry.shader);
            if (subShader < 0 || (pass.entryFlags[i] & kDeferredEntryDrawnForward) != 0) continue;
            const RenderNode& node = pass.nodes[entry.nodeIndex];
            if (hasBakedLightmap(node)) {
                std::memcpy(builtins.vectors[kBuiltinVectorLightmapScaleOffset], &node.renderData.lightmapScaleOffset,
                            sizeof(float) * 4);
                defaultScaleOffset = false;
            } else if (!defaultScaleOffset) {
                const float unit[4] = {1.0f, 1.0f, 0.0f, 0.0f};
                std::memcpy(builtins.vectors[kBuiltinVectorLightmapScaleOffset], unit, sizeof(unit));
                defaultScaleOffset = true;
            }
            if (!(node.lodFade == fade)) {
                const float value[4] = {std::fabs(node.lodFade), 0.0f, 0.0f, 0.0f};
                std::memcpy(builtins.vectors[kBuiltinVectorLodFade], value, sizeof(value));
                fade = node.lodFade;
            }
            if (!defaultAmbient && !isLitByDynamicProbes(node, pass.lightProbeLighting, pass.probeVolumeLighting)) {
                std::memcpy(builtins.vectors[kBuiltinVectorProbeRedA], pass.defaultAmbient, sizeof(float) * 4);
                defaultAmbient = true;
            }
            if (entry.materialSlot >= node.materialCount || node.materials[entry.materialSlot].shared == nullptr)
                continue;
            const int32_t passes = shaders.passCount(entry.shader, subShader);
            for (int32_t p = 0; p < passes; ++p) {
                if (shaders.passInfo(entry.shader, subShader, p).lightMode != kPassLightDeferredShading) continue;
                const uint32_t bits = gbufferStencilBits(pass, i);
                if (bits != last) {
                    scene.device.setStencilState(stencil, static_cast<int32_t>(bits));
                    last = bits;
                }
                scene.device.setWorldMatrixWithMode(&node.renderData.localToWorld, node.renderData.transformTypeFlags);
                node.drawCallback(pass.nodes, static_cast<int32_t>(entry.nodeIndex), nullptr, entry.subMesh);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainLoopGBufferDrawsHundredThousandEntries)->UseRealTime();

}  // namespace
}  // namespace engine
