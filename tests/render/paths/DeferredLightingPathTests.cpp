// The object passes of the light pre-pass path on a recording device: the
// base pass's draws, stencil values and leftovers, the receiver box, the final
// pass, and the path's clear and light-buffer choices.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <algorithm>

#include "core/text/Format.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "gfx/device/shaders/ShaderAsset.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/DefaultShaderTable.h"
#include "lighting/probes/ProbeSetBuilder.h"
#include "render/culling/CullingResults.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/CameraRenderPaths.h"
#include "render/paths/DeferredLightingPath.h"
#include "render/paths/DeferredShadingPath.h"
#include "render/paths/DeferredTestSupport.h"
#include "render/paths/ForwardTestScene.h"
#include "render/paths/RenderPathData.h"

namespace engine::test {
namespace {

using Lines = std::vector<std::string>;

// Puts each stencil reference into the same log as the draws, so a test sees which value is in
// force when an object is drawn.
class PrepassDevice final : public ForwardRecordingDevice {
public:
    void setStencilState(StencilStateHandle state, int32_t reference) override {
        logLine("stencil 0x" + toHex(reference));
        ForwardRecordingDevice::setStencilState(state, reference);
    }
    // An int32_t takes at most eight hexadecimal digits, so 16 characters hold it with its
    // terminator; 192 gives "C0".
    static std::string toHex(int32_t value) {
        char text[16];
        std::snprintf(text, sizeof(text), "%X", value);
        return text;
    }
};

// Holds one PrepassWalk and what it points to: nodes, shader queries, batcher services and pass
// context. A test adds the entries and calls one of the two draw functions.
class DeferredLightingPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        forwardLog().clear();
        prepass.chosen = 0;
        // One pass of each light kind lets both walks use the same entries. A walk that also took
        // another kind's pass would log more than one draw per object.
        prepass.passes = {passOf(kPassLightDeferredBase, 1), passOf(kPassLightForwardBase, 2),
                          passOf(kPassLightDeferredFinal, 3)};
        none.chosen = -1;
        // The walk keeps a bare pointer to the nodes, so a test may change them in place but must
        // not resize scene.nodes.
        walk.nodes = scene.nodes.data();
        walk.shadowDistance = 20.0f;
        walk.shaders = ForwardShaderQueries{fakeChosen, fakeFallback, fakeFlags, fakePassCount, fakePassInfo};
        walk.batcher = NodeDrawBatcher::Services{quietApplyPass, fakeBuildLayout};
        walk.passContext = &context;
        // All bits set in both halves means no lightmap; a test makes a node lightmapped by
        // writing an index into half 0.
        for (RenderNode& node : scene.nodes) node.renderData.lightmapIndexWord = 0xFFFFFFFFu;
    }
    void TearDown() override { forwardLog().clear(); }
    // walk.entries points into the vector a test builds from these entries, so that vector must
    // live until the draw has returned.
    RenderQueueEntry at(int32_t node, FakeShader& shader, float depth) {
        RenderQueueEntry e = scene.entry(node, shader);
        e.viewDepth = depth;
        return e;
    }

    PrepassDevice device;
    ForwardScene scene{4};
    FakeShader prepass;
    FakeShader none;
    PrepassWalk walk;
    ShaderPassContext context;
};

// Node 0 gets 0xC0. Node 1 is lightmapped and loses 0x40, leaving 0x80. Node 3 adds 0x08, the bit
// of channel 3, and 0x20, which comes with its depth of 40 beyond the shadow distance of 20: 0xC0
// + 0x08 + 0x20 = 0xE8. Node 2 logs nothing, because it goes to the leftovers instead.
TEST_F(DeferredLightingPathTest, TheBasePassMarksItsObjectsAndHandsBackThoseWithoutASubShader) {
    scene.nodes[1].renderData.setLightmapIndexHalf(0, 2);        // lightmapped
    scene.nodes[2].renderData.renderFlags = kRenderFlagReceivesShadows;  // a leftover receiver in range
    scene.nodes[3].layer = 4;
    walk.channels.build(1u << 4);
    const std::vector<RenderQueueEntry> queue = {at(0, prepass, 5), at(1, prepass, 5), at(2, none, 5),
                                                 at(3, prepass, 40)};
    walk.entries = queue.data();
    walk.count = static_cast<int32_t>(queue.size());
    DynamicArray<RenderQueueEntry> leftovers(kMemFrame);
    DeferredReceiverBox box;
    bool receiver = false;
    drawPrepassBaseEntries(walk, leftovers, box, receiver);
    // Layer 4 is the only excluded layer: channel 3.
    EXPECT_EQ(forwardLog(), (Lines{"stencil 0xC0", "draw 0/0", "stencil 0x80", "draw 1/0", "stencil 0xE8",
                                   "draw 3/0"}));
    ASSERT_EQ(leftovers.size(), 1);
    EXPECT_EQ(leftovers[0].nodeIndex, 2u);
    EXPECT_TRUE(receiver);
    EXPECT_TRUE(box.grown());
    EXPECT_FLOAT_EQ(box.min[2], 4.0f);
    box.widen(0.5f);
    // The box reached 6 before widening, so the margin of 0.5 gives 6.5.
    EXPECT_FLOAT_EQ(box.max[2], 6.5f);
}

// The box and the flag answer different questions: the box also covers receivers the base pass
// draws itself, while the flag stands for a receiver left to the forward passes.
TEST_F(DeferredLightingPathTest, AReceiverDrawnByTheBasePassGrowsTheBoxWithoutTheForwardFlag) {
    scene.nodes[0].renderData.renderFlags = kRenderFlagReceivesShadows;
    const std::vector<RenderQueueEntry> queue = {at(0, prepass, 5)};
    walk.entries = queue.data();
    walk.count = 1;
    DynamicArray<RenderQueueEntry> leftovers(kMemFrame);
    DeferredReceiverBox box;
    // Starts true so that the test fails if the walk leaves the flag alone instead of writing
    // false.
    bool receiver = true;
    drawPrepassBaseEntries(walk, leftovers, box, receiver);
    EXPECT_FALSE(receiver);
    EXPECT_TRUE(box.grown());
    EXPECT_TRUE(leftovers.empty());
}

TEST_F(DeferredLightingPathTest, TheFinalPassDrawsOnlyFinalPassesOfEntriesWithASubShader) {
    const std::vector<RenderQueueEntry> queue = {at(0, prepass, 5), at(1, none, 5), at(2, prepass, 5)};
    walk.entries = queue.data();
    walk.count = static_cast<int32_t>(queue.size());
    // The order holds indices into the entries: entry 2 is drawn, entry 1 is skipped, then entry 0
    // is drawn.
    const uint32_t order[3] = {2, 1, 0};
    walk.order = order;
    drawPrepassFinalEntries(walk);
    EXPECT_EQ(forwardLog(), (Lines{"draw 2/0", "draw 0/0"}));
}

// The final pass writes each object's ambient harmonics: a probe-lit object
// reads the camera's probe set (every probe 0.5 in its first coefficient), the
// others and every object without a probe set the ambient ones (0.25).
TEST_F(DeferredLightingPathTest, TheFinalPassGivesProbeLitObjectsTheCamerasProbeSet) {
    ProbeSetData data;
    buildProbeGrid(data, ProbeGridShape{});
    DynamicArray<SphericalHarmonicsL2> coefficients(kMemDefault);
    fillFirstCoefficients(data, 0.5f, coefficients);
    CameraRenderParams params;
    params.ambientHarmonics[0] = 0.25f;
    // params keeps the addresses of these locals and walk keeps the address of params, so all of
    // them must outlive the draws below.
    params.probeData = &data;
    params.probeCoefficients = &coefficients;
    RenderNode& probeLit = scene.nodes[0];
    probeLit.renderData.renderFlags = 1u << kRenderFlagLightProbeShift;
    probeLit.lightProbeInterpolation.cell = 0;
    // Four corners weighted 0.25 sum to one, so blending probes that all hold 0.5 gives 4 x 0.25 x
    // 0.5 = 0.5.
    for (float& w : probeLit.lightProbeInterpolation.weights) w = 0.25f;
    // Stays on for all three cases, so the middle one is decided by probeFlags alone.
    walk.probesAvailable = true;
    walk.lighting = &params;
    struct Case {
        const char* name;
        uint8_t probeFlags;
        int32_t node;
        float constant;
    };
    const Case cases[] = {
        {"probe lit", kCameraParamsHasProbes | kCameraParamsHasTetrahedra, 0, 0.5f},
        {"probe lit, no probe set", 0, 0, 0.25f},
        {"not probe lit", kCameraParamsHasProbes | kCameraParamsHasTetrahedra, 1, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.probeFlags = c.probeFlags;
        // A value no case expects. Without it the last case could pass on the 0.25 left by the
        // case before it.
        device.builtinValues().vectors[kBuiltinVectorProbeRedA][3] = -1.0f;
        const std::vector<RenderQueueEntry> queue = {at(c.node, prepass, 5)};
        walk.entries = queue.data();
        walk.count = 1;
        drawPrepassFinalEntries(walk);
        // The red constant term, less the quadratic one (0 here).
        EXPECT_FLOAT_EQ(device.builtinValues().vectors[kBuiltinVectorProbeRedA][3], c.constant);
    }
}

TEST_F(DeferredLightingPathTest, ClearsAndLightBufferChoices) {
    EXPECT_EQ(prepassClearFor(4).clearFlags, 1u) << "clear mode 4 keeps depth and stencil";
    EXPECT_EQ(prepassClearFor(4).setupFlags, 4u);
    EXPECT_EQ(prepassClearFor(1).clearFlags, 7u);
    EXPECT_EQ(prepassClearFor(1).setupFlags, 12u);
    EXPECT_EQ(prepassLightPass(true), 1);
    EXPECT_EQ(prepassLightPass(false), 0);
    // Each start value leaves the result unchanged when no light draws: 0 where lights are added,
    // 1 where the buffer multiplies.
    EXPECT_EQ(prepassLightBufferClear(true), 0.0f);
    EXPECT_EQ(prepassLightBufferClear(false), 1.0f);
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// A null device that logs the colour of every clear.
class ClearColourDevice final : public NullDevice {
public:
    ClearColourDevice() : NullDevice(0) {}
    void clear(uint32_t flags, const float color[4], float depth, int32_t stencil) override {
        clears.push_back(formatString("clear %u colour %.0f", flags, color[0]).c_str());
        NullDevice::clear(flags, color, depth, stencil);
    }
    std::vector<std::string> clears;
};

// The material source is a plain function without state, so the test hands it the current case's
// material through this global.
MaterialAsset* gPrepassMaterial = nullptr;
MaterialAsset* prepassOnly(int32_t kind, int32_t) { return kind == kPrepassLights ? gPrepassMaterial : nullptr; }

// Runs the whole path, from queue entries to the targets it leaves in the camera's slots, with a
// material source under the test's control.
class DeferredLightingPathRunTest : public DeferredPathFixture {
protected:
    void SetUp() override {
        DeferredPathFixture::SetUp();
        startWith(device);
        results.init();
        previous = setDeferredMaterialSource(prepassOnly);
    }
    void TearDown() override {
        setDeferredMaterialSource(previous);
        resetPrepassLightMaterial();
        if (camera->renderPathData != nullptr) camera->renderPathData->releaseFrameData();
        results.release();
        DeferredPathFixture::TearDown();
    }
    CameraRenderContext* makeContext() {
        void* memory = memAllocate(sizeof(RenderNodeData), alignof(RenderNodeData), kMemFrame, 0, ENGINE_MEM_SITE);
        RenderNodeData* data = new (memory) RenderNodeData();
        // Both nodes are appended before nodes() is read, because a later append could move the
        // storage the context points to.
        for (int32_t n = 0; n < 2; ++n) data->queue.appendNode();
        results.renderNodeData = data;
        CameraRenderContext* context = createCameraRenderContext(camera, data, camera->renderPathData);
        context->nodes = data->queue.nodes();
        return context;
    }

    ClearColourDevice device;
    CullingResults results;
    DeferredMaterialSource previous = nullptr;
};

TEST_F(DeferredLightingPathRunTest, WithoutLightsTheFinalPassReadsAnEmptyBufferAndWithoutTheMaterialNone) {
    // Both entries share this shader, so the subShader field alone sends one through the path and
    // the other to the leftovers.
    auto* shader = make<ShaderAsset>(*ShaderAsset::staticDescriptor());
    struct Case {
        const char* what;
        bool material;
        bool highRange;
        // The clear of the light buffer made when no light drew; empty: none made.
        std::string lightBufferClear;
    };
    const Case cases[] = {
        {"low range: the buffer multiplies by one", true, false, "clear 1 colour 1"},
        {"high range: the buffer adds nothing", true, true, "clear 1 colour 0"},
        {"no light material: no light pass, no buffer", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gPrepassMaterial = c.material ? make<MaterialAsset>(*MaterialAsset::staticDescriptor()) : nullptr;
        // A light material kept from the case before must be dropped once the source's answer has
        // changed.
        resetPrepassLightMaterial();
        camera->highRangeActive = c.highRange ? 1 : 0;
        camera->currentTarget = pool->getTemporary(32, 32, kDepth24Stencil, 0, 0, 0, 0, 1);
        ASSERT_NE(camera->currentTarget, nullptr);
        CameraRenderContext* context = makeContext();
        DynamicArray<RenderQueueEntry> queue(kMemFrame);
        for (uint32_t i = 0; i < 2; ++i) {
            RenderQueueEntry entry;
            entry.nodeIndex = i;
            entry.shader = shader;
            // Node 1's shader has no pre-pass sub-shader: it goes forward.
            entry.subShader = i == 1 ? kUnchosenSubShader : 0;
            queue.push_back(entry);
        }
        // Emptied after the setup, so that clears[0] is the first clear the path itself makes.
        device.clears.clear();
        DynamicArray<RenderQueueEntry> leftovers(kMemFrame);
        const DeferredPathTargets targets = renderDeferredLightingPath(*context, queue, leftovers, results);
        ASSERT_EQ(leftovers.size(), 1);
        EXPECT_EQ(leftovers[0].nodeIndex, 1u);
        RenderPathData& slots = *camera->renderPathData;
        RenderTargetTexture* normals = slots.getBuiltinTarget(kBuiltinTargetNormalsSpecular);
        ASSERT_NE(normals, nullptr);
        // The base pass's depth belongs to the normals target, so later passes get that target
        // back to test depth against.
        EXPECT_EQ(targets.depthTarget, normals);
        ASSERT_FALSE(device.clears.empty());
        EXPECT_EQ(device.clears[0], "clear 7 colour 0") << "the base pass clears colour, depth and stencil";
        RenderTargetTexture* lightBuffer = slots.getBuiltinTarget(kBuiltinTargetLightBuffer);
        if (c.lightBufferClear.empty()) {
            EXPECT_EQ(lightBuffer, nullptr);
        } else {
            ASSERT_NE(lightBuffer, nullptr);
            EXPECT_EQ(lightBuffer->getWidth(), kEmptyLightBufferSize);
            EXPECT_EQ(lightBuffer->getHeight(), kEmptyLightBufferSize);
            EXPECT_NE(std::find(device.clears.begin(), device.clears.end(), c.lightBufferClear), device.clears.end());
        }
        // The slots are emptied between cases; otherwise the last case, which expects no light
        // buffer, would find the one made before it.
        slots.releaseFrameData();
        results.release();
        // Readies the results for the next case, and for the release in TearDown after the last
        // one.
        results.init();
        pool->release(camera->currentTarget);
        camera->currentTarget = nullptr;
    }
}

}  // namespace
}  // namespace engine::test
