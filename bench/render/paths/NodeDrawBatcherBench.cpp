#include <benchmark/benchmark.h>

#include <vector>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/null/NullDevice.h"
#include "render/paths/NodeDrawBatcher.h"

namespace engine {
namespace {

const uint32_t kPassChannels[1] = {1u};

// The node's draw: one null-device draw call.
bool drawOnDevice(const RenderNode*, int32_t, const uint32_t*, int32_t) {
    getCurrentGraphicsDevice()->drawProcedural(0, 3, 1);
    return true;
}

const uint32_t* applyOnce(MaterialSharedData&, ShaderPassContext&, ShaderAsset*, ShaderPass*, int32_t, bool,
                          GrabCache*, GpuProgram**) {
    return kPassChannels;
}
void noLayout(InstancedPropertyLayout& layout, const GpuProgram* const*) { layout.clear(); }

struct DrawFixture {
    NullDevice device{0};
    std::vector<RenderNode> nodes;
    explicit DrawFixture(int32_t count) : nodes(static_cast<size_t>(count)) {
        setCurrentGraphicsDevice(&device);
        for (int32_t i = 0; i < count; ++i) {
            nodes[static_cast<size_t>(i)].drawCallback = drawOnDevice;
            nodes[static_cast<size_t>(i)].renderData.localToWorld.m[12] = static_cast<float>(i);
        }
    }
    ~DrawFixture() { setCurrentGraphicsDevice(nullptr); }
};

// Every node through the batcher with the pass and callbacks unchanged: each
// draw is decided, its world matrix set and its draw called.
void BM_BatcherUnchangedStateDraws(benchmark::State& state) {
    const int32_t draws = static_cast<int32_t>(state.range(0));
    DrawFixture fixture(draws);
    static const NodeDrawBatcher::Services services{applyOnce, noLayout};
    NodeDrawBatcher batcher(services);
    ShaderPassContext context;
    MaterialSharedData material;
    batcher.init(nullptr, fixture.nodes.data(), true, false);
    BatchPassInfo info;
    info.batchingMode = 1;  // never batched: one device draw per node, as the peer
    batcher.preparePass(context, &material, nullptr, nullptr, 0, info, 0, 0, nullptr);
    for (auto _ : state) {
        for (int32_t i = 0; i < draws; ++i) batcher.addDraw({i, 0});
        batcher.flush();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * draws);
}
BENCHMARK(BM_BatcherUnchangedStateDraws)->Arg(1000)->Arg(10000);

// The same world matrices and draw calls made directly.
void BM_BareNullDeviceDraws(benchmark::State& state) {
    const int32_t draws = static_cast<int32_t>(state.range(0));
    DrawFixture fixture(draws);
    // Through the device slot, as the batcher reaches it: a call the compiler
    // cannot resolve to the null device's own.
    GraphicsDevice* device = getCurrentGraphicsDevice();
    benchmark::DoNotOptimize(device);
    for (auto _ : state) {
        for (int32_t i = 0; i < draws; ++i) {
            const RenderNode& node = fixture.nodes[static_cast<size_t>(i)];
            device->setWorldMatrixWithMode(&node.renderData.localToWorld, node.renderData.transformTypeFlags);
            node.drawCallback(fixture.nodes.data(), i, kPassChannels, 0);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * draws);
}
BENCHMARK(BM_BareNullDeviceDraws)->Arg(1000)->Arg(10000);

}  // namespace
}  // namespace engine
