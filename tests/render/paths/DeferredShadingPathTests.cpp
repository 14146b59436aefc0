// The deferred shading path around its G-buffer jobs: the depth copy, the
// forward casters drawn into the depth buffer, the light records, the
// per-object ambient and the path's fallback without its lights material.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text/Format.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "render/CameraManager.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/culling/CullingResults.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/DeferredLights.h"
#include "render/paths/DeferredShadingPath.h"
#include "render/paths/ForwardPassHelpers.h"
#include "render/paths/ObjectDrawState.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderPathPasses.h"

namespace engine::test {
namespace {

// Both fake passes below are plain functions without state of their own, so they report through
// this one list. It lives as long as the process, which is why SetUp empties it for each test and
// the caster test empties it again for each case.
std::vector<std::string>& depthLog() {
    static std::vector<std::string> log;
    return log;
}

// Replaces the pass that draws a queue into the depth buffer. It reads the device's depth-pass
// value during the call, so the log shows whether the state was on while drawing, not merely
// before or after. Two entries drawn with the state on give "casters n=2 state 1".
void logDepthDraw(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData*, const ReplacementPair&, bool,
                  ShaderPassContext&) {
    // The cast is unchecked, so a NullDevice or a class derived from it has to be current whenever
    // this fake can run.
    auto* device = static_cast<NullDevice*>(getCurrentGraphicsDevice());
    depthLog().push_back(formatString("casters n=%d state %.0f", queue.size(), device->depthPassValue()).c_str());
}
// Writes to the same log as the caster fake, so an unexpected forward draw would also break a
// comparison of the whole log.
void logForward(CameraRenderContext&, DynamicArray<RenderQueueEntry>& queue, CullingResults&, bool opaque, bool,
                bool, uint32_t) {
    depthLog().push_back(formatString("forward %d n=%d", opaque, queue.size()).c_str());
}

// Sets up the global services the path needs and swaps its depth and forward passes for the
// logging fakes. Renderer kinds are chosen per test, because the tests differ in which device they
// need.
class DeferredShadingPathTest : public CameraFixture {
protected:
    // The registry, shader pass context, texture id table and pool are created in this order, and
    // TearDown destroys them in the reverse order. A service added here needs its counterpart at
    // the mirrored place there.
    void SetUp() override {
        addDeviceClassRegistrations();
        CameraFixture::SetUp();
        createPropertyNameRegistry();
        createShaderPassContext();
        createTextureIdTable();
        createRenderTargetPool();
        pool = getTemporaryRenderTargetPool();
        depthLog().clear();
        RenderPathPasses fakes;
        fakes.renderQueueIntoDepth = &logDepthDraw;
        fakes.renderForwardPath = &logForward;
        // The pass table is shared state. The call returns the table it replaces, and TearDown
        // puts that back so the fakes don't leak into other tests.
        previousPasses = setRenderPathPasses(fakes);
        camera = makeCamera();
        results.init();
    }
    void TearDown() override {
        // The path data is absent in a test that never caused it to be made, hence the check. Its
        // frame data is let go while the pool and the device still exist.
        if (camera->renderPathData != nullptr) camera->renderPathData->releaseFrameData();
        results.release();
        setRenderPathPasses(previousPasses);
        // The capability flag is global and the last caster case leaves it on, so it is reset for
        // the tests that follow.
        getGpuCaps()->needsDepthPassState = false;
        // The pool is emptied while the device that made its surfaces is still alive; the device
        // is destroyed only afterwards.
        pool->destroyAll();
        destroyRenderTargetPool();
        // Cleared before the reset below, otherwise the current device would briefly point at a
        // destroyed object.
        setCurrentGraphicsDevice(nullptr);
        kindDevice.reset();
        destroyTextureIdTable();
        destroyShaderPassContext();
        destroyPropertyNameRegistry();
        CameraFixture::TearDown();
    }

    // A null device posing as renderer kind `kind`, current.
    NullDevice& deviceOfKind(int32_t kind) {
        // Assigning kindDevice destroys the device of an earlier call, so it must stop being
        // current first. A test that calls this repeatedly also has to empty the pool between
        // calls.
        setCurrentGraphicsDevice(nullptr);
        kindDevice = std::make_unique<NullDevice>(0, kind);
        setCurrentGraphicsDevice(kindDevice.get());
        return *kindDevice;
    }

    // Three nodes: 0 receives shadows, 1 and 2 do not.
    CameraRenderContext* makeContextWithNodes() {
        void* memory = memAllocate(sizeof(RenderNodeData), alignof(RenderNodeData), kMemFrame, 0, ENGINE_MEM_SITE);
        RenderNodeData* data = new (memory) RenderNodeData();
        for (int32_t n = 0; n < 3; ++n) data->queue.appendNode();
        data->queue.node(0).renderData.renderFlags |= kRenderFlagReceivesShadows;
        // The results take the node data here, before the context is built from them; the tests
        // later reach the light set through the same pointer.
        results.renderNodeData = data;
        CameraRenderContext* context =
            createCameraRenderContext(camera, results.renderNodeData, camera->renderPathData);
        // Taken after the last append, so the context gets the list with all three nodes in it.
        context->nodes = data->queue.nodes();
        return context;
    }

    std::unique_ptr<NullDevice> kindDevice;
    TemporaryRenderTargetPool* pool = nullptr;
    RenderPathPasses previousPasses;
    CameraComponent* camera = nullptr;
    // Paired by hand: init in SetUp, release in TearDown.
    CullingResults results;
};

TEST_F(DeferredShadingPathTest, TheDepthBufferIsCopiedOnlyOnTheRendererKindsThatSampleIt) {
    struct Case {
        int32_t kind;
        bool copies;
    };
    const Case cases[] = {{2, true}, {11, true}, {18, true}, {4, false}, {1, false}, {3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        NullDevice& device = deviceOfKind(c.kind);
        getCameraManager()->setCurrentCamera(camera);
        // The outputs start as null and zero, so in the kinds that make no copy any write to them
        // would show.
        RenderTargetTexture* texture = nullptr;
        TextureId id = 0;
        uint8_t made = 0;
        EXPECT_EQ(copyDepthTexture(device, camera->renderPathData, kDepth24Stencil, &texture, &id, &made), c.copies);
        EXPECT_EQ(device.depthCopyCount(), c.copies ? 1 : 0);
        // Holds for both outcomes: with a copy the slot has the texture just returned, without one
        // both sides are null.
        EXPECT_EQ(camera->renderPathData->getBuiltinTarget(kBuiltinTargetDepthCopy), texture);
        if (c.copies) {
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(made, 1);
            EXPECT_EQ(id, texture->getTextureId());
            EXPECT_TRUE(texture->isDepthFormat());
            // Checks where the copy went: into the depth surface of the very texture that was
            // returned, not just that some copy took place.
            EXPECT_EQ(device.lastDepthCopyDepth(), texture->depthSurface());
        } else {
            EXPECT_EQ(made, 0) << "outputs untouched";
        }
        // The slot gives up its texture before the pool is emptied, and both happen before the
        // next round replaces the device.
        camera->renderPathData->releaseBuiltinTargets();
        // The surfaces go with the device that made them.
        pool->destroyAll();
        getCameraManager()->setCurrentCamera(nullptr);
    }
}

// Calls the caster step directly with a hand-made queue. An empty queue draws nothing even when
// requested, and a request draws the entire queue in one call.
TEST_F(DeferredShadingPathTest, ForwardCastersGoIntoTheDepthBufferOnlyWhenSomethingAsksForThem) {
    CameraRenderContext* context = makeContextWithNodes();
    DynamicArray<RenderQueueEntry> forward(kMemFrame);
    struct Case {
        const char* name;
        int32_t entries;
        bool requested;
        bool depthPassState;
        std::vector<std::string> log;
    };
    // Shaders without a caster pass: without a request none of them is drawn.
    const Case cases[] = {
        {"no forward entries", 0, true, false, {}},
        {"no request, no casters", 3, false, false, {}},
        {"requested: every forward entry", 3, true, false, {"casters n=3 state 0"}},
        {"the device's depth-pass state around the draw", 2, true, true, {"casters n=2 state 1"}},
    };
    NullDevice& device = deviceOfKind(4);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        depthLog().clear();
        forward.clear();
        for (int32_t i = 0; i < c.entries; ++i) {
            RenderQueueEntry entry;
            // Only the node index is filled in, with no shader chosen. These entries therefore
            // have no caster pass of their own, and the request alone decides whether they are
            // drawn.
            entry.nodeIndex = static_cast<uint32_t>(i);
            forward.push_back(entry);
        }
        getGpuCaps()->needsDepthPassState = c.depthPassState;
        drawForwardCastersIntoDepth(*context, nullptr, forward, nullptr, nullptr, 16, 16, c.requested);
        EXPECT_EQ(depthLog(), c.log);
        // Checked in every case, so it also covers those where nothing was drawn and the value
        // should never have changed.
        EXPECT_EQ(device.depthPassValue(), 0.0f) << "switched back after the draw";
    }
}

// Shadow data made, counted and released by the fake shadow services.
int32_t gShadowDataMade = 0;
// Counted apart from the creations, so the test can check that each piece of shadow data made is
// also given back.
int32_t gShadowDataReleased = 0;
// Returns a real reference-counted object, not a dummy pointer, because the code under test hands
// it back to be released.
RefCountedData* makeShadowData(void*, const ForwardPathInputs*, const ActiveLight&, const CornerBox&) {
    ++gShadowDataMade;
    void* memory = memAllocate(sizeof(RefCountedData), alignof(RefCountedData), kMemDefault, 0, ENGINE_MEM_SITE);
    return new (memory) RefCountedData();
}
// Releases under the same memory label that makeShadowData allocated with.
void releaseShadowData(RefCountedData* data) {
    ++gShadowDataReleased;
    data->release(kMemDefault);
}

// Four lights cover the four outcomes: light 0 is the main one and gets new shadow data, light 1
// has a cached map, light 2 is invisible and dropped, light 3 is kept without shadows. That leaves
// two ordinary records and one creation of shadow data.
TEST_F(DeferredShadingPathTest, LightRecordsKeepTheMainLightApartAndTakeCachedMapsBeforeNewShadowData) {
    ForwardShadowServices& services = forwardShadowServices();
    // A copy, since the reference above is the live table that the next lines change; the last
    // line of the test writes it back.
    const ForwardShadowServices saved = services;
    services.computeShadowData = makeShadowData;
    services.releaseShadowData = releaseShadowData;
    gShadowDataMade = gShadowDataReleased = 0;
    deviceOfKind(4);
    quality->setShadowMode(2);

    CameraRenderContext* context = makeContextWithNodes();
    ActiveLightSet& lights = results.renderNodeData->lights;
    // Makes the first record of the set the main light, which is reported in mainLight and not
    // among the ordinary records.
    lights.hasMainLight = 1;
    for (int32_t i = 0; i < 4; ++i) {
        LightSharedData* shared = LightSharedData::create(kMemFrame);
        // The owner ids run from 100 to 103. The cache lookup goes by this id, so the map inserted
        // under 101 below belongs to light 1 alone.
        shared->ownerInstanceId = 100 + i;
        ActiveLight& light = lights.appendRecord();
        light.light = shared;  // the set's record holds the reference
        light.isVisible = 1;
        light.passIndex = i;
    }
    lights.lights[2].isVisible = 0;   // skipped
    lights.lights[3].passIndex = -1;  // drawn, without shadows
    IntermediateTargetCache* cache = IntermediateTargetCache::create();
    RenderTargetTexture* cachedMap = pool->getTemporary(16, 16, kDepth16, 0, 0, 0, 0, 1);
    ASSERT_NE(cachedMap, nullptr);
    IntermediateTargetCache::insert(cache, ShadowMapRecord{cachedMap}, 101);

    DeferredReceiverBox receivers;
    {
        // The inner scope ends the life of the records before the cached map returns to the pool
        // and the cache is destroyed.
        DeferredLightRecords records;
        buildDeferredLightRecords(records, *context, results, cache, receivers);
        EXPECT_EQ(records.mainLight.light, &lights.lights[0]);
        EXPECT_NE(records.mainLight.shadowData, nullptr);
        // Asserted, not just expected, because the lines below index both records.
        ASSERT_EQ(records.records.size(), 2);
        EXPECT_EQ(records.records[0].light, &lights.lights[1]);
        ASSERT_NE(records.records[0].cached, nullptr);
        EXPECT_EQ(records.records[0].cached->texture, cachedMap);
        EXPECT_EQ(records.records[0].shadowData, nullptr) << "a cached map needs no new shadow data";
        EXPECT_EQ(records.records[1].light, &lights.lights[3]);
        EXPECT_EQ(records.records[1].shadowData, nullptr);
        // Only the main light caused a creation: light 1 used its cached map, light 2 was skipped
        // and light 3 has no shadow pass.
        EXPECT_EQ(gShadowDataMade, 1);
        releaseDeferredLightRecords(records);
        EXPECT_EQ(gShadowDataReleased, 1);
    }

    pool->release(cachedMap);
    IntermediateTargetCache::destroy(cache);
    services = saved;
}

TEST_F(DeferredShadingPathTest, AmbientComesFromTheProbesOnlyForObjectsTheyLight) {
    float defaults[27];
    float probeAmbient[27];
    for (int32_t i = 0; i < 27; ++i) {
        // The defaults run from 0 to 26 and the probe values from 100 to 126. The ranges don't
        // overlap, so each output value tells which source it came from.
        defaults[i] = static_cast<float>(i);
        probeAmbient[i] = 100.0f + static_cast<float>(i);
    }
    ProbeSampleSource probes;
    probes.ambientHarmonics = probeAmbient;
    RenderNode node;
    struct Case {
        bool dynamicGi;
        bool withProbes;
        const float* expected;
    };
    // Probe values are expected only when the object uses dynamic lighting and a probe source is
    // given; lacking either one gives the defaults.
    const Case cases[] = {{false, true, defaults}, {true, false, defaults}, {true, true, probeAmbient}};
    for (const Case& c : cases) {
        SCOPED_TRACE(formatString("dynamic %d probes %d", c.dynamicGi, c.withProbes).c_str());
        float out[27] = {};
        computeNodeAmbient(defaults, node, c.dynamicGi, c.withProbes ? &probes : nullptr, out);
        for (int32_t i = 0; i < 27; ++i) EXPECT_EQ(out[i], c.expected[i]) << i;
    }

    // Written only when they change.
    NullDevice& device = deviceOfKind(4);
    ShCoefficientCache cache;
    cache.init(DrawStateTarget{&device, nullptr});
    applyAmbientIfChanged(cache, defaults);
    // The same values a second time must not reach the device, so the count stays at 1 until the
    // probe values arrive.
    applyAmbientIfChanged(cache, defaults);
    EXPECT_EQ(cache.writeCount(), 1);
    applyAmbientIfChanged(cache, probeAmbient);
    EXPECT_EQ(cache.writeCount(), 2);
}

// Unlike the test at the end, this one installs no material source. All three entries must come
// back in leftovers, with no depth target and no G-buffer slot filled.
TEST_F(DeferredShadingPathTest, WithoutItsLightsMaterialThePathHandsEveryObjectToTheForwardPath) {
    CameraRenderContext* context = makeContextWithNodes();
    deviceOfKind(4);
    DynamicArray<RenderQueueEntry> queue(kMemFrame);
    for (uint32_t i = 0; i < 3; ++i) {
        RenderQueueEntry entry;
        entry.nodeIndex = i;
        queue.push_back(entry);
    }
    DynamicArray<RenderQueueEntry> leftovers(kMemFrame);
    const DeferredPathTargets targets = renderDeferredShadingPath(*context, queue, leftovers, results);
    EXPECT_EQ(leftovers.size(), 3) << "objects are not lost when nothing could light the G-buffer";
    EXPECT_EQ(targets.depthTarget, nullptr);
    // Counts through the slot constants, which relies on the four G-buffer values being
    // consecutive.
    for (int32_t kind = kBuiltinTargetGBuffer0; kind <= kBuiltinTargetGBuffer3; ++kind)
        EXPECT_EQ(camera->renderPathData->getBuiltinTarget(kind), nullptr);
}

// A null device posing as renderer kind 2 that logs its clears.
class ClearLogDevice final : public NullDevice {
public:
    // Kind 2 is among those that copy the depth buffer, so the test below can expect a depth copy.
    ClearLogDevice() : NullDevice(0, 2) {}
    // Logs the flags in call order, then passes the clear on so the base device still handles it.
    void clear(uint32_t flags, const float color[4], float depth, int32_t stencil) override {
        clears.push_back(static_cast<int32_t>(flags));
        NullDevice::clear(flags, color, depth, stencil);
    }
    std::vector<int32_t> clears;
};

MaterialAsset* gLightsMaterial = nullptr;
// Supplies a material for the lights step alone and null for every other kind. Being a free
// function, it gets the material through the global above.
MaterialAsset* lightsOnly(int32_t kind, int32_t) { return kind == kDeferredShadingLights ? gLightsMaterial : nullptr; }

TEST_F(DeferredShadingPathTest, ThePathFillsTheGBufferTargetsAndSendsObjectsWithoutADeferredPassForward) {
    gLightsMaterial = make<MaterialAsset>(*MaterialAsset::staticDescriptor());
    const DeferredMaterialSource previous = setDeferredMaterialSource(lightsOnly);
    auto* shader = make<ShaderAsset>(*ShaderAsset::staticDescriptor());
    CameraRenderContext* context = makeContextWithNodes();
    // A local object made current by pointer. The end of the test therefore empties the pool and
    // clears the current device while this one still exists, without waiting for TearDown.
    ClearLogDevice device;
    setCurrentGraphicsDevice(&device);
    getCameraManager()->setCurrentCamera(camera);
    struct Case {
        const char* name;
        bool highRange;
        int32_t clearMode;
        std::vector<int32_t> clears;
    };
    const Case cases[] = {
        {"ordinary target", false, kCameraClearSkybox, {kClearAll}},
        // A camera that clears nothing keeps depth and stencil.
        {"clears nothing", false, kCameraClearNothing, {kClearColor}},
        // The light buffer is the camera's own target: no fourth target.
        {"high range", true, kCameraClearSkybox, {kClearAll}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        camera->highRangeActive = c.highRange ? 1 : 0;
        camera->clearMode = c.clearMode;
        // Each case draws into a fresh target from the pool and returns it at the end of the loop,
        // so no case sees the contents or state of another.
        camera->currentTarget = pool->getTemporary(32, 32, kDepth24Stencil, 0, 0, 0, 0, 1);
        ASSERT_NE(camera->currentTarget, nullptr);
        device.clears.clear();
        DynamicArray<RenderQueueEntry> queue(kMemFrame);
        for (uint32_t i = 0; i < 3; ++i) {
            RenderQueueEntry entry;
            entry.nodeIndex = i;
            entry.shader = shader;
            // Node 1's entry has no deferred sub-shader.
            entry.subShader = i == 1 ? kUnchosenSubShader : 0;
            queue.push_back(entry);
        }
        DynamicArray<RenderQueueEntry> leftovers(kMemFrame);
        const DeferredPathTargets targets = renderDeferredShadingPath(*context, queue, leftovers, results);
        ASSERT_EQ(leftovers.size(), 1);
        EXPECT_EQ(leftovers[0].nodeIndex, 1u);
        RenderPathData& slots = *camera->renderPathData;
        for (int32_t kind = kBuiltinTargetGBuffer0; kind <= kBuiltinTargetGBuffer2; ++kind)
            EXPECT_NE(slots.getBuiltinTarget(kind), nullptr) << kind;
        // The fourth slot is filled exactly when the camera is not high range; the first three are
        // filled in every case.
        EXPECT_EQ(slots.getBuiltinTarget(kBuiltinTargetGBuffer3) != nullptr, !c.highRange);
        // Renderer kind 2 copies the depth buffer: the copy is the depth texture.
        EXPECT_EQ(targets.depthTarget, slots.getBuiltinTarget(kBuiltinTargetDepthCopy));
        EXPECT_TRUE(targets.depthTargetComplete);
        EXPECT_EQ(device.depthCopyCount() > 0, true);
        ASSERT_FALSE(device.clears.empty());
        // Only the first clear is compared. Later clears in the frame are free to differ.
        EXPECT_EQ(device.clears[0], c.clears[0]) << "the G-buffer clear";
        slots.releaseBuiltinTargets();
        pool->release(camera->currentTarget);
        camera->currentTarget = nullptr;
    }
    getCameraManager()->setCurrentCamera(nullptr);
    // Must come before the device is unset and goes out of scope, as the pooled surfaces were made
    // by it.
    pool->destroyAll();
    setCurrentGraphicsDevice(nullptr);
    setDeferredMaterialSource(previous);
}

}  // namespace
}  // namespace engine::test
