// The renderer side of a frame beside the plain code that does the same work:
// the pending pass over 10,000 queued renderers beside a walk of a plain
// intrusive list with one virtual call a node; both rigid-mesh node builders
// over 10,000 visible renderers beside a loop that fills plain structs with
// the same render data and references; one mesh node drawn on the null device
// beside the same drawBuffers call with bindings made ready in advance, and
// beside the mesh's bindings and range resolved each time before the call.

#include <benchmark/benchmark.h>

#include <atomic>
#include <vector>

#include "drawing/nodes/RenderItemQueue.h"
#include "drawing/nodes/RendererRegistry.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/meshes/MeshAsset.h"
#include "gfx/meshes/VertexDeclarationCache.h"
#include "objects/entities/EngineClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"
#include "renderers/MeshDrawData.h"
#include "renderers/RenderNodeDrawing.h"
#include "renderers/RendererClasses.h"
#include "renderers/RigidMeshRenderer.h"

namespace engine {
namespace {

constexpr int32_t kRenderers = 10000;

// ---- The pending pass ----

class CountingRenderer final : public RendererBase {
public:
    CountingRenderer() : RendererBase(kRendererKindGeneratedGeometry, kMemDefault, 0) {}
    const ClassDescriptor* classDescriptor() const override { return RendererBase::staticDescriptor(); }
    void updateLocalBounds() override {}
    void refreshSceneRegistration() override { ++refreshes; }
    int64_t refreshes = 0;
};

void BM_ProcessPendingRenderers(benchmark::State& state) {
    std::vector<CountingRenderer> renderers(kRenderers);
    for (auto _ : state) {
        for (CountingRenderer& renderer : renderers) renderer.queueForUpdate(true);
        processPendingRenderers(false);
    }
    benchmark::DoNotOptimize(renderers[0].refreshes);
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_ProcessPendingRenderers);

// The peer: the same linking and the same walk from the tail over a plain
// intrusive list, with one virtual call a node, through objects of a
// renderer's size (the walk touches the same memory).
struct PlainNode {
    PlainNode* next = nullptr;
    PlainNode* previous = nullptr;
    virtual ~PlainNode() = default;
    virtual void refresh() = 0;
};
// The counter sits at the object's end, as the counting renderer's does.
struct PlainRenderer final : PlainNode {
    void refresh() override { ++refreshes; }
    char payload[sizeof(CountingRenderer) - sizeof(PlainNode) - sizeof(int64_t)] = {};
    int64_t refreshes = 0;
};
static_assert(sizeof(PlainRenderer) == sizeof(CountingRenderer));

void BM_PlainIntrusiveListWalk(benchmark::State& state) {
    std::vector<PlainRenderer> renderers(kRenderers);
    struct Sentinel final : PlainNode {
        void refresh() override {}
    } head;
    for (auto _ : state) {
        head.next = &head;
        head.previous = &head;
        for (PlainRenderer& renderer : renderers) {
            if (renderer.next != nullptr) continue;
            renderer.next = &head;
            renderer.previous = head.previous;
            head.previous->next = &renderer;
            head.previous = &renderer;
        }
        while (head.next != &head) {
            PlainNode* node = head.previous;
            node->previous->next = node->next;
            node->next->previous = node->previous;
            node->next = node->previous = nullptr;
            node->refresh();
        }
    }
    benchmark::DoNotOptimize(renderers[0].refreshes);
    state.SetItemsProcessed(state.iterations() * kRenderers);
}
BENCHMARK(BM_PlainIntrusiveListWalk);

// ---- The node builders ----

// One object world for the binary: the classes, one uploaded mesh and 10,000
// rigid renderers on it in the registry.
struct RendererWorld {
    RendererWorld() {
        setCurrentGraphicsDevice(&device);
        initObjectRegistry();
        addRendererClassRegistrations();
        registerAllClasses();
        getTypeRegistry()->finalize();
        VertexDeclarationCache::createIfMissing();
        rebuildPredefinedVertexLayouts();
        mesh = static_cast<MeshAsset*>(
            createObjectOfClass(MeshAsset::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
        const Vector3 positions[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
        mesh->setVertices(positions, 4);
        mesh->setIndices16(indices, 6, 0, kTopologyTriangles, true);
        mesh->uploadToDevice();
        for (int32_t i = 0; i < kRenderers; ++i) {
            auto* renderer = static_cast<RigidMeshRenderer*>(createObjectOfClass(
                RigidMeshRenderer::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
            renderer->setMeshReference(ObjectReference{mesh->getInstanceId()});
            renderer->refreshIfDirty();
            renderer->setRegistryIndex(getRendererRegistry()->add(renderer));
            visible.push_back(i);
        }
    }
    NullDevice device{0};
    MeshAsset* mesh = nullptr;
    std::vector<int32_t> visible;
};

RendererWorld& world() {
    static RendererWorld instance;
    return instance;
}

void runBuilder(benchmark::State& state, RenderKindHandler builder) {
    RendererWorld& w = world();
    setCurrentGraphicsDevice(&w.device);
    RenderItemQueue queue(kMemFrame);
    queue.resize(kRenderers);
    for (auto _ : state) {
        RenderJobChunk chunk;
        chunk.queue = &queue;
        chunk.registry = getRendererRegistry();
        chunk.visibleIndices = w.visible.data();
        chunk.end = kRenderers;
        chunk.blockWriter.init(&queue.blockPool());
        builder(chunk);
        benchmark::DoNotOptimize(chunk.outputIndex);
        // The references go and the nodes come back outside the timing; the peer keeps its array too.
        state.PauseTiming();
        queue.clear();
        queue.resize(kRenderers);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
    // Per node: one increment on the geometry block and one on the device buffers (and as many
    // decrements when the queue is cleared, outside the timing).
    state.counters["atomics/node"] = 2;
}

void BM_BuildRigidMeshNodes(benchmark::State& state) { runBuilder(state, &buildRigidMeshNodes); }
BENCHMARK(BM_BuildRigidMeshNodes);
void BM_BuildRigidMeshNodesDeferring(benchmark::State& state) { runBuilder(state, &buildRigidMeshNodesDeferring); }
BENCHMARK(BM_BuildRigidMeshNodesDeferring);

// The peer: per renderer, the render data copied into a plain node, the mesh
// handle and the two counted references taken, the callbacks stored.
struct PlainMeshNode {
    RendererRenderData renderData;
    uint32_t meshHandle;
    const void* shared;
    const void* buffers;
    void* callbacks[3];
    uint32_t flags;
};

void BM_PlainStructFill(benchmark::State& state) {
    RendererWorld& w = world();
    std::vector<RigidMeshRenderer*> renderers;
    for (int32_t i = 0; i < kRenderers; ++i) {
        renderers.push_back(static_cast<RigidMeshRenderer*>(
            RendererBase::fromDrawInfo(getRendererRegistry()->entry(w.visible[i]).drawInfo)));
    }
    std::vector<PlainMeshNode> nodes(kRenderers);
    std::atomic<int32_t> sharedCount{1};
    std::atomic<int32_t> bufferCount{1};
    for (auto _ : state) {
        for (int32_t i = 0; i < kRenderers; ++i) {
            const RigidMeshRenderer& renderer = *renderers[i];
            PlainMeshNode& node = nodes[i];
            node.renderData = renderer.renderData;
            node.meshHandle = renderer.cachedMesh()->meshHandle();
            sharedCount.fetch_add(1, std::memory_order_relaxed);
            bufferCount.fetch_add(1, std::memory_order_relaxed);
            node.shared = renderer.cachedMesh()->sharedData();
            node.buffers = renderer.cachedMesh()->gpuBuffers();
            node.callbacks[0] = node.callbacks[1] = node.callbacks[2] = nullptr;
            node.flags = 3;
        }
        benchmark::DoNotOptimize(nodes.data());
    }
    state.SetItemsProcessed(state.iterations() * kRenderers);
    state.counters["atomics/node"] = 2;
}
BENCHMARK(BM_PlainStructFill);

// ---- One mesh node drawn ----

void BM_DrawMeshRenderNode(benchmark::State& state) {
    RendererWorld& w = world();
    setCurrentGraphicsDevice(&w.device);
    RenderItemQueue queue(kMemFrame);
    queue.resize(1);
    MeshDrawData data;
    MeshDrawData::init(data, w.mesh, nullptr, 0, nullptr, nullptr);
    queue.node(0).drawData = &data;
    const uint32_t channels[1] = {channelBit(kChannelPosition)};
    for (auto _ : state) benchmark::DoNotOptimize(drawMeshRenderNode(queue.nodes(), 0, channels, 0));
    queue.node(0).drawData = nullptr;
    MeshDrawData::release(data);
}
BENCHMARK(BM_DrawMeshRenderNode);

void BM_DrawBuffersWithReadyBindings(benchmark::State& state) {
    RendererWorld& w = world();
    setCurrentGraphicsDevice(&w.device);
    const uint32_t channels[1] = {channelBit(kChannelPosition)};
    DrawStreamBindings bindings;
    w.mesh->getDrawStreams(bindings, channels[0], nullptr, false);
    DrawRange range;
    w.mesh->getSubMeshDrawRange(range, 0, false);
    // Through the current-device slot, as the node draw finds it: a real call,
    // not one the compiler resolves to the null device's empty body.
    GraphicsDevice* device = getCurrentGraphicsDevice();
    for (auto _ : state) {
        device->drawBuffers(bindings.indexBuffer, bindings.streams, bindings.streamCount, &range, 1,
                            bindings.declaration, channels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawBuffersWithReadyBindings);

// The peer that does the node draw's work without the node: the mesh's
// streams and the submesh's range asked of the mesh each time, then the draw.
void BM_DrawBuffersResolvingBindings(benchmark::State& state) {
    RendererWorld& w = world();
    setCurrentGraphicsDevice(&w.device);
    const uint32_t channels[1] = {channelBit(kChannelPosition)};
    for (auto _ : state) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        DrawStreamBindings bindings;
        w.mesh->getDrawStreams(bindings, channels[0], nullptr, false);
        DrawRange range;
        w.mesh->getSubMeshDrawRange(range, 0, false);
        device->drawBuffers(bindings.indexBuffer, bindings.streams, bindings.streamCount, &range, 1,
                            bindings.declaration, channels);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawBuffersResolvingBindings);

}  // namespace
}  // namespace engine
