// The forward path with the lighting library's light set-ups and device
// writes: objects of a camera's light set, each with its ranked light list,
// drawn on the recording device. The light writes are the real ones, wrapped
// so that the log shows each write and the colour it left on the device.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings/QualityTestHelpers.h"
#include "core/memory/GlobalAllocator.h"
#include "core/threads/JobScheduler.h"
#include "drawing/nodes/CameraRenderParams.h"
#include "drawing/nodes/RendererDrawInfo.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "lighting/lights/ObjectLightSetup.h"
#include "lighting/probes/ProbeSetBuilder.h"
#include "render/culling/ObjectLightLists.h"
#include "render/paths/ForwardLightServices.h"
#include "render/paths/ForwardPathSlots.h"
#include "render/paths/ForwardTestScene.h"

namespace engine::test {
namespace {

using Lines = std::vector<std::string>;

ForwardPathServices& realServices() {
    static ForwardPathServices services;
    return services;
}

std::string colorLine(const char* what, GraphicsDevice& device, int32_t vector) {
    const float* c = device.builtinValues().vectors[vector];
    char text[96];
    std::snprintf(text, sizeof(text), "%s %.2f %.2f %.2f", what, double(c[0]), double(c[1]), double(c[2]));
    return text;
}

// The quality fixture keeps the stored preferences in a fresh folder, so the
// tests may pick quality levels.
class ForwardLightServicesTest : public QualityFixture {
protected:
    void SetUp() override {
        QualityFixture::SetUp();
        forwardLog().clear();
        const int32_t viewport[4] = {0, 0, 200, 100};
        device.setViewport(viewport);
        // A forward base and an additive pass; the sub-shader lists lights
        // and has an additive pass.
        lit.flags[0] = 0;
        lit.flags[1] = 1;
        lit.passes = {passOf(kPassLightForwardBase, 1), passOf(kPassLightForwardAdd, 2)};
    }
    void TearDown() override {
        setGlobalManager(kQualityLevelManagerSlot, nullptr);
        forwardLog().clear();
        QualityFixture::TearDown();
    }

    // Record 0 is the main light when `main`; colours tell the lights apart.
    ActiveLight& addLight(int32_t type, int32_t renderMode, float red) {
        LightSharedData* data = LightSharedData::create(kMemDefault);
        data->lightType = type;
        data->range = 10.0f;
        data->ownerInstanceId = 200 + set.lights.size();
        data->gpuRecord.color = Vector4(red, 0.0f, 0.0f, 1.0f);
        data->gpuRecord.type = type;
        ActiveLight& light = set.appendRecord();
        light.light = data;
        light.lightType = type;
        light.renderMode = renderMode;
        light.cullingMask = ~0u;
        light.positionAndRange = Vector4(0.0f, 0.0f, 5.0f, 10.0f);
        light.screenRects[0] = LightScreenRect{0.25f, 0.25f, 0.5f, 0.5f};
        if (type == kLightDirectional) ++set.directionalCount;
        return light;
    }
    // Node n's ranked list: the set's records of `lights[n]`.
    void setLists(const std::vector<std::vector<uint32_t>>& lights) {
        lists.entries.clear();
        lists.offsets.clear();
        for (const std::vector<uint32_t>& list : lights) {
            lists.offsets.push_back(static_cast<uint32_t>(lists.entries.size()));
            float importance = 10.0f;
            for (uint32_t index : list) lists.entries.push_back({index, importance--});
        }
        lists.offsets.push_back(static_cast<uint32_t>(lists.entries.size()));
    }

    void render(const std::vector<RenderQueueEntry>& queue) {
        services = scene.services();
        installForwardLightServices(services);
        realServices() = services;
        services.applyBaseLights = [](void* user, GraphicsDevice& d, ShaderPassContext& c, const ObjectLightSetup& s) {
            realServices().applyBaseLights(user, d, c, s);
            logLine(colorLine("base", d, kBuiltinVectorMainLightColor));
        };
        services.applyExtraLight = [](void* user, GraphicsDevice& d, ShaderPassContext& c, const ActiveLight& l,
                                      float fade) {
            realServices().applyExtraLight(user, d, c, l, fade);
            logLine(colorLine("extra", d, kBuiltinVectorMainLightColor));
        };
        services.applyVertexLights = [](void* user, GraphicsDevice& d, ShaderPassContext& c,
                                        const ObjectLightSetup& s) {
            realServices().applyVertexLights(user, d, c, s);
            logLine(colorLine("vertex", d, kBuiltinVectorLightColor0));
        };
        ForwardPathInputs in = scene.inputs();
        in.pixelLightCount = pixelLights;
        in.lights = &set;
        in.lightLists = &lists;
        renderForwardPath(in, queue.data(), static_cast<int32_t>(queue.size()), true, false, true, 0, services);
    }

    Lines lightAndDrawLines() const {
        Lines lines;
        for (const std::string& line : forwardLog())
            if (line.compare(0, 4, "base") == 0 || line.compare(0, 5, "extra") == 0 ||
                line.compare(0, 6, "vertex") == 0 || line.compare(0, 4, "draw") == 0 ||
                line.compare(0, 7, "scissor") == 0 || line.compare(0, 5, "apply") == 0)
                lines.push_back(line);
        return lines;
    }

    ForwardRecordingDevice device;
    ForwardScene scene{3};
    ForwardPathServices services;
    ActiveLightSet set{kMemDefault};
    ObjectLightLists lists;
    FakeShader lit;
    int32_t pixelLights = 4;
};

TEST_F(ForwardLightServicesTest, BasePassThenOneScissoredAdditivePassPerPixelLight) {
    set.hasMainLight = 1;
    addLight(kLightDirectional, kLightRenderAuto, 0.5f);
    addLight(kLightPoint, kLightRenderImportant, 0.25f);
    addLight(kLightPoint, kLightRenderImportant, 0.75f);
    setLists({{0, 1, 2}});
    render({scene.entry(0, lit)});
    const Lines expected = {"base 0.50 0.00 0.00", "apply 1", "draw 0/0",
                            "extra 0.25 0.00 0.00", "scissor 50,25,100,50", "apply 2", "draw 0/0", "scissor off",
                            "extra 0.75 0.00 0.00", "scissor 50,25,100,50", "apply 2", "draw 0/0", "scissor off"};
    EXPECT_EQ(lightAndDrawLines(), expected);
}

TEST_F(ForwardLightServicesTest, LightsPastThePixelLimitAreVertexLitInTheBasePass) {
    set.hasMainLight = 1;
    addLight(kLightDirectional, kLightRenderAuto, 0.5f);
    addLight(kLightPoint, kLightRenderAuto, 0.25f);
    addLight(kLightPoint, kLightRenderAuto, 0.75f);
    setLists({{0, 1, 2}});
    pixelLights = 1;
    render({scene.entry(0, lit)});
    // One additive pass; the other point light is lit per vertex in the base pass.
    EXPECT_EQ(linesStartingWith("extra").size(), 1u);
    EXPECT_EQ(linesStartingWith("draw").size(), 2u);
    EXPECT_EQ(linesStartingWith("base"), (Lines{"base 0.50 0.00 0.00"}));
    // The base pass left the vertex light's colour (the additive light writes its own slots).
    const float red = device.builtinValues().vectors[kBuiltinVectorLightColor0][0];
    EXPECT_GT(red, 0.0f);
    EXPECT_LE(red, 0.75f);
}

TEST_F(ForwardLightServicesTest, EqualSetUpsShareOneLightWriteAndOthersWriteAgain) {
    set.hasMainLight = 1;
    addLight(kLightDirectional, kLightRenderAuto, 0.5f);
    addLight(kLightPoint, kLightRenderImportant, 0.25f);
    // Nodes 0 and 1 see only the main light; node 2 also the point light.
    setLists({{0}, {0}, {0, 1}});
    FakeShader baseOnly = lit;
    baseOnly.passes = {passOf(kPassLightForwardBase, 1)};
    std::vector<RenderQueueEntry> queue = {scene.entry(0, baseOnly), scene.entry(1, baseOnly),
                                           scene.entry(2, baseOnly)};
    for (RenderQueueEntry& entry : queue) entry.distanceKey = 1.0f;
    render(queue);
    // Node 2's set-up lists a pixel light: a second base write.
    EXPECT_EQ(linesStartingWith("base").size(), 2u);
    EXPECT_EQ(linesStartingWith("draw").size(), 3u);
}

TEST_F(ForwardLightServicesTest, WithoutLightsObjectsDrawUnlitWithTheAmbientHarmonics) {
    setLists({{}});
    render({scene.entry(0, lit)});
    EXPECT_EQ(linesStartingWith("base"), (Lines{"base 0.00 0.00 0.00"}));
    EXPECT_TRUE(linesStartingWith("extra").empty());
    EXPECT_EQ(linesStartingWith("draw").size(), 1u);
}

TEST_F(ForwardLightServicesTest, TheQualityLevelSetsTheExtraPixelLights) {
    set.hasMainLight = 1;
    addLight(kLightDirectional, kLightRenderAuto, 0.5f);
    for (int32_t i = 0; i < 3; ++i) addLight(kLightPoint, kLightRenderAuto, 0.25f);
    setLists({{0, 1, 2, 3}});
    EXPECT_EQ(currentPixelLightCount(), kDefaultPixelLightCount) << "no quality levels";
    setGlobalManager(kQualityLevelManagerSlot, &manager);
    struct Case {
        int32_t level;
        size_t extraLights;
    };
    // The default levels' counts: 0, 0, 1, 2, 3, 4.
    const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        forwardLog().clear();
        manager.setCurrentLevel(c.level, false);
        pixelLights = currentPixelLightCount();
        render({scene.entry(0, lit)});
        EXPECT_EQ(linesStartingWith("extra").size(), c.extraLights);
        EXPECT_EQ(linesStartingWith("draw").size(), 1 + c.extraLights);
        EXPECT_EQ(linesStartingWith("base").size(), 1u);
    }
}

// A probe-lit object's harmonics come from the camera's probe set (every
// probe 0.5 in its first coefficient, the ambient 0.125 everywhere), with and
// without lights this render; without a probe set they are the ambient ones.
TEST_F(ForwardLightServicesTest, AProbeLitObjectTakesItsHarmonicsFromTheCamerasProbeSet) {
    ProbeSetData data;
    buildProbeGrid(data, ProbeGridShape{});
    DynamicArray<SphericalHarmonicsL2> coefficients(kMemDefault);
    fillFirstCoefficients(data, 0.5f, coefficients);
    CameraRenderParams params;
    for (float& c : params.ambientHarmonics) c = 0.125f;
    params.probeData = &data;
    params.probeCoefficients = &coefficients;
    RenderNode node;
    node.renderData.renderFlags = 1u << kRenderFlagLightProbeShift;
    node.lightProbeInterpolation.cell = 0;
    for (float& w : node.lightProbeInterpolation.weights) w = 0.25f;
    addLight(kLightPoint, kLightRenderAuto, 0.5f);
    ForwardLightSettings settings;
    settings.nodeFlags = kLightSetupProbeLighting;
    settings.params = &params;
    struct Case {
        const char* name;
        uint8_t probeFlags;
        bool lights;
        float first, second;
    };
    const Case cases[] = {
        {"probes, no lights", kCameraParamsHasProbes | kCameraParamsHasTetrahedra, false, 0.5f, 0.0f},
        {"probes and lights", kCameraParamsHasProbes | kCameraParamsHasTetrahedra, true, 0.5f, 0.0f},
        {"no probe set", 0, true, 0.125f, 0.125f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        params.probeFlags = c.probeFlags;
        settings.lights = c.lights ? &set : nullptr;
        DynamicArray<uint8_t> block(kMemDefault);
        buildForwardLightSetup(nullptr, node, -1, settings, block);
        ASSERT_GE(block.size(), static_cast<int32_t>(sizeof(ObjectLightSetup)));
        ObjectLightSetup setup;
        std::memcpy(&setup, block.data(), sizeof(setup));
        EXPECT_FLOAT_EQ(setup.sh[0], c.first);
        EXPECT_FLOAT_EQ(setup.sh[1], c.second);
    }
}

// The engine's set-up builder called from the job workers by the walk in
// chunks: every entry's set-up and draw records as the walk on the calling
// thread builds them (lists of one to four lights, point lights past the
// pixel limit lit per vertex, nodes without a list).
TEST_F(ForwardLightServicesTest, SetUpsBuiltOnTheWorkersAreTheCallingThreadsOnes) {
    if (!GlobalAllocator::instance().isReady()) initMainThreadMemory();
    constexpr int32_t kNodes = 1500;
    set.hasMainLight = 1;
    addLight(kLightDirectional, kLightRenderAuto, 0.5f);
    for (int32_t i = 0; i < 4; ++i) addLight(kLightPoint, kLightRenderAuto, 0.25f + 0.125f * static_cast<float>(i));
    std::vector<std::vector<uint32_t>> ranked;
    for (int32_t n = 0; n < kNodes - 3; ++n) {
        std::vector<uint32_t> list = {0};
        for (uint32_t k = 1; k <= static_cast<uint32_t>((n / 7) % 5); ++k) list.push_back(k);
        ranked.push_back(list);
    }
    setLists(ranked);  // the last three nodes are past the lists: the main light alone
    pixelLights = 2;
    scene.resize(kNodes);
    std::vector<RenderQueueEntry> queue;
    for (int32_t n = 0; n < kNodes; ++n) queue.push_back(scene.entry(n, lit));
    services = scene.services();
    installForwardLightServices(services);
    ForwardPathInputs in = scene.inputs();
    in.pixelLightCount = pixelLights;
    in.lights = &set;
    in.lightLists = &lists;
    const auto walk = [&](ForwardRenderPass& pass, const ForwardPathServices& with) {
        pass.inputs = in;
        pass.services = &with;
        pass.opaque = true;
        assignEntryRange(pass.entries, queue.data(), queue.data() + queue.size());
        prepareForwardEntries(pass);
    };
    ForwardRenderPass serial(kMemFrame);
    walk(serial, services);
    createJobScheduler(nullptr, "Forward Light Test", 3);
    ForwardPathServices onWorkers = services;
    onWorkers.walkOnWorkers = true;
    ForwardRenderPass chunked(kMemFrame);
    walk(chunked, onWorkers);
    destroyJobScheduler();
    EXPECT_GT(chunked.lightBlock.size(), serial.lightBlock.size()) << "the walk ran in chunks";
    for (int32_t e = 0; e < kNodes; ++e) {
        SCOPED_TRACE("entry " + std::to_string(e));
        const ObjectLightSetup& a = serial.lightSetupOf(e);
        const ObjectLightSetup& b = chunked.lightSetupOf(e);
        ASSERT_EQ(a.pixelLightCount, b.pixelLightCount);
        ASSERT_EQ(a.vertexLightCount, b.vertexLightCount);
        EXPECT_EQ(std::memcmp(&a, &b, static_cast<size_t>(lightSetupBytes(a.pixelLightCount + a.vertexLightCount))), 0);
    }
    ASSERT_EQ(chunked.draws.size(), serial.draws.size());
    for (int32_t d = 0; d < serial.draws.size(); ++d) {
        EXPECT_EQ(chunked.draws[d].entryIndex, serial.draws[d].entryIndex);
        EXPECT_EQ(chunked.draws[d].drawKey, serial.draws[d].drawKey);
    }
}

}  // namespace
}  // namespace engine::test
