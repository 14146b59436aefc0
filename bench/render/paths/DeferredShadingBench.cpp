#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "PathBenchFakes.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/null/NullDevice.h"
#include "render/nodes/RenderNode.h"
#include "render/nodes/RendererDrawInfo.h"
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

// The same decisions and writes as a plain loop: the in-range flag, the
// receiver box, the forward list.
void BM_PlainLoopClassificationHundredThousandEntries(benchmark::State& state) {
    DeferredBenchScene scene;
    std::vector<uint8_t> entryFlags(kEntries);
    std::vector<RenderQueueEntry> forward;
    forward.reserve(kEntries);
    const Matrix4x4 view = Matrix4x4::identity();
    const bool bakedMainLight = false;
    for (auto _ : state) {
        forward.clear();
        DeferredReceiverBox box;
        for (int32_t i = 0; i < kEntries; ++i) {
            const RenderQueueEntry& entry = scene.queue[static_cast<size_t>(i)];
            const RenderNode& node = scene.nodes[entry.nodeIndex];
            const Vector3& extent = node.renderData.worldBounds.extent;
            const float reach = std::fabs(view.m[2]) * extent.x + std::fabs(view.m[6]) * extent.y +
                                std::fabs(view.m[10]) * extent.z;
            const bool inRange = entry.viewDepth - reach <= 100.0f;
            const bool receiver = inRange && (node.renderData.renderFlags & kRenderFlagReceivesShadows) != 0;
            uint8_t flags = inRange ? kDeferredEntryInShadowRange : 0;
            if (receiver) box.grow(node.renderData.worldBounds);
            if (deferredOf(entry.shader) < 0) {
                forward.push_back(entry);
            } else if (node.renderData.lightmapIndex() < 0xFFFE && bakedMainLight) {
                forward.push_back(entry);
                flags |= kDeferredEntryDrawnForward;
            }
            entryFlags[static_cast<size_t>(i)] = flags;
        }
        benchmark::DoNotOptimize(entryFlags.data());
        benchmark::DoNotOptimize(box.min);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainLoopClassificationHundredThousandEntries);

// Each chunk on a thread of its own with its own null device.
struct ChunkThreads {
    std::vector<std::unique_ptr<NullDevice>> devices;
};
void runChunksOnThreads(void* user, JobFence&, ForwardChunkJob job, void* const* states, int32_t count, void* pass) {
    auto& devices = static_cast<ChunkThreads*>(user)->devices;
    while (static_cast<int32_t>(devices.size()) < count) devices.push_back(std::make_unique<NullDevice>(0));
    if (count == 1) {
        job(states[0], pass);
        return;
    }
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        GraphicsDevice* device = devices[static_cast<size_t>(i)].get();
        void* state = states[i];
        threads.emplace_back([=] {
            setCurrentGraphicsDevice(device);
            job(state, pass);
            setCurrentGraphicsDevice(nullptr);
        });
    }
    for (std::thread& thread : threads) thread.join();
}

// The G-buffer chunks of 100,000 classified entries on 1 or 8 workers: the
// per-object stencil and draw-state checks and one null-device draw each.
void BM_GBufferChunksHundredThousandEntries(benchmark::State& state) {
    DeferredBenchScene scene;
    DeferredShadingPass pass(kMemDefault);
    scene.preparePass(pass);
    classifyDeferredEntries(pass);
    StencilStateHandle stencil = gbufferStencil(scene.device);
    const int32_t workers = static_cast<int32_t>(state.range(0));
    ChunkThreads threads;
    for (auto _ : state) {
        JobFence none;
        runGBufferJobs(pass, scene.context, stencil, true, workers, none, runChunksOnThreads, &threads);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_GBufferChunksHundredThousandEntries)->Arg(1)->Arg(8)->UseRealTime();

// The same draws as a plain serial loop: skip the forward objects, the
// stencil state set when the object's bits change, the world matrix and one
// null-device draw.
void BM_PlainLoopGBufferDrawsHundredThousandEntries(benchmark::State& state) {
    DeferredBenchScene scene;
    DeferredShadingPass pass(kMemDefault);
    scene.preparePass(pass);
    classifyDeferredEntries(pass);
    StencilStateHandle stencil = gbufferStencil(scene.device);
    for (auto _ : state) {
        uint32_t last = ~0u;
        for (int32_t i = 0; i < kEntries; ++i) {
            const RenderQueueEntry& entry = pass.entries[i];
            if (deferredOf(entry.shader) < 0) continue;
            const uint32_t bits = gbufferStencilBits(pass, i);
            if (bits != last) {
                scene.device.setStencilState(stencil, static_cast<int32_t>(bits));
                last = bits;
            }
            const RenderNode& node = scene.nodes[entry.nodeIndex];
            scene.device.setWorldMatrix(&node.renderData.localToWorld);
            node.drawCallback(scene.nodes.data(), static_cast<int32_t>(entry.nodeIndex), nullptr, entry.subMesh);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_PlainLoopGBufferDrawsHundredThousandEntries)->UseRealTime();

}  // namespace
}  // namespace engine
