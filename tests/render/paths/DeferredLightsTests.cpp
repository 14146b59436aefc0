// One light of the deferred paths on a recording device: the stencil, raster
// and depth states and the shape draws of a table of lights, the fade vectors
// and blend factors of the passes, shadow-map keeping and volume scales.

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <deque>
#include <string>
#include <vector>

#include "app/settings/BuildConfiguration.h"
#include "lighting/lights/ActiveLightSet.h"
#include "render/culling/CullingResults.h"
#include "lighting/lights/LightSharedData.h"
#include "render/culling/CullingTypes.h"
#include "render/paths/DeferredLights.h"
#include "render/paths/DeferredShadingPass.h"
#include "gfx/device/materials/MaterialAsset.h"
#include "render/camera/CameraTestHelpers.h"
#include "render/paths/DeferredTestSupport.h"
#include "render/paths/ForwardTestScene.h"
#include "gfx/textures/targets/RenderTargetTexture.h"
#include "lighting/probes/IntermediateTargetCache.h"
#include "render/paths/BuildSwitchesSupport.h"
#include "render/paths/CameraRenderContext.h"
#include "render/paths/ForwardPassHelpers.h"

namespace engine::test {

using Lines = std::vector<std::string>;

namespace {

// One light and the log it must give. Both fixtures below use it, one to check the planned states
// and one to check the complete draw, so the wording of the log differs between their tables.
struct LightCase {
    const char* what;
    int32_t type;
    // A volume that crosses neither plane gets the extra marking draw when it is a point light
    // without a bake index. Crossing the near plane switches a point light to cull 1 and depth 5.
    bool crossesNear;
    bool crossesFar;
    // -1 stands for a light that is not baked; 0 is already a valid index.
    int32_t bakeIndex;
    int32_t bakeMode;
    // All ones lights each layer. A cleared bit leaves that layer out, which the stencil test
    // handles through the layer's channel.
    uint32_t cullingMask;
    Lines log;
};

// Checks the plan and its states without a camera, materials or meshes: the two callbacks write
// lines into the device's own log, so shape draws and passes appear between the state changes in
// call order.
class DeferredLightsTest : public ::testing::Test {
protected:
    // Gives back the reference each light's data was created with. Doing it here covers tests that
    // stop at a failed assertion too.
    void TearDown() override {
        for (LightSharedData* data : shared) data->releaseReference();
    }
    // The returned ActiveLight only points to its shared data, which the fixture holds until
    // TearDown, so the light may be copied or dropped freely within a test. The range is written
    // twice, in the data and as the fourth component of the position, and the two must agree.
    ActiveLight makeLight(int32_t type, bool near, bool far, int32_t bakeIndex, int32_t bakeMode, uint32_t mask) {
        LightSharedData* data = LightSharedData::create(kMemDefault);
        data->lightType = type;
        data->bakeIndex = bakeIndex;
        data->bakeMode = bakeMode;
        data->cullingMask = mask;
        data->range = 4.0f;
        data->spotAngle = 90.0f;
        shared.push_back(data);
        ActiveLight light;
        light.light = data;
        light.lightType = type;
        light.crossesNearPlane = near ? 1 : 0;
        light.crossesFarPlane = far ? 1 : 0;
        light.positionAndRange = Vector4(1.0f, 2.0f, 3.0f, 4.0f);
        return light;
    }
    // The user pointer is the device given to DeferredLightDraw. The same callback serves the
    // marking draw and the light draw, told apart by the flag.
    static void drawShape(void* user, const DeferredLightPlan& plan, bool marking) {
        static_cast<StateLogDevice*>(user)->log.push_back(std::string(marking ? "mark " : "draw ") +
                                                            (plan.fullScreen ? "quad" : "volume"));
    }
    static void applyPass(void* user, const DeferredLightPlan&, int32_t pass) {
        static_cast<StateLogDevice*>(user)->log.push_back("light pass " + std::to_string(pass));
    }

    StateLogDevice device;
    std::vector<LightSharedData*> shared;
    // Four different values, so a component that was zeroed, moved or replaced shows up in the
    // fade vectors.
    const float fades[4] = {0.1f, 0.2f, 0.3f, 0.4f};
};

// The stencil values build on those of the base pass: 0x80 for an object it drew and 0x40 for one
// without a lightmap. The marking draw writes 0x10, and 0x08 is channel 3, which stands for layer
// 2 here. With layer 2 left out the light reads 0x80 + 0x10 + 0x08 = 0x98 against 0x90, so the
// channel bit must be absent. With an all-ones mask the channel drops out and it reads 0x90.
TEST_F(DeferredLightsTest, ATableOfLightsSetsItsStencilRasterAndDepthStatesAndDrawsItsShape) {
    // Excluded layers 2 and 5: layer 5 (the higher) gets channel 2, layer 2 channel 3.
    LayerChannelMap channels;
    channels.build((1u << 2) | (1u << 5));
    // Each bit but layer 2's stays set, so layer 5 keeps its channel in the map but plays no part
    // in this light's stencil values.
    const uint32_t leavesOutLayer2 = ~(1u << 2);
    const LightCase cases[] = {
        {"directional",
         kCasterLightSun, false, false, -1, 4, 0xFFFFFFFFu,
         {"light pass 0", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80", "cull 2", "depth 4", "draw quad"}},
        {"point holding the camera (near plane only)",
         kCasterLightPoint, true, false, -1, 4, 0xFFFFFFFFu,
         {"light pass 0", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80", "cull 1", "depth 5",
          "draw volume"}},
        {"marked point, one layer left out",
         kCasterLightPoint, false, false, -1, 4, leavesOutLayer2,
         {"colour mask 0", "cull 0", "depth 4", "stencil read 0xFF write 0x10 cmp 6 ops 0/0/5 ref 0xC8",
          "mark volume", "colour mask 15", "light pass 0",
          "stencil read 0x98 write 0x10 cmp 3 ops 1/1/1 ref 0x90", "cull 2", "depth 4", "draw volume"}},
        {"marked point, all-ones mask",
         kCasterLightPoint, false, false, -1, 4, 0xFFFFFFFFu,
         {"colour mask 0", "cull 0", "depth 4", "stencil read 0xFF write 0x10 cmp 8 ops 0/0/5 ref 0xC0",
          "mark volume", "colour mask 15", "light pass 0",
          "stencil read 0x90 write 0x10 cmp 3 ops 1/1/1 ref 0x90", "cull 2", "depth 4", "draw volume"}},
        {"spot crossing the far plane",
         kCasterLightSpot, false, true, -1, 4, 0xFFFFFFFFu,
         {"light pass 0", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80", "cull 2", "depth 4",
          "draw volume"}},
        {"spot crossing both planes",
         kCasterLightSpot, true, true, -1, 4, 0xFFFFFFFFu,
         {"light pass 0", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80", "cull 2", "depth 4",
          "draw quad"}},
        {"baked with bake mode 1: dynamically lit objects only",
         kCasterLightPoint, false, false, 3, 1, 0xFFFFFFFFu,
         {"light pass 0", "stencil read 0xC0 write 0xFF cmp 3 ops 0/0/0 ref 0xC0", "cull 2", "depth 4",
          "draw volume"}},
        {"baked with another mode: two passes",
         kCasterLightPoint, false, false, 3, 2, 0xFFFFFFFFu,
         {"light pass 0", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0xC0", "cull 2", "depth 4",
          "draw volume", "light pass 1", "stencil read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80", "cull 2",
          "depth 4", "draw volume"}},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case is compared with the whole log, so lines of the previous light must be gone.
        device.log.clear();
        const ActiveLight light = makeLight(c.type, c.crossesNear, c.crossesFar, c.bakeIndex, c.bakeMode, c.cullingMask);
        // The plan settles states and passes in advance; the draw below only carries them out. The
        // false asks for the low-range variant, and 0.75 enters the fade vectors, not the log.
        const DeferredLightPlan plan = planDeferredLight(light, channels, false, fades, 0.75f);
        drawDeferredLightPasses(device, plan, DeferredLightDraw{&drawShape, &applyPass, &device});
        EXPECT_EQ(device.log, c.log);
    }
}

// A baked light with mode 2 has two passes, and they split the last two fades between them: pass 0
// carries 0.3 and 0.4 in its second vector and zeros in its first, pass 1 the other way round. The
// second vector starts with 1 - 0.75 = 0.25 in both passes, and the 0.2 stays in place throughout.
TEST_F(DeferredLightsTest, FadeVectorsAndBlendFactorsFollowThePassAndTheRange) {
    const ActiveLight baked = makeLight(kCasterLightPoint, false, false, 1, 2, 0xFFFFFFFFu);
    const DeferredLightPlan ldr = planDeferredLight(baked, LayerChannelMap{}, false, fades, 0.75f);
    ASSERT_EQ(ldr.passCount, 2);
    // Copied into vectors because EXPECT_EQ on the raw arrays would compare addresses instead of
    // the four values.
    const std::vector<float> pass0first(ldr.passes[0].fadeFirst, ldr.passes[0].fadeFirst + 4);
    const std::vector<float> pass0second(ldr.passes[0].fadeSecond, ldr.passes[0].fadeSecond + 4);
    const std::vector<float> pass1first(ldr.passes[1].fadeFirst, ldr.passes[1].fadeFirst + 4);
    const std::vector<float> pass1second(ldr.passes[1].fadeSecond, ldr.passes[1].fadeSecond + 4);
    EXPECT_EQ(pass0first, (std::vector<float>{0.1f, 0.2f, 0.0f, 0.0f}));
    EXPECT_EQ(pass0second, (std::vector<float>{0.25f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(pass1first, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(pass1second, (std::vector<float>{0.25f, 0.2f, 0.0f, 0.0f}));
    EXPECT_EQ(ldr.blendA, 2.0f);
    EXPECT_EQ(ldr.blendB, 0.0f);
    // Only the range argument differs from the plan above, so the change from 2 and 0 to 1 and 1
    // comes from it alone.
    const DeferredLightPlan hdr = planDeferredLight(baked, LayerChannelMap{}, true, fades, 0.75f);
    EXPECT_EQ(hdr.blendA, 1.0f);
    EXPECT_EQ(hdr.blendB, 1.0f);
}

TEST_F(DeferredLightsTest, BakeStatesShadowTypesAndShadowMapKeeping) {
    LightSharedData* data = LightSharedData::create(kMemDefault);
    shared.push_back(data);
    struct Bake {
        int32_t type, index, mode, state;
    };
    // An area light gives state 2 even without a bake index. A point light without an index gives
    // 0 although its mode is 1, so the index is what makes the mode count; from index 0 on, mode 1
    // gives 1 and mode 4 gives 2.
    for (const Bake& b : {Bake{kCasterLightArea, -1, 4, 2}, Bake{kCasterLightPoint, -1, 1, 0},
                          Bake{kCasterLightPoint, 0, 1, 1}, Bake{kCasterLightPoint, 0, 4, 2}}) {
        data->lightType = b.type;
        data->bakeIndex = b.index;
        data->bakeMode = b.mode;
        EXPECT_EQ(deferredLightBakeState(*data), b.state) << b.type << " " << b.index << " " << b.mode;
    }
    // Quality limits the type but does not raise it: soft shadows (2) become hard (1) at quality
    // 1, while a light without shadows stays at 0.
    EXPECT_EQ(effectiveDeferredShadowType(2, 1), 1) << "quality 1 forces hard shadows";
    EXPECT_EQ(effectiveDeferredShadowType(2, 2), 2);
    EXPECT_EQ(effectiveDeferredShadowType(0, 1), 0);

    struct Keep {
        bool stereo, receiver, cascades, directional, kept;
    };
    // Stereo keeps the map even without a receiver. Otherwise a receiver is required, and a
    // directional light needs cascades as well; for other lights the cascades make no difference,
    // as the third and the last row show.
    for (const Keep& k : {Keep{true, false, false, true, true}, Keep{false, false, true, false, false},
                          Keep{false, true, true, false, true}, Keep{false, true, false, true, false},
                          Keep{false, true, true, true, true}, Keep{false, true, false, false, true}}) {
        EXPECT_EQ(keepsDeferredShadowMap(k.stereo, k.receiver, k.cascades, k.directional), k.kept)
            << k.stereo << k.receiver << k.cascades << k.directional;
    }
}

// The sphere takes its place from the light's own position: the matrix passed in is identity, yet
// the result is at 1 and 3. The cone takes its place from the matrix passed in, so it lands at 5
// and not at the light's 1.
TEST_F(DeferredLightsTest, VolumesScaleByTheRangeAndConesByTheSpotAngle) {
    ActiveLight point = makeLight(kCasterLightPoint, false, false, -1, 4, ~0u);
    const Matrix4x4 sphere = lightVolumeMatrix(point, Matrix4x4::identity());
    EXPECT_FLOAT_EQ(sphere.m[0], 4.0f);
    EXPECT_FLOAT_EQ(sphere.m[10], 4.0f);
    EXPECT_FLOAT_EQ(sphere.m[12], 1.0f);
    EXPECT_FLOAT_EQ(sphere.m[14], 3.0f);
    // The choice of sphere mesh depends on how much of the screen the light covers. The limit lies
    // between 0.1 and 0.6 of the height, and only the first rectangle is set here.
    point.screenRects[0].height = 0.1f;
    EXPECT_FALSE(usesLargeLightSphere(point));
    point.screenRects[0].height = 0.6f;
    EXPECT_TRUE(usesLargeLightSphere(point));

    // A 90-degree spot: cot(45) = 1, so the cone is r wide and r long.
    const ActiveLight spot = makeLight(kCasterLightSpot, false, false, -1, 4, ~0u);
    Matrix4x4 placed = Matrix4x4::identity();
    // Elements 12 to 14 hold the translation. Scaling must multiply the axes only, or this 5 would
    // turn into 20 with a range of 4.
    placed.m[12] = 5.0f;
    const Matrix4x4 cone = lightVolumeMatrix(spot, placed);
    // Width and height go through the trigonometry of the spot angle and may be off by rounding,
    // so they get a tolerance; the length is the plain range.
    EXPECT_NEAR(cone.m[0], 4.0f, 1e-5f);
    EXPECT_NEAR(cone.m[5], 4.0f, 1e-5f);
    EXPECT_FLOAT_EQ(cone.m[10], 4.0f);
    EXPECT_FLOAT_EQ(cone.m[12], 5.0f) << "the position is not scaled";
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// The whole light draw on a recording device: what each light of the table
// sets and draws, in order, with the material passes and mesh draws logged.
class DeferredLightDrawTest : public DeferredPathFixture {
protected:
    // The light services are shared by the whole program, so the current ones are saved before
    // being replaced. The base fixture must be set up first, since the recorder is started on top
    // of it.
    void SetUp() override {
        DeferredPathFixture::SetUp();
        startWith(recorder);
        savedServices = deferredLightServices();
        deferredLightServices() = DeferredLightServices{&logPass, &logMesh, nullptr};
        channels.build((1u << 2) | (1u << 5));
    }
    // Undoes the setup in reverse: services first, then the lights' data, and the base fixture
    // last, so that nothing still refers to what it tears down.
    void TearDown() override {
        deferredLightServices() = savedServices;
        for (LightSharedData* data : shared) data->releaseReference();
        DeferredPathFixture::TearDown();
    }
    // Tells the marking draw from a light pass by its material. The returned array is static
    // because the caller uses the pointer after this function has ended.
    static const uint32_t* logPass(void*, MaterialAsset* material, int32_t pass, ShaderPassContext&) {
        static const uint32_t kChannels[1] = {0u};
        logLine(std::string(material == getSecondaryDefaultMaterial() ? "marking pass " : "light pass ") +
                std::to_string(pass));
        return kChannels;
    }
    // The mesh number is used directly as an index, so it must be 0, 1 or 2. The z scale shows
    // that the light's range reached the matrix: a range of 4 prints as "4".
    static void logMesh(void*, const uint32_t*, int32_t mesh, const Matrix4x4& matrix) {
        const char* names[] = {"small sphere", "large sphere", "cone"};
        char text[64];
        std::snprintf(text, sizeof(text), "mesh %s z-scale %.3g", names[mesh], matrix.m[10]);
        logLine(text);
    }
    // Unlike makeLight, this also computes the derived values, after range and spot angle are set,
    // because the real draw runs on them. The returned reference stays valid when more lights are
    // added, since a deque does not move its elements on emplace_back.
    ActiveLight& addLight(const LightCase& c) {
        LightSharedData* data = LightSharedData::create(kMemDefault);
        data->lightType = c.type;
        data->bakeIndex = c.bakeIndex;
        data->bakeMode = c.bakeMode;
        data->cullingMask = c.cullingMask;
        data->range = 4.0f;
        data->spotAngle = 90.0f;
        data->updateDerived();
        shared.push_back(data);
        lights.emplace_back();
        ActiveLight& light = lights.back();
        light.light = data;
        light.lightType = c.type;
        light.crossesNearPlane = c.crossesNear ? 1 : 0;
        light.crossesFarPlane = c.crossesFar ? 1 : 0;
        light.positionAndRange = Vector4(1.0f, 2.0f, 3.0f, 4.0f);
        // A height of 0.1 is below the limit for the large sphere, so point lights in these tests
        // draw the small one.
        light.screenRects[0] = LightScreenRect{0.25f, 0.25f, 0.5f, 0.1f};
        return light;
    }
    // Fills in what each draw needs; context, inputs, shadow quality and the receiver flag keep
    // their defaults until a test sets them. The frame only points to members of the fixture, so
    // it is cheap to build anew for each light.
    DeferredLightFrame makeFrame() {
        DeferredLightFrame frame;
        frame.camera = camera;
        frame.device = &recorder;
        frame.passContext = &passContext;
        frame.shadowFade = fades;
        frame.channels = &channels;
        return frame;
    }
    DeferredDrawLogDevice recorder;
    ShaderPassContext passContext;
    LayerChannelMap channels;
    DeferredLightServices savedServices;
    std::vector<LightSharedData*> shared;
    // A deque and not a vector: records hold pointers to these lights while further lights are
    // added.
    std::deque<ActiveLight> lights;
    const float fades[4] = {0.1f, 0.2f, 0.3f, 0.4f};
};

// The states match those planned in the table above, now with the material and the real shape
// around them. The marking draw applies its material before turning colour writes off, and the
// light pass comes only after they are back on.
TEST_F(DeferredLightDrawTest, EachLightOfTheTableDrawsItsPassesWithItsStatesAndShape) {
    const uint32_t leavesOutLayer2 = ~(1u << 2);
    const LightCase cases[] = {
        {"directional: a full-screen quad", kCasterLightSun, false, false, -1, 4, ~0u,
         {"light pass 0", "stencil on read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80", "cull 2", "depth 4",
          "quad begin 2"}},
        {"point holding the camera: its sphere, front faces culled", kCasterLightPoint, true, false, -1, 4, ~0u,
         {"light pass 0", "stencil on read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80", "cull 1", "depth 5",
          "mesh small sphere z-scale 4"}},
        {"marked point: marking draw, then the light clears the mark", kCasterLightPoint, false, false, -1, 4,
         leavesOutLayer2,
         {"marking pass 0", "colour mask 0", "cull 0", "depth 4",
          "stencil on read 0xFF write 0x10 cmp 6 ops 0/0/5 ref 0xC8", "mesh small sphere z-scale 4", "colour mask 15",
          "light pass 0", "stencil on read 0x98 write 0x10 cmp 3 ops 1/1/1 ref 0x90", "cull 2", "depth 4",
          "mesh small sphere z-scale 4"}},
        {"spot crossing the far plane: its cone", kCasterLightSpot, false, true, -1, 4, ~0u,
         {"light pass 0", "stencil on read 0x80 write 0xFF cmp 3 ops 0/0/0 ref 0x80", "cull 2", "depth 4",
          "mesh cone z-scale 4"}},
        {"baked with bake mode 1: dynamically lit objects only", kCasterLightPoint, false, false, 3, 1, ~0u,
         {"light pass 0", "stencil on read 0xC0 write 0xFF cmp 3 ops 0/0/0 ref 0xC0", "cull 2", "depth 4",
          "mesh small sphere z-scale 4"}},
        {"marked point with an all-ones mask: marking always passes", kCasterLightPoint, false, false, -1, 4, ~0u,
         {"marking pass 0", "colour mask 0", "cull 0", "depth 4",
          "stencil on read 0xFF write 0x10 cmp 8 ops 0/0/5 ref 0xC0", "mesh small sphere z-scale 4", "colour mask 15",
          "light pass 0", "stencil on read 0x90 write 0x10 cmp 3 ops 1/1/1 ref 0x90", "cull 2", "depth 4",
          "mesh small sphere z-scale 4"}},
    };
    for (const LightCase& c : cases) {
        SCOPED_TRACE(c.what);
        DeferredLightRecord record;
        record.light = &addLight(c);
        DeferredLightFrame frame = makeFrame();
        // Cleared after the light and the frame are ready, so only lines of the draw itself are
        // compared.
        forwardLog().clear();
        renderDeferredLight(frame, record);
        EXPECT_EQ(deferredDrawLines(), c.log);
    }
}

TEST_F(DeferredLightDrawTest, TheListRunsEveryRecordThenTheMainLightAndPutsTheDeviceBack) {
    DeferredLightRecords records;
    // Despite its name this is a spot light. It crosses the far plane, so it needs no marking draw
    // and gives exactly one mesh line.
    const LightCase point{"", kCasterLightSpot, false, true, -1, 4, ~0u, {}};
    const LightCase sun{"", kCasterLightSun, false, false, -1, 4, ~0u, {}};
    DeferredLightRecord first;
    first.light = &addLight(point);
    records.records.push_back(first);
    records.mainLight.light = &addLight(sun);
    // A flag and a view that differ from the defaults, so the checks at the end can tell a real
    // restore from a reset.
    recorder.setRenderModeFlag(true);
    Matrix4x4 view = Matrix4x4::identity();
    view.m[12] = 7.0f;
    recorder.setViewMatrix(&view);

    DeferredLightFrame frame = makeFrame();
    forwardLog().clear();
    renderDeferredLightList(frame, records);
    // Keeps only the lines that begin with a shape draw; rfind with position 0 looks for the
    // prefix at the start of the line and nowhere else.
    const Lines draws = [] {
        Lines out;
        for (const std::string& line : forwardLog())
            if (line.rfind("mesh", 0) == 0 || line.rfind("quad begin", 0) == 0) out.push_back(line);
        return out;
    }();
    EXPECT_EQ(draws, (Lines{"mesh cone z-scale 4", "quad begin 2"})) << "the records first, the main light last";
    ASSERT_FALSE(forwardLog().empty());
    EXPECT_EQ(forwardLog().back(), "stencil off read 0xFF write 0xFF cmp 8 ops 0/0/0 ref 0x0")
        << "the disabled default stencil state closes the lights";
    EXPECT_TRUE(recorder.getRenderModeFlag()) << "the raster flag comes back";
    EXPECT_FLOAT_EQ(recorder.getViewMatrix()->m[12], 7.0f) << "the view the full-screen light replaced comes back";
}

// A map rendered for the light: kept in the camera's cache for the forward
// passes when a forward receiver is in range, else back to the pool after the
// light; a cached map is reused without rendering.
RenderTargetTexture* gFakeMap = nullptr;
// Counts calls of the fake render, which tells reuse of a cached map from a new one. It is set to
// zero before each draw that is checked.
int32_t gMapsRendered = 0;
// Fills the record with defaults and takes a real texture from the pool, so the tests can follow
// who gives it back through the pool's count. The data pointer is not read, which lets tests pass
// any address that is not null.
RenderTargetTexture* renderFakeMap(void*, RefCountedData*, ShadowMapRecord* record) {
    ++gMapsRendered;
    *record = ShadowMapRecord{};
    gFakeMap = getTemporaryRenderTargetPool()->getTemporary(64, 64, kDepth24Stencil, 0, 0, 0, 0, 1);
    return gFakeMap;
}
// The map rendered now reads as texture 5, anything else (a mask) as 6.
void describeFakeMap(RenderTargetTexture* map, TextureId* id, int32_t* width, int32_t* height) {
    *id = map == gFakeMap ? 5 : 6;
    *width = 64;
    *height = 64;
}

TEST_F(DeferredLightDrawTest, AFreshShadowMapStaysForForwardReceiversElseGoesBackAfterTheLight) {
    ForwardShadowServices& services = forwardShadowServices();
    // Copied by value before the services are emptied, so the last line of the test can put them
    // back whole.
    const ForwardShadowServices saved = services;
    services = ForwardShadowServices{};
    services.renderShadowMap = renderFakeMap;
    services.describeMap = describeFakeMap;
    RefCountedData* data = reinterpret_cast<RefCountedData*>(&gMapsRendered);  // never read by the fake
    IntermediateTargetCache* cache = IntermediateTargetCache::create();
    CameraRenderContext* context = createCameraRenderContext(camera, nullptr, camera->renderPathData);
    context->intermediateTargetCache = cache;
    const LightCase pointCase{"", kCasterLightPoint, false, false, -1, 4, ~0u, {}};
    ActiveLight& point = addLight(pointCase);
    point.light->shadowSettings.shadowType = 1;
    // The cache files a kept map under this id, which is why the lookups below ask for 42.
    point.light->ownerInstanceId = 42;

    // The order matters: without a receiver the cache must still be empty afterwards, and the run
    // with a receiver leaves behind the map that the last part of the test reuses.
    for (bool receiver : {false, true}) {
        SCOPED_TRACE(receiver ? "a forward receiver in range" : "no forward receiver");
        gMapsRendered = 0;
        DeferredLightRecord record;
        record.light = &point;
        record.shadowData = data;
        DeferredLightFrame frame = makeFrame();
        frame.context = context;
        // Quality 2 leaves the light's own shadow type as it is.
        frame.qualityShadows = 2;
        frame.forwardReceiverInRange = receiver;
        // Taken before the draw so the difference shows the owner: 0 when the map went back to the
        // pool, 1 when the cache still holds it.
        const int32_t inUseBefore = pool->inUseCount();
        renderDeferredLight(frame, record);
        EXPECT_EQ(gMapsRendered, 1);
        EXPECT_EQ(recorder.builtinValues().textures[kBuiltinTextureShadowMapTexture].textureId, 5u)
            << "the map is bound for the light";
        EXPECT_EQ(recorder.builtinValues().textures[kBuiltinTextureShadowMapTexture].dimensionKind,
                  kTextureDimensionCube)
            << "a point light's map is a cube map: a flat binding hides it from the light's cube sampler";
        ShadowMapRecord* kept = IntermediateTargetCache::find(cache, 42);
        EXPECT_EQ(kept != nullptr, receiver);
        EXPECT_EQ(pool->inUseCount(), inUseBefore + (receiver ? 1 : 0));
    }

    // The cached map is used as it is.
    gMapsRendered = 0;
    // Carries no shadow data, only the cached record. The record belongs to the cache, so the
    // cache must not be emptied before this draw is done.
    DeferredLightRecord cachedRecord;
    cachedRecord.light = &point;
    cachedRecord.cached = IntermediateTargetCache::find(cache, 42);
    DeferredLightFrame frame = makeFrame();
    frame.context = context;
    frame.qualityShadows = 2;
    renderDeferredLight(frame, cachedRecord);
    EXPECT_EQ(gMapsRendered, 0);

    // The kept map is given back to the pool before the cache that refers to it is destroyed.
    IntermediateTargetCache::releaseAll(cache);
    IntermediateTargetCache::destroy(cache);
    services = saved;
}

// A directional light's map as the record it comes with: the cached record
// (no render) or the one the render wrote. Its first matrix becomes the shadow
// and light matrix, its cascades are set, and a mask is collected for a map
// rendered now (mono: the collection hands the map back, so the light does not).
struct CascadeProbe {
    // Test settings and results share this struct: maskTakesMap, maskMade and camera steer the
    // fakes, the other members are written by them. Assigning a fresh CascadeProbe resets both
    // kinds at once.
    int32_t cascadesSet = 0;
    // -1 shows that no cascades were set at all, which a count of 0 would not.
    int32_t cascadeCount = -1;
    float firstMatrixTranslation = 0.0f;
    int32_t masks = 0;
    bool maskTakesMap = false;
    bool maskMade = false;
    RenderTargetTexture* mask = nullptr;
    float cameraViewTranslation = 0.0f;
    CameraComponent* camera = nullptr;
} gCascades;
// Reads the camera's view at the moment the map is drawn, the only time a temporary change of it
// can be seen. The matrix and the cascade count are written after renderFakeMap, because that call
// overwrites the whole record with defaults.
RenderTargetTexture* renderCascadedMap(void* user, RefCountedData* data, ShadowMapRecord* record) {
    if (gCascades.camera != nullptr) gCascades.cameraViewTranslation = gCascades.camera->getWorldToCameraMatrix().m[12];
    RenderTargetTexture* map = renderFakeMap(user, data, record);
    record->shadowMatrices[0].m[12] = 3.0f;
    record->cascadeCount = 4;
    return map;
}
void recordCascades(const ShadowMapRecord& record, ShaderPassContext&) {
    ++gCascades.cascadesSet;
    gCascades.cascadeCount = record.cascadeCount;
    gCascades.firstMatrixTranslation = record.shadowMatrices[0].m[12];
}
RenderTargetTexture* collectFakeMask(void*, const ForwardPathInputs*, const ActiveLight&, RefCountedData*,
                                     RenderTargetTexture* map) {
    ++gCascades.masks;
    // As the real collection does in mono: the map goes back to the pool.
    if (gCascades.maskTakesMap) getTemporaryRenderTargetPool()->release(map);
    // Returns without a mask when the map may already be back in the pool. In that case the light
    // must bind neither of them.
    if (!gCascades.maskMade) return nullptr;
    gCascades.mask = getTemporaryRenderTargetPool()->getTemporary(16, 16, 0, 0, 0, 0, 0, 1);
    return gCascades.mask;
}

// Goes through three sources of a directional light's map: one rendered now in mono, one from a
// cached record, and one rendered during stereo. The translations 3, 5 and 9 differ so that each
// check shows where its matrix came from.
TEST_F(DeferredLightDrawTest, ADirectionalLightBindsItsMapRecordsMatricesAndCascades) {
    ForwardShadowServices& services = forwardShadowServices();
    const ForwardShadowServices saved = services;
    services = ForwardShadowServices{};
    services.renderShadowMap = renderCascadedMap;
    services.describeMap = describeFakeMap;
    services.applyCascades = recordCascades;
    services.collectScreenSpaceShadow = collectFakeMask;
    RefCountedData* data = reinterpret_cast<RefCountedData*>(&gMapsRendered);  // never read by the fakes
    const LightCase sunCase{"", kCasterLightSun, false, false, -1, 4, ~0u, {}};
    ActiveLight& sun = addLight(sunCase);
    sun.light->shadowSettings.shadowType = 1;
    // Refers to the recorder's live values, so it shows the result of each draw without being
    // fetched again.
    const BuiltinValueBlock& builtins = recorder.builtinValues();

    // Rendered now, mono: the collection takes the map back whether or not it
    // made a mask, so the light binds the mask or, failing one, nothing.
    struct MonoCase {
        const char* name;
        bool maskMade;
        TextureId bound;
        float shadowTranslation;
    };
    const MonoCase monoCases[] = {{"mask made: the mask is bound", true, 6, 3.0f},
                                  {"no mask: the map handed back is not bound", false, 0, 0.0f}};
    for (const MonoCase& c : monoCases) {
        SCOPED_TRACE(c.name);
        gCascades = CascadeProbe{};
        gCascades.maskTakesMap = true;
        gCascades.maskMade = c.maskMade;
        gMapsRendered = 0;
        // Texture and matrix go back to zero, since the second case expects both to stay untouched
        // and would otherwise read the 6 and 3.0 of the first.
        recorder.builtinValues().textures[kBuiltinTextureShadowMapTexture].textureId = 0;
        recorder.builtinValues().matrices[kBuiltinMatrixWorldToShadow0][12] = 0.0f;
        DeferredLightRecord record;
        record.light = &sun;
        record.shadowData = data;
        DeferredLightFrame frame = makeFrame();
        frame.qualityShadows = 2;
        const int32_t inUseBefore = pool->inUseCount();
        renderDeferredLight(frame, record);
        EXPECT_EQ(gMapsRendered, 1);
        EXPECT_EQ(gCascades.cascadesSet, 1);
        EXPECT_EQ(gCascades.cascadeCount, 4);
        EXPECT_EQ(gCascades.masks, 1) << "a map rendered now gets its mask";
        // 6 is what describeFakeMap gives for any texture other than the rendered map, so it
        // proves that the mask was bound and not the map, which would read as 5.
        EXPECT_EQ(builtins.textures[kBuiltinTextureShadowMapTexture].textureId, c.bound);
        if (c.bound != 0) {
            EXPECT_EQ(builtins.textures[kBuiltinTextureShadowMapTexture].dimensionKind, kTextureDimension2D);
        }
        EXPECT_FLOAT_EQ(builtins.matrices[kBuiltinMatrixWorldToShadow0][12], c.shadowTranslation);
        if (c.maskMade) {
            EXPECT_FLOAT_EQ(builtins.matrices[kBuiltinMatrixWorldToLight][12], 3.0f);
        }
        EXPECT_EQ(pool->inUseCount(), inUseBefore) << "the map went back once, through the mask; the mask after";
    }
    {
        SCOPED_TRACE("the cached record: its own matrices and cascades, no render, no mask in mono");
        gCascades = CascadeProbe{};
        gMapsRendered = 0;
        ShadowMapRecord cached;
        // A real texture from the pool in a record the test owns; both have to stay alive until
        // the draw returns.
        cached.texture = pool->getTemporary(32, 32, kDepth24Stencil, 0, 0, 0, 0, 1);
        cached.shadowMatrices[0].m[12] = 5.0f;
        cached.cascadeCount = 2;
        DeferredLightRecord record;
        record.light = &sun;
        record.cached = &cached;
        DeferredLightFrame frame = makeFrame();
        frame.qualityShadows = 2;
        renderDeferredLight(frame, record);
        EXPECT_EQ(gMapsRendered, 0);
        EXPECT_EQ(gCascades.cascadeCount, 2);
        EXPECT_FLOAT_EQ(gCascades.firstMatrixTranslation, 5.0f);
        EXPECT_EQ(gCascades.masks, 0);
        EXPECT_FLOAT_EQ(builtins.matrices[kBuiltinMatrixWorldToShadow0][12], 5.0f)
            << "the cached record's matrix, not identity";
        EXPECT_FLOAT_EQ(builtins.matrices[kBuiltinMatrixWorldToLight][12], 5.0f);
        // The light does not give back a map that came cached, so the test does it here.
        pool->release(cached.texture);
    }
    {
        SCOPED_TRACE("a stereo render draws the map with the camera's mono matrices");
        gCascades = CascadeProbe{};
        gCascades.camera = camera;
        Matrix4x4 eye = Matrix4x4::identity();
        // The eye's view is moved by 1 and the mono view by 9, so the value read while the map is
        // drawn says which of the two was active.
        eye.m[12] = 1.0f;
        camera->setWorldToCameraMatrix(eye);
        ForwardPathInputs inputs;
        inputs.camera = camera;
        inputs.stereoActive = true;
        inputs.monoWorldToCamera = Matrix4x4::identity();
        inputs.monoWorldToCamera.m[12] = 9.0f;
        inputs.monoProjection = camera->getProjectionMatrix();
        DeferredLightRecord record;
        record.light = &sun;
        record.shadowData = data;
        DeferredLightFrame frame = makeFrame();
        frame.qualityShadows = 2;
        frame.inputs = &inputs;
        renderDeferredLight(frame, record);
        EXPECT_FLOAT_EQ(gCascades.cameraViewTranslation, 9.0f) << "the mono view while the map is drawn";
        EXPECT_FLOAT_EQ(camera->getWorldToCameraMatrix().m[12], 1.0f) << "the eye's view afterwards";
        // A stereo draw keeps its map, and this probe's mask collection does not take it either,
        // so the test returns it to the pool.
        if (gFakeMap != nullptr) pool->release(gFakeMap);
    }
    services = saved;
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// The build's switch for the shadows of lights other than directional ones,
// read through the forward path's inputs: with it off a spot light's map is
// not drawn (nor its shadow data made), the directional light's is either
// way. Both deferred paths make their light records this way.
const char* gSunShadow = "sun";
// The address of the text serves as shadow data and the text itself as the name in the log, so
// each drawn map names its light.
const char* gSpotShadow = "spot";
std::vector<std::string> gMapsDrawnFor;
// Picks the tag by light type and hands it out as counted data. It is not a real object: its
// reference count must not be touched, and only renderTaggedMap may read it, as text.
RefCountedData* tagShadowData(void*, const ForwardPathInputs*, const ActiveLight& light, const CornerBox&) {
    const char* tag = light.lightType == kCasterLightSun ? gSunShadow : gSpotShadow;
    return reinterpret_cast<RefCountedData*>(const_cast<char*>(tag));
}
// Notes the light before rendering, so gMapsDrawnFor lists the lights in the order in which their
// maps were drawn.
RenderTargetTexture* renderTaggedMap(void* user, RefCountedData* data, ShadowMapRecord* record) {
    gMapsDrawnFor.emplace_back(reinterpret_cast<const char*>(data));
    return renderFakeMap(user, data, record);
}

// The shadow services emptied for a test, put back afterwards.
struct EmptiedShadowServices {
    // The copy is made in the initialiser list, before the body empties the services; the other
    // way round, the empty set would be saved.
    EmptiedShadowServices() : saved(forwardShadowServices()) { forwardShadowServices() = ForwardShadowServices{}; }
    ~EmptiedShadowServices() { forwardShadowServices() = saved; }
    ForwardShadowServices saved;
};

// Follows the switches through both steps: first whether the records get shadow data at all, then
// whether a map is drawn. With the other lights' switch off the spot light has no data, so the log
// holds "sun" alone.
TEST_F(DeferredLightDrawTest, TheBuildsShadowSwitchesDecideWhichLightsGetMaps) {
    const EmptiedShadowServices emptied;
    ForwardShadowServices& services = forwardShadowServices();
    services.computeShadowData = tagShadowData;
    services.renderShadowMap = renderTaggedMap;
    services.describeMap = describeFakeMap;
    quality->setShadowMode(2);

    struct Case {
        const char* name;
        bool installed;
        uint8_t shadows;
        uint8_t otherLightShadows;
        // In drawing order: the spot light is an ordinary record and comes first, the directional
        // one is the main light and comes last.
        std::vector<std::string> drawn;
    };
    const Case cases[] = {
        {"no build configuration: both maps", false, 1, 1, {"spot", "sun"}},
        {"both switches on: both maps", true, 1, 1, {"spot", "sun"}},
        {"other lights' shadows off: the directional light's map only", true, 1, 0, {"sun"}},
        {"shadows off: no map at all", true, 0, 1, {}},
        {"both off: no map at all", true, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the configuration of the case before, so a case that installs none really
        // runs without one.
        setGlobalManager(kBuildConfigurationSlot, nullptr);
        if (c.installed)
            installBuildShadowSwitches(make<BuildConfiguration>(*BuildConfiguration::staticDescriptor()), c.shadows,
                                       c.otherLightShadows);
        void* memory = memAllocate(sizeof(RenderNodeData), alignof(RenderNodeData), kMemFrame, 0, ENGINE_MEM_SITE);
        CullingResults results;
        results.renderNodeData = new (memory) RenderNodeData();
        ActiveLightSet& set = results.renderNodeData->lights;
        set.hasMainLight = 1;
        // The directional light is appended first because the set's first record serves as the
        // main light; the spot light then becomes the single ordinary record.
        for (int32_t type : {kCasterLightSun, kCasterLightSpot}) {
            LightSharedData* data = LightSharedData::create(kMemFrame);
            data->lightType = type;
            data->range = 4.0f;
            data->spotAngle = 90.0f;
            data->shadowSettings.shadowType = 1;
            data->updateDerived();
            ActiveLight& light = set.appendRecord();
            light.light = data;  // the set's record holds the reference
            light.lightType = type;
            light.castsShadows = 1;
            light.isVisible = 1;
            // The index of the record just appended: 0 for the directional light, 1 for the spot
            // light.
            light.passIndex = set.lights.size() - 1;
            light.crossesFarPlane = 1;
            light.positionAndRange = Vector4(1.0f, 2.0f, 3.0f, 4.0f);
        }
        CameraRenderContext* context =
            createCameraRenderContext(camera, results.renderNodeData, camera->renderPathData);
        gMapsDrawnFor.clear();
        {
            // The inner block ends the records' life before the results are released, because they
            // point to lights held in the results' node data.
            DeferredLightRecords records;
            buildDeferredLightRecords(records, *context, results, nullptr, DeferredReceiverBox{});
            ASSERT_EQ(records.records.size(), 1);
            EXPECT_EQ(records.mainLight.shadowData != nullptr, c.shadows != 0);
            // A spot light needs both switches, while the directional light above depends on the
            // first one only.
            EXPECT_EQ(records.records[0].shadowData != nullptr, c.shadows != 0 && c.otherLightShadows != 0);
            DeferredLightFrame frame = makeFrame();
            frame.context = context;
            frame.qualityShadows = 2;
            renderDeferredLightList(frame, records);
            // Must happen before the block ends, or the records would try to drop references on
            // plain text when they are destroyed.
            records.mainLight.shadowData = nullptr;  // the tags are not counted data
            for (DeferredLightRecord& record : records.records) record.shadowData = nullptr;
        }
        EXPECT_EQ(gMapsDrawnFor, c.drawn);
        camera->renderPathData->releaseFrameData();
        results.release();
    }
    // The slot is global, so the configuration of the last case must not remain for other tests.
    setGlobalManager(kBuildConfigurationSlot, nullptr);
}

}  // namespace
}  // namespace engine::test
