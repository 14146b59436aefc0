#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "PathBenchFakes.h"
#include "core/memory/GlobalAllocator.h"
#include "core/memory/Memory.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/RenderNode.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/null/NullDevice.h"
#include "lighting/lights/ActiveLightSet.h"
#include "render/paths/ForwardRenderPath.h"
#include "render/paths/RenderPassHelpers.h"

namespace engine {
namespace {

constexpr int32_t kLightsPerObject = 4;

using bench::applyPass;
using bench::drawOnDevice;
using bench::noLayout;

// One lit shader: a base pass and an additive pass.
int32_t chosen(ShaderAsset*) { return 0; }
int32_t noFallback(ShaderAsset*, bool) { return -1; }
void flags(ShaderAsset*, int32_t, uint8_t out[3]) { out[0] = 1, out[1] = 0, out[2] = 0; }
int32_t twoPasses(ShaderAsset*, int32_t) { return 2; }
ForwardPassInfo passInfo(ShaderAsset*, int32_t, int32_t index) {
    ForwardPassInfo info;
    info.pass = reinterpret_cast<ShaderPass*>(uintptr_t{16} * (index + 1));
    info.lightMode = index == 0 ? kPassLightForwardBase : kPassLightForwardAdd;
    return info;
}

// The device calls of the draws, logged: the check that the bare loop makes
// the calls the path makes, in the same order.
class CallLogDevice final : public NullDevice {
public:
    CallLogDevice() : NullDevice(0) {}
    int32_t* getViewport(int32_t out[4]) override {
        calls.push_back("viewport");
        return NullDevice::getViewport(out);
    }
    void setScissorRect(const int32_t rect[4]) override {
        calls.push_back("scissor " + std::to_string(rect[0]) + "," + std::to_string(rect[1]) + "," +
                        std::to_string(rect[2]) + "," + std::to_string(rect[3]));
        NullDevice::setScissorRect(rect);
    }
    void disableScissor() override {
        calls.push_back("scissor off");
        NullDevice::disableScissor();
    }
    void setDrawProperties(PropertyTable* properties) override {
        if (properties != nullptr) calls.push_back("properties");
        NullDevice::setDrawProperties(properties);
    }
    void setWorldMatrixWithMode(const Matrix4x4* matrix, uint32_t flags) override {
        calls.push_back("world " + std::to_string(static_cast<int32_t>(matrix->m[12])) + " " + std::to_string(flags));
        NullDevice::setWorldMatrixWithMode(matrix, flags);
    }
    void drawProcedural(int32_t topology, int32_t vertexCount, int32_t instanceCount) override {
        calls.push_back("draw");
        NullDevice::drawProcedural(topology, vertexCount, instanceCount);
    }
    std::vector<std::string> calls;
};

struct ForwardBenchScene {
    NullDevice ownDevice{0};
    NullDevice& device;
    std::vector<RenderNode> nodes;
    std::vector<RenderMaterialEntry> slots;
    std::vector<RenderQueueEntry> queue;
    std::vector<ActiveLight> lights;
    MaterialSharedData material;
    ShaderPassContext context;
    ForwardPathServices services;
    ForwardPathInputs inputs;

    explicit ForwardBenchScene(int32_t count, NullDevice* loggingDevice = nullptr)
        : device(loggingDevice != nullptr ? *loggingDevice : ownDevice), nodes(static_cast<size_t>(count)),
          slots(static_cast<size_t>(count)), lights(kLightsPerObject) {
        setCurrentGraphicsDevice(&device);
        int32_t viewport[4] = {0, 0, 1280, 720};
        device.setViewport(viewport);
        for (int32_t i = 0; i < kLightsPerObject; ++i) {
            lights[static_cast<size_t>(i)].lightType = i == 0 ? kCasterLightSun : kCasterLightPoint;
            lights[static_cast<size_t>(i)].screenRects[0] = LightScreenRect{0.25f, 0.25f, 0.5f, 0.5f};
        }
        for (int32_t i = 0; i < count; ++i) {
            RenderNode& node = nodes[static_cast<size_t>(i)];
            node.drawCallback = drawOnDevice;
            node.materialCount = 1;
            slots[static_cast<size_t>(i)].shared = &material;
            node.materials = &slots[static_cast<size_t>(i)];
            node.renderData.localToWorld.m[12] = static_cast<float>(i);
            RenderQueueEntry entry;
            entry.shader = reinterpret_cast<ShaderAsset*>(uintptr_t{64});
            entry.nodeIndex = static_cast<uint32_t>(i);
            entry.renderQueue = 2000;
            entry.distanceKey = 1.0f / (1.0f + static_cast<float>(i % 97));
            queue.push_back(entry);
        }
        services.shaders = ForwardShaderQueries{chosen, noFallback, flags, twoPasses, passInfo};
        services.batcher = NodeDrawBatcher::Services{applyPass, noLayout};
        services.buildLightSetup = buildSetup;
        services.user = this;
        inputs.nodes = nodes.data();
        inputs.nodeCount = count;
        inputs.passContext = &context;
    }
    ~ForwardBenchScene() { setCurrentGraphicsDevice(nullptr); }

    // The path's entry walk for the whole queue: the draw records, unsorted.
    void prepareOpaquePass(ForwardRenderPass& pass) {
        pass.inputs = inputs;
        pass.services = &services;
        pass.opaque = true;
        assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
        prepareForwardEntries(pass);
    }

    // The main light and three extra pixel lights for every object.
    static void buildSetup(void* user, const RenderNode&, int32_t, const ForwardLightSettings&,
                           DynamicArray<uint8_t>& block) {
        ForwardBenchScene& scene = *static_cast<ForwardBenchScene*>(user);
        ObjectLightSetup setup;
        setup.mainLight = &scene.lights[0];
        setup.pixelLightCount = kLightsPerObject - 1;
        const int32_t start = block.size();
        block.resizeZeroed(start + lightSetupBytes(setup.pixelLightCount), kMemFrame);
        std::memcpy(block.data() + start, &setup, sizeof(setup));
        const ActiveLight* extra[kLightsPerObject - 1] = {&scene.lights[1], &scene.lights[2], &scene.lights[3]};
        std::memcpy(block.data() + start + sizeof(setup), extra, sizeof(extra));
    }
};

// The whole forward path: entries, set-ups, sort, per-draw state and the
// base plus three scissored additive draws of every object.
void BM_ForwardPathTenThousandObjectsFourLights(benchmark::State& state) {
    ForwardBenchScene scene(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        renderForwardPath(scene.inputs, scene.queue.data(), static_cast<int32_t>(scene.queue.size()), true, false,
                          false, 0, scene.services);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLightsPerObject);
}
BENCHMARK(BM_ForwardPathTenThousandObjectsFourLights)->Arg(10000);

// The same path with its entry walk allowed on the job workers, on a
// scheduler of Arg(0) workers (none: the walk runs on the calling thread);
// the draws stay on the calling thread's device.
void BM_ForwardPathTenThousandObjectsFourLightsOnWorkers(benchmark::State& state) {
    const int32_t workers = static_cast<int32_t>(state.range(0));
    if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    if (workers > 0) createJobScheduler(nullptr, "Forward Bench", workers);
    {
        ForwardBenchScene scene(10000);
        scene.services.walkOnWorkers = true;
        scene.inputs.workerCount = workers;
        for (auto _ : state) {
            renderForwardPath(scene.inputs, scene.queue.data(), static_cast<int32_t>(scene.queue.size()), true, false,
                              false, 0, scene.services);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * 10000 * kLightsPerObject);
    }
    if (workers > 0) destroyJobScheduler();
}
BENCHMARK(BM_ForwardPathTenThousandObjectsFourLightsOnWorkers)->ArgName("workers")->Arg(0)->Arg(8)->UseRealTime();

// The path's draw jobs alone, on entries walked and draws sorted untimed
// before each run: the per-draw state, the scissors, the batcher and the
// device calls, beside the same bare calls below. With the figure above it
// tells the draws' share from the walk's and the sort's. It is also the
// calling thread's floor for the figure on workers: on a device whose
// command state is single-threaded (the null device's) the pass runs as one
// draw job on the calling thread, so no number of workers takes this share
// off it.
void BM_ForwardDrawJobsTenThousandObjectsFourLights(benchmark::State& state) {
    ForwardBenchScene scene(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        // Made as the path makes it: the pass releases itself when it finishes.
        void* memory = memAllocate(sizeof(ForwardRenderPass), alignof(ForwardRenderPass), kMemFrame, 0, __FILE__, __LINE__);
        ForwardRenderPass* pass = new (memory) ForwardRenderPass(kMemFrame);
        scene.prepareOpaquePass(*pass);
        sortForwardDraws(*pass, true);
        JobFence sorted;
        state.ResumeTiming();
        runForwardPass(*pass, sorted, false, false, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLightsPerObject);
}
BENCHMARK(BM_ForwardDrawJobsTenThousandObjectsFourLights)->Arg(10000);

// The device calls the forward path makes, made bare in the order the path
// makes them (its sorted draw order, found once before timing): a base draw
// is the world matrix and one null-device draw; an additive draw per extra
// light reads the viewport for its scissor, sets the scissor, hands the
// (empty) per-draw properties, sets the world matrix, draws and drops the
// scissor.
struct BareDraw {
    const RenderNode* node;
    bool additive;
};

std::vector<BareDraw> bareDrawOrder(ForwardBenchScene& scene) {
    ForwardRenderPass pass(kMemDefault);
    scene.prepareOpaquePass(pass);
    sortForwardDraws(pass, true);
    std::vector<BareDraw> order;
    for (const ForwardDrawRecord& draw : pass.draws) {
        const uint32_t mode = (draw.drawKey & kDrawKeyLightModeMask) >> kDrawKeyLightModeShift;
        order.push_back({&scene.nodes[pass.entries[draw.entryIndex].nodeIndex], mode == kPassLightForwardAdd});
    }
    return order;
}

void makeBareCalls(GraphicsDevice& device, const std::vector<BareDraw>& order, DrawPropertyTable& properties) {
    const int32_t rect[4] = {320, 180, 640, 360};
    for (const BareDraw& draw : order) {
        const RenderNode& node = *draw.node;
        if (!draw.additive) {
            device.setWorldMatrixWithMode(&node.renderData.localToWorld, node.renderData.transformTypeFlags);
            device.drawProcedural(0, 3, 1);
            continue;
        }
        for (int32_t light = 1; light < kLightsPerObject; ++light) {
            int32_t viewport[4];
            device.getViewport(viewport);
            benchmark::DoNotOptimize(viewport);
            device.setScissorRect(rect);
            device.setDrawProperties(&properties);
            device.setWorldMatrixWithMode(&node.renderData.localToWorld, node.renderData.transformTypeFlags);
            device.drawProcedural(0, 3, 1);
            device.disableScissor();
        }
    }
}

// Checked once, on a logging device and a small scene: the bare loop makes
// the draw calls of the path, with the same arguments, in the same order.
// What the path does once per pass before its first world matrix (the bound
// target's viewport read, the caches' first property hand-over) and its
// closing hand-back of the properties (null) are left out of the comparison.
const char* bareCallsDifferFromThePath() {
    static const char* verdict = [] {
        constexpr int32_t kCheckObjects = 300;
        CallLogDevice pathDevice;
        {
            ForwardBenchScene scene(kCheckObjects, &pathDevice);
            renderForwardPath(scene.inputs, scene.queue.data(), static_cast<int32_t>(scene.queue.size()), true, false,
                              false, 0, scene.services);
        }
        CallLogDevice bareDevice;
        {
            ForwardBenchScene scene(kCheckObjects, &bareDevice);
            DrawPropertyTable properties(kMemScratch);
            makeBareCalls(bareDevice, bareDrawOrder(scene), properties);
        }
        std::vector<std::string>& path = pathDevice.calls;
        // Everything before the first world matrix is the pass's set-up.
        const auto first = std::find_if(path.begin(), path.end(), [](const std::string& call) {
            return call.rfind("world", 0) == 0;
        });
        path.erase(path.begin(), first);
        if (bareDevice.calls.empty()) return "no draw calls were logged";
        if (path == bareDevice.calls) return static_cast<const char*>(nullptr);
        return "the bare loop's device calls differ from the forward path's";
    }();
    return verdict;
}

void BM_BareNullDeviceCallsInForwardDrawOrderTenThousandObjectsFourLights(benchmark::State& state) {
    if (const char* difference = bareCallsDifferFromThePath()) {
        state.SkipWithError(difference);
        return;
    }
    ForwardBenchScene scene(static_cast<int32_t>(state.range(0)));
    const std::vector<BareDraw> order = bareDrawOrder(scene);
    DrawPropertyTable properties(kMemScratch);
    for (auto _ : state) {
        makeBareCalls(scene.device, order, properties);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLightsPerObject);
}
BENCHMARK(BM_BareNullDeviceCallsInForwardDrawOrderTenThousandObjectsFourLights)->Arg(10000);

// The fair reference for the whole path: what the path must do per entry,
// written as a plain loop. For every queue entry: its node, the chosen
// sub-shader, its passes' flags and info, the object's light set-up built
// into a byte block, and one draw record per pass with its key (pass index,
// light mode, first-pass bit); then std::stable_sort of the records with the
// path's comparator; then the same bare device calls in that order.
struct ReferenceForwardFrame {
    std::vector<ForwardDrawRecord> records;
    std::vector<int32_t> setupOffsets;
    std::vector<BareDraw> order;
    DynamicArray<uint8_t> lightBlock{kMemDefault};
};

void walkKeysAndSort(ForwardBenchScene& scene, ReferenceForwardFrame& frame) {
    const ForwardShaderQueries& shaders = scene.services.shaders;
    ForwardLightSettings settings;
    frame.records.clear();
    frame.setupOffsets.clear();
    frame.order.clear();
    frame.lightBlock.clear();
    for (int32_t entryIndex = 0; entryIndex < static_cast<int32_t>(scene.queue.size()); ++entryIndex) {
        RenderQueueEntry& entry = scene.queue[static_cast<size_t>(entryIndex)];
        const RenderNode& node = scene.nodes[entry.nodeIndex];
        const int32_t subShader = shaders.chosenSubShader(entry.shader);
        if (subShader < 0) continue;
        uint8_t passFlags[3];
        shaders.subShaderFlags(entry.shader, subShader, passFlags);
        settings.nodeFlags = passFlags[0] != 0 ? kForwardNodeFirstFlag : 0;
        frame.setupOffsets.push_back(frame.lightBlock.size());
        scene.services.buildLightSetup(scene.services.user, node, static_cast<int32_t>(entry.nodeIndex), settings,
                                       frame.lightBlock);
        const int32_t passCount = shaders.passCount(entry.shader, subShader);
        for (int32_t p = 0; p < passCount; ++p) {
            const ForwardPassInfo info = shaders.passInfo(entry.shader, subShader, p);
            ForwardDrawRecord record;
            record.pass = info.pass;
            record.entryIndex = entryIndex;
            record.drawKey = static_cast<uint32_t>(p) | (static_cast<uint32_t>(info.lightMode) << kDrawKeyLightModeShift) |
                             (p == 0 ? kDrawKeyFirstPass : 0);
            frame.records.push_back(record);
        }
    }
    const ForwardRecordOrder order{scene.queue.data(), scene.nodes.data(), 1};
    std::stable_sort(frame.records.begin(), frame.records.end(),
                     [&order](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
                         return compareForwardOpaqueRecords(order, a, b);
                     });
    for (const ForwardDrawRecord& record : frame.records) {
        const uint32_t mode = (record.drawKey & kDrawKeyLightModeMask) >> kDrawKeyLightModeShift;
        frame.order.push_back({&scene.nodes[scene.queue[static_cast<size_t>(record.entryIndex)].nodeIndex],
                               mode == kPassLightForwardAdd});
    }
}

void BM_ReferenceWalkKeysSortAndCallsTenThousandObjectsFourLights(benchmark::State& state) {
    if (const char* difference = bareCallsDifferFromThePath()) {
        state.SkipWithError(difference);
        return;
    }
    ForwardBenchScene scene(static_cast<int32_t>(state.range(0)));
    {
        // The reference's order is the path's.
        ReferenceForwardFrame frame;
        walkKeysAndSort(scene, frame);
        const std::vector<BareDraw> pathOrder = bareDrawOrder(scene);
        bool same = pathOrder.size() == frame.order.size();
        for (size_t i = 0; same && i < pathOrder.size(); ++i) {
            same = pathOrder[i].node == frame.order[i].node && pathOrder[i].additive == frame.order[i].additive;
        }
        if (!same) {
            state.SkipWithError("the reference's draw order differs from the forward path's");
            return;
        }
    }
    ReferenceForwardFrame frame;
    DrawPropertyTable properties(kMemScratch);
    for (auto _ : state) {
        walkKeysAndSort(scene, frame);
        makeBareCalls(scene.device, frame.order, properties);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0) * kLightsPerObject);
}
BENCHMARK(BM_ReferenceWalkKeysSortAndCallsTenThousandObjectsFourLights)->Arg(10000);

// The forward opaque sort of the draw records beside std::stable_sort with
// the same comparator on a copy of the same records.
// The argument counts draw records: two per object (base and additive pass).
void BM_ForwardOpaqueSort(benchmark::State& state) {
    ForwardBenchScene scene(static_cast<int32_t>(state.range(0) / 2));
    ForwardRenderPass pass(kMemDefault);
    scene.prepareOpaquePass(pass);
    const std::vector<ForwardDrawRecord> original(pass.draws.begin(), pass.draws.end());
    for (auto _ : state) {
        state.PauseTiming();
        std::copy(original.begin(), original.end(), pass.draws.begin());
        state.ResumeTiming();
        sortForwardDraws(pass, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(original.size()));
}
BENCHMARK(BM_ForwardOpaqueSort)->Arg(10000)->Arg(100000);

void BM_StdStableSortForwardOpaqueComparator(benchmark::State& state) {
    ForwardBenchScene scene(static_cast<int32_t>(state.range(0) / 2));
    ForwardRenderPass pass(kMemDefault);
    scene.prepareOpaquePass(pass);
    const std::vector<ForwardDrawRecord> original(pass.draws.begin(), pass.draws.end());
    std::vector<ForwardDrawRecord> records = original;
    const ForwardRecordOrder order{pass.entries.data(), scene.nodes.data(), 1};
    for (auto _ : state) {
        state.PauseTiming();
        records = original;
        state.ResumeTiming();
        std::stable_sort(records.begin(), records.end(), [&order](const ForwardDrawRecord& a, const ForwardDrawRecord& b) {
            return compareForwardOpaqueRecords(order, a, b);
        });
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(original.size()));
}
BENCHMARK(BM_StdStableSortForwardOpaqueComparator)->Arg(10000)->Arg(100000);

}  // namespace
}  // namespace engine
