/*
 * Runs a camera's render paths with the drawing passes swapped for fakes that write a line each
 * into a shared log, so a test can compare the order, arguments and queue sizes of the passes as
 * plain strings. The usual order is makeNodes, makeContext, render: the context is built from the
 * nodes in the culling results, and the render then fills its queues. The fakes are plain
 * functions, so what they share with the tests (log, contexts, fog, motion target and job) is kept
 * in file-level state that the fixture resets in SetUp. Reference counts on the render nodes and
 * the pool's in-use count show who still holds frame data. The last tests put in the motion pass
 * itself and read the recorded device calls instead of the log.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "app/settings/BuildConfiguration.h"
#include "app/settings/SceneTextureSettings.h"
#include "app/settings/SettingsAccess.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceClasses.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/ShaderRuntime.h"
#include "gfx/device/materials/MaterialSharedData.h"
#include "gfx/device/properties/PropertyNameRegistry.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/RenderTargetPoolCreation.h"
#include "gfx/textures/TextureIdTable.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "render/CameraManager.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/culling/CullingResults.h"
#include "render/paths/BuildSwitchesSupport.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/ForwardPathSlots.h"
#include "render/paths/MotionPassSlot.h"
#include "render/paths/MotionVectorPass.h"
#include "render/paths/RenderJobPassData.h"
#include "render/paths/RenderPathData.h"
#include "render/paths/RenderPathPasses.h"
#include "objectfiles/StoredBuildConfiguration.h"
#include "objects/entities/EntityTransferTestHelpers.h"
#include "support/RecordingDevice.h"
#include "support/ShaderCameraFixture.h"

namespace engine::test {
namespace {

// The recording device with the render-state calls the camera's render makes:
// the colour-output switch, the raster flag (kept, so that a pass can change
// it) and the uncleared-target notice.
class EntryDevice : public RecordingDevice {
public:
    // Recorded as 1 or 0 in the call's first argument before the base handles it; the colour-space
    // test counts these calls by name and reads that argument.
    void setSrgbWrite(bool enabled) override {
        calls.push_back(textureCall("setSrgbWrite", 0, {enabled ? 1 : 0}));
        RecordingDevice::setSrgbWrite(enabled);
    }
    // The flag is plain storage and leaves no recorded call, so a test judges it by its value
    // after the render, not by how often it was set.
    void setRenderModeFlag(bool value) override { rasterFlag = value; }
    bool getRenderModeFlag() override { return rasterFlag; }
    void noteUnclearedTarget() override { calls.push_back(textureCall("noteUnclearedTarget", 0)); }
    // Begin and end are recorded so that a full-screen quad can be ordered against the node draws.
    // The channels go on to the base but are not kept in the record.
    void immediateBegin(int32_t kind, const uint32_t* channels) override {
        calls.push_back(textureCall("immediateBegin", 0, {kind}));
        RecordingDevice::immediateBegin(kind, channels);
    }
    void immediateEnd() override {
        calls.push_back(textureCall("immediateEnd", 0));
        RecordingDevice::immediateEnd();
    }

    // Public, so a test can preset it before a render and read it back without going through the
    // device interface.
    bool rasterFlag = false;
};

// The global manager slot the built-in shader table lives in.
constexpr int32_t kDefaultShaderTableSlotForTests = 6;

// What the faked passes saw, in order.
std::vector<std::string>& passLog() {
    // Built on first use and kept for the life of the process, so lines from one test would show
    // up in the next if SetUp did not clear it.
    static std::vector<std::string> log;
    return log;
}
// Stands for the engine's fog switch. The forward fake prints it at the moment it is called, which
// is how a test sees fog being off during one pass and back on in the next.
bool gFog = true;
// The opaque forward pass leaves the raster flag flipped.
bool gFlipRasterFlag = false;
// The contexts the faked passes were given, in order.
std::vector<CameraRenderContext*>& passContexts() {
    // Raw pointers without a reference: a context may be gone once the render returns. Compare the
    // addresses, and read through one only while a job or the camera's render path data still
    // holds it.
    static std::vector<CameraRenderContext*> contexts;
    return contexts;
}
// When set, the motion pass stores it as the motion target and starts a job
// on the context, as a pass whose job outlives the render would.
RenderTargetTexture* gMotionTarget = nullptr;
// Filled by the motion fake when a motion target is set. The job holds a reference to the context,
// so the test that asks for it has to call releaseData() itself.
RenderJobPassData* gMotionJob = nullptr;

// Example of a line: "forward 1 0 1 0 n=2 fog=1" is an opaque pass, not after a deferred path,
// with clear on, flags 0, two queue entries and fog enabled.
void fakeForward(CameraRenderContext& context, DynamicArray<RenderQueueEntry>& queue, CullingResults&, bool opaque,
                 bool afterDeferred, bool clear, uint32_t flags) {
    passContexts().push_back(&context);
    passLog().push_back(formatString("forward %d %d %d %u n=%d fog=%d", opaque, afterDeferred, clear, flags,
                                     queue.size(), gFog)
                            .c_str());
    // Flipped in the opaque call alone. The forward path calls this fake twice, opaque and
    // transparent, and a flip in both would cancel out and hide a render that fails to restore the
    // flag.
    if (gFlipRasterFlag && opaque) {
        GraphicsDevice* device = getCurrentGraphicsDevice();
        device->setRenderModeFlag(!device->getRenderModeFlag());
    }
}
void fakeMotion(CameraRenderContext& context) {
    passContexts().push_back(&context);
    passLog().push_back("motion");
    // With no target set the fake just logs, so most tests get a motion entry without taking
    // anything from the pool.
    if (gMotionTarget == nullptr) return;
    // From here the slot owns the pooled target: releasing the frame data gives it back to the
    // pool, so the test must not release it as well.
    context.pathData->setBuiltinTarget(kBuiltinTargetMotion, gMotionTarget);
    gMotionJob = createRenderJobPassData(*getShaderPassContext(), &context);
}
// "replacement=0/-1" means no replacement shader and no tag index. The batch value is the inverse
// of the argument, so batch=1 is printed when noBatch is false.
void fakeDepth(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData*, const ReplacementPair& replacement,
               bool noBatch, ShaderPassContext&) {
    passLog().push_back(formatString("depth n=%d replacement=%d/%d batch=%d", queue.size(), replacement.shader,
                                     replacement.tagIndex, noBatch ? 0 : 1)
                            .c_str());
}
// The tag is logged because the depth+normals draw is expected to use one fixed tag name, which
// the test compares against.
void fakeReplacement(const DynamicArray<RenderQueueEntry>& queue, RenderNodeData*, ShaderAsset*, const char* tag,
                     ShaderPassContext&) {
    passLog().push_back(formatString("depth+normals n=%d tag=%s", queue.size(), tag).c_str());
}
void fakeSkybox(CameraComponent&) { passLog().push_back("skybox"); }
// The flags are printed in hex, so a difference of one bit between two cases is easy to read, as
// in 0x24 against 0x4.
void fakeSetup(CameraComponent&, uint32_t flags) { passLog().push_back(formatString("setup 0x%x", flags).c_str()); }
// This getter and the setter below work on the same variable, so code that saves the fog state,
// turns it off and restores it behaves as it would with a real switch.
bool fakeGetFog() { return gFog; }
void fakeSetFog(bool enabled) { gFog = enabled; }

// Owns everything a render needs: device, target pool, camera, culling results and the nodes'
// materials. The nodes point into the fixture's own arrays, which decides much of the order in
// TearDown.
class CameraRenderPathsTest : public ShaderCameraFixture {
protected:
    void SetUp() override {
        ShaderCameraFixture::SetUp();
        createShaderPassContext();
        createTextureIdTable();
        createRenderTargetPool();
        pool = getTemporaryRenderTargetPool();
        entryDevice = std::make_unique<EntryDevice>();
        setApplicationSettingsAccess(settings);
        // These variables outlive a test, so they are reset here. A motion target left over from
        // an earlier test would point at a texture whose pool has since been destroyed.
        passLog().clear();
        passContexts().clear();
        gFog = true;
        gFlipRasterFlag = false;
        gMotionTarget = nullptr;
        gMotionJob = nullptr;
        RenderPathPasses fakes;
        fakes.renderForwardPath = &fakeForward;
        fakes.renderMotionPass = &fakeMotion;
        fakes.renderQueueIntoDepth = &fakeDepth;
        fakes.renderQueueWithReplacementShader = &fakeReplacement;
        fakes.renderSkybox = &fakeSkybox;
        fakes.setupForPass = &fakeSetup;
        fakes.getFogEnabled = &fakeGetFog;
        fakes.setFogEnabled = &fakeSetFog;
        // The call hands back the passes that were installed before; TearDown puts them back so
        // that the fakes do not stay active for tests outside this fixture.
        previousPasses = setRenderPathPasses(fakes);
        camera = makeCamera();
        results.init();
    }
    void TearDown() override {
        // Goes first: the context holds a reference to the render nodes, and the built-in slots
        // hold pooled targets that must be back before the pool is destroyed.
        if (camera->renderPathData != nullptr) camera->renderPathData->releaseFrameData();
        // The nodes' material pointers lead into the fixture's entries array, not to memory of the
        // node package. They are cleared so that releasing the results finds no materials to deal
        // with. A test that never called makeNodes has no package, hence the null check.
        if (results.renderNodeData != nullptr) {
            for (int32_t i = 0; i < results.renderNodeData->queue.nodeCount(); ++i) {
                results.renderNodeData->queue.node(i).materials = nullptr;
                results.renderNodeData->queue.node(i).materialCount = 0;
            }
        }
        results.release();
        setRenderPathPasses(previousPasses);
        setApplicationSettingsAccess(nullptr);
        // The pool goes while the device and the texture id table still exist, since its targets
        // were made with both in place.
        pool->destroyAll();
        destroyRenderTargetPool();
        entryDevice.reset();
        destroyTextureIdTable();
        destroyShaderPassContext();
        ShaderCameraFixture::TearDown();
    }

    // Node 0: queues 2500 and 2501; node 1: the shader's (2000); node 2:
    // shadows only. Opaque: two entries, transparent: one.
    RenderNodeData* makeNodes() {
        // The package is constructed in place in engine memory. Its starting reference count of 1
        // belongs to the results; a context adds one more while it lives.
        void* memory = memAllocate(sizeof(RenderNodeData), alignof(RenderNodeData), kMemFrame, 0, ENGINE_MEM_SITE);
        RenderNodeData* data = new (memory) RenderNodeData();
        for (int32_t i = 0; i < 2; ++i) materials[i].materialInstanceId = 40 + i;
        // 2500 is the last opaque queue used here and 2501 counts as transparent, so node 0 alone
        // lands in both queues. A queue of -1 means the entry takes the queue of its shader.
        entries[0][0] = {&materials[0], 2500};
        entries[0][1] = {&materials[1], 2501};
        entries[1][0] = {&materials[0], -1};
        entries[2][0] = {&materials[1], 2000};
        for (int32_t n = 0; n < 3; ++n) {
            RenderNode& node = data->queue.node(data->queue.appendNode());
            // The node keeps this pointer and copies nothing, so a test can change an entry's
            // queue after makeNodes and the next render sees it.
            node.materials = entries[n];
            node.materialCount = n == 0 ? 2 : 1;
            node.renderData.worldBounds.center = Vector3(0.0f, 0.0f, -2.0f);
        }
        // Sets both bits of the shadow caster mode, which is the shadows-only setting. Node 2
        // therefore stays out of both colour queues although its entry has the opaque queue 2000.
        data->queue.node(2).renderData.renderFlags |= 3u << kRenderFlagShadowCasterShift;
        results.renderNodeData = data;
        return data;
    }

    // Needs makeNodes first, as the nodes are passed on from the results. The new context is also
    // stored as the current one of the camera's render path data, where render() finds it, and it
    // takes a reference to the nodes.
    CameraRenderContext* makeContext() {
        return createCameraRenderContext(camera, results.renderNodeData, camera->renderPathData);
    }

    // The tests use path 1 for forward, 2 for the light pre-pass and 3 for deferred shading. The
    // context is not passed: it comes from the render path data, or is made on the way if there is
    // none.
    void render(int32_t path) {
        renderCameraWithPaths(camera->renderPathData, path, results, camera->intermediateTargetCache, 0);
    }

    // Held by pointer so that TearDown can end the device at a chosen point, after the pool and
    // before the texture id table.
    std::unique_ptr<EntryDevice> entryDevice;
    TemporaryRenderTargetPool* pool = nullptr;
    RenderPathPasses previousPasses;
    CameraComponent* camera = nullptr;
    CullingResults results;
    MaterialSharedData materials[2];
    // One row per node with room for two entries; node 0 fills both, the other two use the first.
    RenderMaterialEntry entries[3][2];
};

TEST_F(CameraRenderPathsTest, TheForwardPathRunsTheSharedPassesInOrder) {
    makeNodes();
    makeContext();
    render(1);
    const std::vector<std::string> expected = {
        "forward 1 0 1 0 n=2 fog=1", "skybox", "motion", "forward 0 0 0 0 n=1 fog=1",
    };
    EXPECT_EQ(passLog(), expected);  // no depth targets: nothing drawn into them
    CameraRenderContext* context = camera->renderPathData->currentContext;
    ASSERT_NE(context, nullptr);
    ASSERT_EQ(context->opaqueQueue.size(), 2);
    // The entries stand in node order and not by queue number: node 0's 2500 comes before node 1,
    // whose shader has queue 2000.
    EXPECT_EQ(context->opaqueQueue[0].renderQueue, 2500);
    EXPECT_EQ(context->opaqueQueue[1].nodeIndex, 1u);
    ASSERT_EQ(context->transparentQueue.size(), 1);
    EXPECT_EQ(context->transparentQueue[0].renderQueue, 2501);

    // A second render-pass slot through the same context builds the queues afresh.
    render(1);
    // Queues that were appended to instead of rebuilt would now hold 4 and 2 entries.
    EXPECT_EQ(context->opaqueQueue.size(), 2);
    EXPECT_EQ(context->transparentQueue.size(), 1);
}

TEST_F(CameraRenderPathsTest, TheForwardInputsSampleTheVolumeRecordsOfTheNodePackage) {
    RenderNodeData* data = makeNodes();
    CameraRenderContext* context = makeContext();
    ForwardPathInputs inputs;
    fillForwardPathInputs(*context, results, inputs);
    EXPECT_FALSE(inputs.probeVolumesInUse) << "no records: the nodes' indices are not read";
    EXPECT_EQ(inputs.probeVolumeCount, 0);

    // Added after the context was made, and still found by the second fill: the inputs read the
    // package when they are filled. They point at the records without copying them, so fill them
    // after the last record is added, as growing the list may move it.
    ProbeVolumeRenderRecord records[2];
    records[0].gpuTextureId = 31;
    records[1].gpuTextureId = 32;
    for (const ProbeVolumeRenderRecord& record : records) data->probeVolumes.push_back(record);
    ForwardPathInputs filled;
    fillForwardPathInputs(*context, results, filled);
    EXPECT_TRUE(filled.probeVolumesInUse);
    ASSERT_EQ(filled.probeVolumeCount, 2);
    ASSERT_EQ(filled.probeVolumes, data->probeVolumes.data()) << "the draws read the package's copy";
    EXPECT_EQ(filled.probeVolumes[1].gpuTextureId, 32u);
}

// The build's two shadow switches (stored positions 7 and 9) reach the
// forward inputs; without a build configuration both are on.
TEST_F(CameraRenderPathsTest, TheForwardInputsTakeTheBuildsShadowSwitches) {
    makeNodes();
    CameraRenderContext* context = makeContext();
    GpuCaps& caps = *getGpuCaps();
    const bool savedShadows = caps.supportsShadows;
    // Device support and the quality setting are both turned on, so that the build's switches
    // alone decide the outcome. The capability is shared state and is put back at the end.
    caps.supportsShadows = true;
    quality->setShadowMode(1);
    struct Case {
        const char* name;
        bool installed;
        uint8_t shadows, otherLightShadows;
        bool shadowsEnabled, extraLightShadows;
    };
    // The last row shows that the two switches are read apart from each other: with shadows off
    // and the other lights' switch on, extraLightShadowsBuilt stays true and is not masked by
    // shadowsEnabled.
    const Case cases[] = {
        {"no build configuration", false, 1, 1, true, true},
        {"both on", true, 1, 1, true, true},
        {"other lights' shadows off", true, 1, 0, true, false},
        {"shadows off", true, 0, 1, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied before each case, so that a case without a build configuration does not pick up
        // the one the case before it installed.
        setGlobalManager(kBuildConfigurationSlot, nullptr);
        if (c.installed)
            installBuildShadowSwitches(make<BuildConfiguration>(*BuildConfiguration::staticDescriptor()), c.shadows,
                                       c.otherLightShadows);
        ForwardPathInputs inputs;
        fillForwardPathInputs(*context, results, inputs);
        EXPECT_EQ(inputs.shadowsEnabled, c.shadowsEnabled);
        EXPECT_EQ(inputs.extraLightShadowsBuilt, c.extraLightShadows);
    }
    setGlobalManager(kBuildConfigurationSlot, nullptr);
    caps.supportsShadows = savedShadows;
}

// The forward draws start from the command state, and take the scene's
// lightmap block and decode vectors as the texture settings hold them now.
TEST_F(CameraRenderPathsTest, TheForwardInputsTakeTheCommandStateAndTheScenesLightmaps) {
    makeNodes();
    CameraRenderContext* context = makeContext();
    ForwardPathInputs none;
    fillForwardPathInputs(*context, results, none);
    EXPECT_EQ(none.passContext, getShaderPassContext());
    EXPECT_EQ(none.lightmaps.block, nullptr) << "no texture settings: no lightmaps";

    auto* textures = make<SceneTextureSettings>(*SceneTextureSettings::staticDescriptor());
    setGlobalManager(kSceneTextureSettingsSlot, textures);
    ForwardPathInputs filled;
    fillForwardPathInputs(*context, results, filled);
    // The expected vectors are read from the settings object itself, so the test checks that they
    // are handed through and does not fix their values.
    float decode[4];
    float realtimeDecode[4];
    textures->constantDecodeVector(decode);
    textures->firstPairDecodeVector(realtimeDecode);
    EXPECT_EQ(filled.lightmaps.block, textures->resolvedTexturesBlock());
    // Without this check the comparison above would also pass if both sides were null.
    EXPECT_NE(filled.lightmaps.block, nullptr);
    EXPECT_EQ(filled.lightmaps.decode, Vector4(decode[0], decode[1], decode[2], decode[3]));
    EXPECT_EQ(filled.lightmaps.realtimeDecode,
              Vector4(realtimeDecode[0], realtimeDecode[1], realtimeDecode[2], realtimeDecode[3]));
    // The slot is global and would otherwise keep offering this object to later tests.
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
}

TEST_F(CameraRenderPathsTest, DeferredPathsDrawTheirLeftoversForwardAfterThem) {
    struct Case {
        int32_t path;
        bool withOpaque;
        std::vector<std::string> log;
        bool fogAfter;
    };
    // In "forward 1 1 0 128 n=2 fog=0" the second 1 marks a pass after the deferred one and the 0
    // behind it means nothing is cleared, since the deferred result is already in the target.
    const Case cases[] = {
        // The light pre-pass path draws entries with a sub-shader itself: no leftovers.
        {2, true, {"skybox", "motion", "forward 0 0 0 0 n=1 fog=1"}, true},
        // The deferred shading path's leftovers draw without fog, which comes back after them.
        {3, true, {"forward 1 1 0 128 n=2 fog=0", "skybox", "motion", "forward 0 0 0 0 n=1 fog=1"}, true},
        // No leftovers: no forward pass for them.
        {2, false, {"skybox", "motion", "forward 0 0 0 0 n=3 fog=1"}, true},
        {3, false, {"skybox", "motion", "forward 0 0 0 0 n=3 fog=1"}, true},
    };
    makeNodes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Moving both opaque entries to queue 3000 makes them transparent: the opaque queue is
        // then empty and the transparent one grows from 1 to 3, which is the n=3 in the last two
        // cases. Both values are written in every case, so the order of the cases does not matter.
        entries[0][0].renderQueue = c.withOpaque ? 2500 : 3000;
        entries[1][0].renderQueue = c.withOpaque ? -1 : 3000;
        passLog().clear();
        // Each case renders through a new context, so nothing the previous path left on the old
        // one can affect the log.
        makeContext();
        render(c.path);
        EXPECT_EQ(passLog(), c.log);
        EXPECT_EQ(gFog, c.fogAfter);
    }
}

TEST_F(CameraRenderPathsTest, TheRasterFlagComesBackAndColourOutputFollowsTheColourSpace) {
    makeNodes();
    gFlipRasterFlag = true;
    // Both starting values are needed: a render that ended by forcing the flag to a constant would
    // pass with one of them.
    for (bool before : {false, true}) {
        for (int32_t space : {0, 1}) {
            SCOPED_TRACE(formatString("flag %d, colour space %d", before, space).c_str());
            settings->activeColorSpace_ = space;
            entryDevice->rasterFlag = before;
            // Drops the calls of the previous round, so that the count below covers a single
            // render.
            entryDevice->clearCalls();
            makeContext();
            render(1);
            EXPECT_EQ(entryDevice->rasterFlag, before);
            const std::vector<RecordedTextureCall> srgb = entryDevice->callsNamed("setSrgbWrite");
            // One switch per render, although several passes run in it. Its argument is 1 for
            // colour space 1 and 0 for colour space 0.
            ASSERT_EQ(srgb.size(), 1u);
            EXPECT_EQ(srgb[0].arguments[0], space == 1 ? 1 : 0);
        }
    }
}

TEST_F(CameraRenderPathsTest, WithoutAContextTheRenderMakesOneForTheCurrentCameraAndReleasesIt) {
    RenderNodeData* nodes = makeNodes();
    EXPECT_EQ(nodes->referenceCount(), 1);
    // makeContext is left out on purpose. The render falls back to the manager's current camera,
    // which has to be the one these render path data belong to.
    getCameraManager()->setCurrentCamera(camera);
    render(1);
    EXPECT_EQ(passLog().size(), 4u);
    EXPECT_EQ(camera->renderPathData->currentContext, nullptr);
    // Back at 1: the temporary context dropped its reference to the nodes when the render released
    // it.
    EXPECT_EQ(nodes->referenceCount(), 1);
    getCameraManager()->setCurrentCamera(nullptr);

    // Neither a context nor a current camera of this holder: reported, nothing drawn.
    passLog().clear();
    ReportCapture capture;
    render(1);
    EXPECT_TRUE(passLog().empty());
    // One error for the whole render, not one for each pass that was skipped.
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 1u);
}

// What a post-render callback finds through the camera while the render's
// frame data is still held.
struct SeenAfterPasses {
    RenderTargetTexture* motion = nullptr;
    RenderTargetTexture* current = nullptr;
    CameraRenderContext* context = nullptr;
};

TEST_F(CameraRenderPathsTest, ACameraRenderSharesOneContextAcrossItsPassesAndFreesItsFrameDataAtTheEnd) {
    RenderNodeData* nodes = makeNodes();
    results.culled = 1;  // hand-built nodes stand in for the cull
    RenderTargetTexture* motion = pool->getTemporary(16, 16, 0, 0, 0, 0, 0, 1);
    gMotionTarget = motion;
    SeenAfterPasses seen;
    // The callback has no captures, so the results travel through the data pointer. The object it
    // points to must live until the render returns, which a local of the test does.
    camera->addPostRenderCallback(
        [](CameraComponent* c, void* data) {
            auto* out = static_cast<SeenAfterPasses*>(data);
            out->motion = c->getBuiltinTarget(kBuiltinTargetMotion);
            out->current = c->getBuiltinTarget(kBuiltinTargetCurrent);
            out->context = c->renderPathData->currentContext;
        },
        &seen);
    ReportCapture capture;
    // Goes through the camera's own render instead of the helper. No context is made beforehand,
    // so the one the passes see was created inside this call.
    camera->render(results, nullptr, nullptr, kCameraRenderSetTarget | kCameraRenderEvenWhenNotRunning);
    EXPECT_EQ(capture.countWithSeverity(kSeverityError), 0u);

    // The skybox fake does not record a context, which is why four passes give three entries here.
    ASSERT_EQ(passContexts().size(), 3u);  // opaque forward, motion, transparent forward
    CameraRenderContext* context = passContexts()[0];
    for (CameraRenderContext* other : passContexts()) EXPECT_EQ(other, context);
    EXPECT_EQ(context->camera, camera);
    // A context the paths made themselves would be gone before the post-render callbacks.
    EXPECT_EQ(seen.context, context) << "the holder's context, kept to the end of the passes";
    EXPECT_EQ(seen.motion, motion) << "a pass's built-in target is found through the camera";
    EXPECT_EQ(seen.current, camera->currentTarget);

    // After the render: every slot back to the pool, the holder's reference gone,
    // the job's keeps the context (and its render nodes) alive.
    EXPECT_EQ(camera->renderPathData->currentContext, nullptr);
    EXPECT_EQ(camera->getBuiltinTarget(kBuiltinTargetMotion), nullptr);
    EXPECT_EQ(pool->inUseCount(), 0);
    ASSERT_NE(gMotionJob, nullptr);
    EXPECT_EQ(gMotionJob->context, context);
    // The one reference left is the job's. The nodes stand at 2: one for the results and one for
    // the context that the job keeps alive.
    EXPECT_EQ(context->referenceCount(), 1);
    EXPECT_EQ(nodes->referenceCount(), 2);
    // Drops the last reference to the context, which lets go of the nodes in turn. The context
    // pointer must not be read after this line.
    gMotionJob->releaseData();
    EXPECT_EQ(nodes->referenceCount(), 1);
}

TEST_F(CameraRenderPathsTest, TheOpaqueStageSwapsThePoolsStereoLayoutWhileItRuns) {
    makeNodes();
    getGpuCaps()->renderTextureSupport = 1;
    // A lambda that becomes a plain function pointer cannot capture, so it reaches the list and
    // the pool through statics. Both survive the test, hence the new assignment of the pool here
    // and the clear before each case.
    static std::vector<int32_t> seen;
    static TemporaryRenderTargetPool* seenPool = nullptr;
    seenPool = pool;
    CameraEffectEntry effect;
    effect.opaqueStage = 1;
    effect.callback = [](EntityComponent*, TextureBase*, TextureBase*) {
        seen.push_back(seenPool->defaultStereoUsage());
    };
    camera->renderPathData->effectChain.opaqueEffects.push_back(effect);
    struct Case {
        int32_t stereoMode;
        int32_t during;
    };
    // Stereo mode 0 leaves the pool's preset 5 alone, mode 1 puts 2 in its place and mode 2 puts
    // 0. As 5 is neither of the swapped values, a missing restore shows up in the check after the
    // stage.
    for (const Case c : {Case{0, 5}, Case{1, 2}, Case{2, 0}}) {
        SCOPED_TRACE(c.stereoMode);
        seen.clear();
        pool->setDefaultStereoUsage(5);
        entryDevice->setStereoRenderingMode(c.stereoMode);
        makeContext();
        runCameraEffectStage(camera->renderPathData, nullptr, true);
        // Checked with an assertion that stops the test, because the next line reads the first
        // element.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], c.during);
        EXPECT_EQ(pool->defaultStereoUsage(), 5);
    }
    // The stereo mode and the effect are taken back, so nothing of this test is left on the device
    // or the camera when the fixture ends.
    entryDevice->setStereoRenderingMode(0);
    camera->renderPathData->effectChain.opaqueEffects.clear();
}

TEST_F(CameraRenderPathsTest, AnOpaqueStageWithoutTargetsLeavesTheCurrentTarget) {
    makeNodes();
    RenderTargetTexture* target = pool->getTemporary(16, 16, 0, 0, 0, 0, 0, 1);
    ASSERT_NE(target, nullptr);
    // With no source target in the effect chain, the stage has nothing to switch to and this
    // target has to remain current.
    camera->currentTarget = target;
    makeContext();
    runCameraEffectStage(camera->renderPathData, nullptr, true);
    EXPECT_EQ(camera->currentTarget, target);
    // With the chain's targets the following passes draw into its source.
    RenderTargetTexture* source = pool->getTemporary(16, 16, 0, 0, 0, 0, 0, 1);
    camera->renderPathData->effectChain.sourceTarget = source;
    runCameraEffectStage(camera->renderPathData, nullptr, true);
    EXPECT_EQ(camera->currentTarget, source);
    // The chain and the camera let go of the targets before these return to the pool, where the
    // next request could hand them out again.
    camera->renderPathData->effectChain.sourceTarget = nullptr;
    camera->currentTarget = nullptr;
    pool->release(source);
    pool->release(target);
}

TEST_F(CameraRenderPathsTest, DepthTexturesDrawOnlyWhatTheRequestAndTargetsAllow) {
    makeNodes();
    CameraRenderContext* context = makeContext();
    // Runs for its side effect: it fills the context's opaque queue with the two entries the cases
    // below draw. The lines it logs are dropped right after.
    render(1);
    passLog().clear();
    RenderTargetTexture* depth = pool->getTemporary(16, 16, 2, 0, 0, 0, 0, 1);
    RenderTargetTexture* normals = pool->getTemporary(16, 16, 0, 0, 0, 0, 0, 1);
    ShaderPassContext& commandState = *getShaderPassContext();
    struct Case {
        const char* name;
        bool hasDepth;
        bool emptyQueue;
        int32_t request;
        bool supported;
        bool skipDepth;
        bool keepFlags;
        std::vector<std::string> log;
    };
    // The request is a bit mask: 1 is depth, 2 is depth+normals, 3 is both. The setup line follows
    // the draw, and keeping the flags takes the 0x20 bit away: 0x24 becomes 0x4.
    const Case cases[] = {
        {"no depth target", false, false, 3, true, false, false, {}},
        {"empty queue", true, true, 3, true, false, false, {}},
        {"no request", true, false, 0, true, false, false, {}},
        {"depth", true, false, 1, true, false, false, {"depth n=2 replacement=0/-1 batch=1", "setup 0x24"}},
        {"depth kept flags", true, false, 1, true, false, true, {"depth n=2 replacement=0/-1 batch=1", "setup 0x4"}},
        {"no depth textures on the device", true, false, 1, false, false, false, {}},
        {"depth skipped", true, false, 1, true, true, false, {}},
        // Depth+normals needs its built-in shader; the test has none.
        {"depth+normals without its shader", true, false, 2, true, false, false, {}},
    };
    // Stands in for a queue without entries, so that the empty case does not have to touch the
    // context's own queue.
    DynamicArray<RenderQueueEntry> empty(kMemScratch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        passLog().clear();
        camera->depthTextureRequest = c.request;
        getGpuCaps()->supportsDepthRenderTextures = c.supported;
        renderIntoDepthTextures(*context, c.hasDepth ? depth : nullptr, normals,
                                c.emptyQueue ? empty : context->opaqueQueue, true, c.skipDepth, c.keepFlags,
                                commandState);
        EXPECT_EQ(passLog(), c.log);
    }

    // With the built-in depth+normals shader the queue draws with it under the fixed tag.
    auto* table = make<DefaultShaderTable>(*DefaultShaderTable::staticDescriptor());
    setGlobalManager(kDefaultShaderTableSlotForTests, table);
    auto* shader = make<ShaderAsset>(*ShaderAsset::staticDescriptor());
    // The table refers to shaders by instance id and not by pointer, so setting the id is enough
    // to install one.
    table->entryForKind(kDepthNormalsTexture)->shader.instanceId = shader->getInstanceId();
    getGpuCaps()->supportsDepthRenderTextures = true;
    // Depth writes the first two lines and depth+normals the last two. Request 3 expects all four;
    // request 2 expects the tail from index 2 on.
    const std::vector<std::string> both = {"depth n=2 replacement=0/-1 batch=1", "setup 0x24",
                                           std::string("depth+normals n=2 tag=") + kDepthNormalsTagName,
                                           "setup 0x24"};
    for (int32_t request : {2, 3}) {
        SCOPED_TRACE(request);
        passLog().clear();
        camera->depthTextureRequest = request;
        renderIntoDepthTextures(*context, depth, normals, context->opaqueQueue, false, false, false, commandState);
        EXPECT_EQ(passLog(), request == 3 ? both : std::vector<std::string>(both.begin() + 2, both.end()));
        // Without a depth+normals target only the depth part is left.
        passLog().clear();
        renderIntoDepthTextures(*context, depth, nullptr, context->opaqueQueue, false, false, false, commandState);
        // Request 3 keeps its depth draw and setup line, which makes 2. Request 2 asked for
        // nothing but depth+normals and logs nothing.
        EXPECT_EQ(passLog().size(), request == 3 ? 2u : 0u);
    }
    setGlobalManager(kDefaultShaderTableSlotForTests, nullptr);
    pool->release(depth);
    pool->release(normals);
}

TEST_F(CameraRenderPathsTest, ReleasingTheFrameDataPoolsEverySlotAndDropsTheContext) {
    RenderNodeData* nodes = makeNodes();
    makeContext();
    // One reference for the results and one for the context just made.
    EXPECT_EQ(nodes->referenceCount(), 2);
    RenderPathData& holder = *camera->renderPathData;
    RenderTargetTexture* motion = pool->getTemporary(16, 16, 0, 0, 0, 0, 0, 1);
    RenderTargetTexture* copy = pool->getTemporary(8, 8, 0, 0, 0, 0, 0, 1);
    holder.setBuiltinTarget(kBuiltinTargetMotion, motion);
    holder.setBuiltinTarget(kBuiltinTargetDepthCopy, copy);
    EXPECT_EQ(holder.getBuiltinTarget(kBuiltinTargetMotion), motion);
    EXPECT_EQ(pool->inUseCount(), 2);
    {
        ReportCapture capture;
        // Indices outside the slots, above and below, are reported and stored nowhere. The target
        // keeps its valid slot, so the release further down still returns it once.
        holder.setBuiltinTarget(16, motion);
        holder.setBuiltinTarget(-1, motion);
        EXPECT_EQ(capture.countWithSeverity(kSeverityError), 2u);
        EXPECT_EQ(holder.getBuiltinTarget(16), nullptr);
    }
    // A job still holds the context: it outlives the release.
    RenderJobPassData* job = createRenderJobPassData(*getShaderPassContext(), holder.currentContext);
    ASSERT_NE(job, nullptr);
    holder.releaseFrameData();
    EXPECT_EQ(pool->inUseCount(), 0);
    // The targets are kept in the pool for reuse and not destroyed: two in use before the release,
    // two free after it.
    EXPECT_EQ(pool->freeCount(), 2);
    EXPECT_EQ(holder.getBuiltinTarget(kBuiltinTargetMotion), nullptr);
    EXPECT_EQ(holder.currentContext, nullptr);
    // Still 2 although the render path data no longer know the context: the job's reference keeps
    // it, and with it the nodes, until releaseData() below.
    EXPECT_EQ(nodes->referenceCount(), 2);
    job->releaseData();
    EXPECT_EQ(nodes->referenceCount(), 1);
    // The render prepares the context with empty slots again; a target an
    // earlier pass slot of the same render left goes back to the pool.
    makeContext();
    RenderTargetTexture* light = pool->getTemporary(8, 8, 0, 0, 0, 0, 0, 1);
    holder.setBuiltinTarget(kBuiltinTargetLightBuffer, light);
    ASSERT_EQ(pool->inUseCount(), 1);
    // Takes the place of the start of a render. The light buffer still in its slot is returned to
    // the pool, not just forgotten, which the in-use count of 0 confirms.
    prepareCameraRenderContext(&holder, true, true);
    EXPECT_EQ(holder.builtinTargets[kBuiltinTargetLightBuffer], nullptr);
    EXPECT_EQ(pool->inUseCount(), 0);
    EXPECT_EQ(holder.currentContext->suppressCallbackNodes, 1);
    EXPECT_EQ(holder.currentContext->hasReplacement, 1);
}

TEST_F(CameraRenderPathsTest, JobsOnOtherThreadsKeepTheContextAliveUntilTheLastRelease) {
    RenderNodeData* nodes = makeNodes();
    constexpr int32_t kJobs = 8;
    // Repeated because the order in which the threads let go differs from run to run; a single
    // round might never meet the critical one.
    for (int32_t round = 0; round < 20; ++round) {
        CameraRenderContext* context = makeContext();
        RenderJobPassData* jobs[kJobs];
        // All references are taken on this thread before any thread starts. The context then has
        // nine holders: eight jobs and the render path data.
        for (RenderJobPassData*& job : jobs) job = createRenderJobPassData(*getShaderPassContext(), context);
        std::atomic<int32_t> read{0};
        std::vector<std::thread> threads;
        for (RenderJobPassData* job : jobs) {
            threads.emplace_back([job, &read] {
                // A job reads the context's queues, then lets go of it.
                read.fetch_add(job->context->camera != nullptr ? 1 : 0);
                // After this the context may already be gone, so the job reads what it needs
                // first.
                job->releaseData();
            });
        }
        // Runs while the threads are releasing theirs, so any of the nine holders can turn out to
        // be the last one and has to free the context.
        camera->renderPathData->releaseFrameData();
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(read.load(), kJobs);
        // Read after the joins, when no release is still under way. A 1 means that the context was
        // freed and gave back its reference to the nodes.
        EXPECT_EQ(nodes->referenceCount(), 1);
    }
}

TEST_F(CameraRenderPathsTest, TheMotionSlotRunsOnlyWithASupportedMotionShaderAndTheCapability) {
    makeNodes();
    CameraRenderContext* context = makeContext();
    camera->depthTextureRequest = kMotionRequestDepth | kMotionRequestMotion;
    // Puts the motion pass in the place of the fake from SetUp, so a call now takes the real
    // checks and leaves no line in the log.
    installMotionRenderPass();
    auto* table = make<DefaultShaderTable>(*DefaultShaderTable::staticDescriptor());
    // A shader without passes is not supported.
    auto* shader = make<ShaderAsset>(*ShaderAsset::staticDescriptor());
    struct Case {
        const char* name;
        bool table, shader, capability;
    };
    const Case cases[] = {{"no shader table", false, false, true},
                          {"no motion shader", true, false, true},
                          {"an unsupported shader", true, true, true},
                          {"no motion targets on the device", true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setGlobalManager(kDefaultShaderTableSlotForTests, c.table ? table : nullptr);
        // An id of 0 stands for no shader in the table's entry.
        table->entryForKind(kMotionVectorTexture)->shader.instanceId = c.shader ? shader->getInstanceId() : 0;
        getGpuCaps()->supportsMotionVectors = c.capability;
        EXPECT_FALSE(areMotionVectorsSupported());
        EXPECT_EQ(getMotionMaterial(), nullptr);
        renderMotionPass(*context);
        EXPECT_EQ(camera->renderPathData->getBuiltinTarget(kBuiltinTargetMotion), nullptr);
        // The pass has to give up before it asks the pool for a target; one taken and not stored
        // in the slot would show up here.
        EXPECT_EQ(pool->inUseCount(), 0);
    }
    setGlobalManager(kDefaultShaderTableSlotForTests, nullptr);
}

// The motion draws of the nodes, as device calls between the others.
bool logMotionDraw(const RenderNode*, int32_t index, const uint32_t*, int32_t) {
    // The cast holds because the fixture's device is the current one. The node's index goes into
    // the same list as the immediate calls, which makes their order comparable.
    static_cast<EntryDevice*>(getCurrentGraphicsDevice())->calls.push_back(textureCall("draw", 0, {index}));
    return true;
}

TEST_F(CameraRenderPathsTest, TheMotionSlotDrawsTheCameraAndTheMovingObjectsIntoItsTarget) {
    RenderNodeData* data = makeNodes();
    CameraRenderContext* context = makeContext();
    installFallbackShaderAsset();
    ShaderAsset* plain = makeSetUpShader("Tests/Plain", {"Always"});
    ShaderAsset* ownMotion = makeSetUpShader("Tests/OwnMotion", {"Always", "Motion"});
    // Node 0 moved (mode 1); node 1 stands still but its shader draws its own
    // motion; node 2 moved but its motion is off (mode 0).
    const struct {
        // The mode is written into the node's render flags below; 0 turns motion off for the node,
        // even if it moved.
        uint32_t mode;
        bool moved;
        ShaderAsset* shader;
    } nodes[3] = {{1, true, plain}, {1, false, ownMotion}, {0, true, plain}};
    for (uint32_t n = 0; n < 3; ++n) {
        RenderNode& node = data->queue.node(static_cast<int32_t>(n));
        // Clears the motion bits before writing the new mode, and leaves the other flags of the
        // node, such as its shadow mode, as they were.
        node.renderData.renderFlags = (node.renderData.renderFlags & ~kRenderFlagMotionVectorMask) |
                                      (nodes[n].mode << kRenderFlagMotionVectorShift);
        // Equal matrices mean a node at rest; adding 1 to a single element of the current one is
        // enough to make nodes 0 and 2 count as moved.
        node.renderData.previousLocalToWorld = node.renderData.localToWorld;
        if (nodes[n].moved) node.renderData.localToWorld.m[12] += 1.0f;
        node.drawCallback = logMotionDraw;
        RenderQueueEntry entry;
        entry.nodeIndex = n;
        entry.shader = nodes[n].shader;
        entry.renderQueue = 2000;
        // No render runs here to build the queues, so the opaque queue is filled by hand. Node 2
        // is put in as well, so its missing draw below comes from its motion mode and not from its
        // absence.
        context->opaqueQueue.push_back(entry);
    }

    installMotionRenderPass();
    auto* table = make<DefaultShaderTable>(*DefaultShaderTable::staticDescriptor());
    setGlobalManager(kDefaultShaderTableSlotForTests, table);
    // The camera pass on its own depth (2) and on the camera's (1) beside the object pass.
    ShaderAsset* motion = makeSetUpShader("Tests/Motion", {"Motion", "Always", "Always"});
    table->entryForKind(kMotionVectorTexture)->shader.instanceId = motion->getInstanceId();
    getGpuCaps()->supportsMotionVectors = true;
    ASSERT_TRUE(areMotionVectorsSupported());
    MaterialAsset* material = getMotionMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(getMotionMaterial(), material) << "made once and kept";
    EXPECT_EQ(material->shaderOrFallback(), motion);

    camera->depthTextureRequest = kMotionRequestDepth | kMotionRequestMotion;
    // The camera draws into a surface of its own, not into a target texture.
    SurfaceRecord surface = surfaceOfSize(64, 32);
    targetSurface(camera, surface);
    // Calls made while the shaders and the surface were set up must not count in the checks below.
    entryDevice->clearCalls();
    renderMotionPass(*context);

    RenderTargetTexture* target = camera->renderPathData->getBuiltinTarget(kBuiltinTargetMotion);
    ASSERT_NE(target, nullptr) << "the motion target sits in its built-in slot";
    EXPECT_EQ(target->colorFormat(), kMotionTargetFormat);
    EXPECT_EQ(target->getWidth(), 64);
    EXPECT_EQ(entryDevice->callsNamed("createDepthRenderSurface").size(), 1u)
        << "no current target: the motion target has a depth buffer of its own";
    EXPECT_EQ(pool->inUseCount(), 1);
    // Only the quad's begin and end and the node draws are kept; other device calls in between are
    // left out of the comparison.
    std::vector<std::string> order;
    std::vector<int64_t> drawn;
    for (const RecordedTextureCall& call : entryDevice->calls) {
        if (call.name == "immediateBegin" || call.name == "immediateEnd") order.push_back(call.name);
        if (call.name == "draw") {
            order.push_back("draw");
            drawn.push_back(call.arguments[0]);
        }
    }
    const std::vector<std::string> expectedOrder = {"immediateBegin", "immediateEnd", "draw", "draw"};
    EXPECT_EQ(order, expectedOrder) << "the camera's full-screen quad, then one draw per moving object";
    // The order among the moving objects is not part of what is checked, so the indices are sorted
    // before they are compared.
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<int64_t>{0, 1})) << "never a node whose motion is off";

    // Afterwards the target is every later pass's global motion texture.
    PropertyTable& globals = getShaderPassContext()->properties;
    // The global texture is looked up by property name: the table turns the id into an offset, and
    // the entry there carries the id of the bound texture.
    const TextureEntry* bound = globals.textureEntryAtOffset(globals.findOrAddTexture(propertyIdOf("engCameraMotionVectors")));
    ASSERT_NE(bound, nullptr);
    EXPECT_EQ(bound->textureId, target->getTextureId());

    // A motion material destroyed since (an engine shut down and started
    // again) is made afresh, not used after its end.
    destroyObjectIgnoringFiles(material);
    MaterialAsset* again = getMotionMaterial();
    ASSERT_NE(again, nullptr);
    // Looked up by instance id, because a new material could be placed at the address of the
    // destroyed one and comparing pointers would prove nothing.
    EXPECT_EQ(findLiveObject(again->getInstanceId()), again);
    EXPECT_EQ(again->shaderOrFallback(), motion);
    setGlobalManager(kDefaultShaderTableSlotForTests, nullptr);
}

}  // namespace
}  // namespace engine::test
