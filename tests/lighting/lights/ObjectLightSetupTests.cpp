/*
 * Checks how an object's ranked lights are split into a main light, pixel lights, vertex lights
 * and harmonics, and how the forward base pass turns that split into shader values and keywords.
 * LightScene makes the records and a ranked list that indexes them, and buildObjectLightSetup
 * appends a set-up to a byte array and returns its offset. A set-up points at the records, so the
 * scene has to outlive it, and tests compare lights by address. The base pass tests mostly write
 * set-ups by hand and read the results back from a NullDevice and a ShaderPassContext. The probe
 * test goes through the builder again, with a probe source whose answers reveal what was asked.
 */
#include "lighting/lights/ObjectLightSetup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drawing/nodes/RenderNode.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/ShaderPassContext.h"
#include "gfx/device/null/NullDevice.h"
#include "gfx/device/shaders/KeywordRegistry.h"
#include "lighting/lights/ActiveLightSet.h"
#include "lighting/lights/LightRanking.h"
#include "lighting/lights/LightRenderData.h"
#include "lighting/lights/LightSharedData.h"

namespace engine {
namespace {

constexpr float kEpsilon = 0.0001f;

// A light set of the described lights, in order, with one ranked list over
// them; record 0 is the main light when the first light is directional.
std::vector<int32_t> countTo(int32_t end, int32_t step = 1) {
    // The end is exclusive: countTo(21, 2) gives 0, 2, ... 20, which is 11 entries. The step has
    // to be positive for the loop to end.
    std::vector<int32_t> out;
    for (int32_t i = 0; i < end; i += step) out.push_back(i);
    return out;
}
struct LightScene {
    // The tables fill this by position, as in {type, score, renderMode, cookie, fadeOnly}, so a
    // new field belongs at the end; fields left out keep the defaults here.
    struct Light {
        int32_t type = kLightPoint;
        float score = 0.0f;
        int32_t renderMode = kLightRenderAuto;
        uint8_t cookie = 0;
        uint8_t fadeOnly = 0;
        int32_t bakeState = 0;
    };

    ActiveLightSet set{kMemDefault};
    std::vector<ObjectLightEntry> ranked;

    // Nothing sorts the ranked list, so the lights have to be passed in falling order of score.
    // One index serves as record number, rank and x position, which lets a test tell the lights
    // apart by any of them.
    explicit LightScene(const std::vector<Light>& lights, bool firstIsMain = false) {
        uint32_t index = 0;
        for (const Light& l : lights) {
            LightSharedData* data = LightSharedData::create(kMemDefault);
            data->resetToDefaults();
            data->lightType = l.type;
            data->range = 10.0f;
            data->localToWorld.setIdentity();
            data->localToWorld.m[12] = static_cast<float>(index);
            data->updateDerived();
            // The reference is used up before the next append, which may move the records. The
            // record takes over the creation reference of data, so no release follows.
            ActiveLight& r = set.appendRecord();
            r.light = data;
            r.lightType = l.type;
            r.renderMode = l.renderMode;
            r.hasCookie = l.cookie;
            r.isFadeOnly = l.fadeOnly;
            r.bakeState = l.bakeState;
            // All layers are let in, so that selection depends on rank, type and flags and not on
            // the object's layer.
            r.cullingMask = ~0u;
            ranked.push_back(ObjectLightEntry{index++, l.score});
        }
        set.hasMainLight = firstIsMain ? 1 : 0;
    }

    // Appends to output and returns a reference into it. Another build on the same scene may move
    // the bytes, so a test that builds repeatedly keeps the offsets and resolves them at the end.
    const ObjectLightSetup& build(uint32_t flags, int32_t limit, bool dropFadeOnly = false) {
        ObjectLightPassSettings settings;
        settings.flags = flags;
        settings.pixelLightLimit = limit;
        const int32_t offset = buildObjectLightSetup(output, ranked.data(), static_cast<int32_t>(ranked.size()), set,
                                                     LitObject{0, AABB{{0, 0, 0}, {1, 1, 1}}}, dropFadeOnly, settings);
        return objectLightSetupAt(output, offset);
    }
    // The address is stable once the constructor is done, because no record is appended after
    // that.
    const ActiveLight* light(int32_t i) const { return &set.lights[i]; }

    DynamicArray<uint8_t> output{kMemDefault};
};

TEST(ObjectLightSetupTest, PixelFadeSharesTheBoundaryLightWithTheVertexLights) {
    // The fade expected below spans 10 - 8.5 = 1.5 of score. This checks the premise that the bias
    // of important lights is larger than that span, so the bias does not appear in the expected
    // value.
    ASSERT_GT(getRenderModeScoreBias(kLightRenderImportant), 1.5f);
    LightScene scene({{kLightPoint, 10.0f}, {kLightPoint, 9.0f}, {kLightPoint, 8.5f}, {kLightPoint, 1.0f}});
    const ObjectLightSetup& s = scene.build(0, 2);
    EXPECT_EQ(s.mainLight, nullptr);
    ASSERT_EQ(s.pixelLightCount, 2);
    EXPECT_EQ(s.pixelLight(0), scene.light(0));
    EXPECT_EQ(s.pixelLight(1), scene.light(1));
    // The gap between the last pixel light and the first one left out, over the gap from the best
    // light to that same one: 0.5 / 1.5001, about 0.333. Light 1 is therefore in both lists, and
    // the base pass gives its vertex share the remaining 0.667.
    EXPECT_FLOAT_EQ(s.pixelFade, (9.0f - 8.5f) / (10.0f - 8.5f + kEpsilon));
    ASSERT_EQ(s.vertexLightCount, 3);
    EXPECT_EQ(s.vertexLight(0), scene.light(1));
    EXPECT_EQ(s.vertexLight(1), scene.light(2));
    EXPECT_EQ(s.vertexLight(2), scene.light(3));
    EXPECT_EQ(s.vertexFade, 1.0f);
}

// `count` important point lights of falling scores; with `oddFadeOnly` the
// odd ones are fade-only.
std::vector<LightScene::Light> importantLights(int32_t count, bool oddFadeOnly) {
    // Scores fall from 100 in steps of 1, so the list is already in rank order, as LightScene
    // needs.
    std::vector<LightScene::Light> lights;
    for (int32_t i = 0; i < count; ++i)
        lights.push_back({kLightPoint, 100.0f - float(i), kLightRenderImportant, 0,
                          uint8_t(oddFadeOnly && i % 2 == 1 ? 1 : 0)});
    return lights;
}

TEST(ObjectLightSetupTest, SelectionTable) {
    struct Case {
        const char* name;
        LightScene scene;
        uint32_t flags;
        int32_t limit;
        bool dropFadeOnly;
        int32_t mainLight;  // index, -1 none
        // Expected lights are given as record indices, in order, since their addresses are not
        // known until the scene exists.
        std::vector<int32_t> pixel, vertex;
    };
    // The limit counts for automatic lights: with a limit of 1, two important lights are both
    // pixel lights and the plain one after them goes per vertex, while eleven important ones all
    // stay pixel lights. In the all-vertex row the directional light of the set is an ordinary
    // entry, so mainLight is null and the ninth light is left out of the list.
    Case cases[] = {
        {"cookie directional is a pixel light, never the main light",
         LightScene({{kLightDirectional, 5.0f, kLightRenderAuto, 1}}, true), 0, 2, false, -1, {0}, {}},
        {"main light of the set is skipped in the list",
         LightScene({{kLightDirectional, 5.0f}, {kLightPoint, 4.0f}}, true), 0, 2, false, 0, {1}, {}},
        {"first plain directional becomes the main light",
         LightScene({{kLightPoint, 6.0f}, {kLightDirectional, 5.0f}}), 0, 2, false, 1, {0}, {}},
        {"not-important directional is never the main light",
         LightScene({{kLightDirectional, 5.0f, kLightRenderNotImportant}}), 0, 2, false, -1, {}, {}},
        {"important lights pass the limit",
         LightScene({{kLightPoint, 9.0f, kLightRenderImportant}, {kLightPoint, 8.0f, kLightRenderImportant},
                     {kLightPoint, 1.0f}}),
         0, 1, false, -1, {0, 1}, {2}},
        {"not-important lights go per vertex",
         LightScene({{kLightPoint, 9.0f, kLightRenderNotImportant}}), 0, 4, false, -1, {}, {0}},
        {"no pixel lights", LightScene({{kLightPoint, 9.0f}, {kLightPoint, 2.0f}}), kLightSetupNoPixelLights, 4,
         false, -1, {}, {0, 1}},
        {"lightmapped: nothing beyond the pixel lights",
         LightScene({{kLightPoint, 9.0f}, {kLightPoint, 2.0f}}), kLightSetupLightmapped, 1, false, -1, {0}, {}},
        {"all per vertex takes the first eight",
         LightScene({{kLightDirectional, 9.0f}, {kLightPoint, 8.0f}, {kLightPoint, 7.0f}, {kLightPoint, 6.0f},
                     {kLightPoint, 5.0f}, {kLightPoint, 4.0f}, {kLightPoint, 3.0f}, {kLightPoint, 2.0f},
                     {kLightPoint, 1.0f}},
                    true),
         kLightSetupAllVertex, 4, false, -1, {}, {0, 1, 2, 3, 4, 5, 6, 7}},
        {"at most four vertex lights",
         LightScene({{kLightPoint, 9.0f, kLightRenderNotImportant}, {kLightPoint, 8.0f, kLightRenderNotImportant},
                     {kLightPoint, 7.0f, kLightRenderNotImportant}, {kLightPoint, 6.0f, kLightRenderNotImportant},
                     {kLightPoint, 5.0f, kLightRenderNotImportant}}),
         0, 4, false, -1, {}, {0, 1, 2, 3}},
        {"fade-only lights dropped", LightScene({{kLightPoint, 9.0f, kLightRenderAuto, 0, 1}, {kLightPoint, 2.0f}}),
         0, 4, true, -1, {1}, {}},
        {"no lights listed", LightScene({{kLightPoint, 9.0f}}), kLightSetupNoLights, 4, false, -1, {}, {}},
        {"eleven important lights, in rank order", LightScene(importantLights(11, false)), 0, 1, false, -1,
         countTo(11), {}},
        {"fade-only lights dropped from a long list", LightScene(importantLights(21, true)), 0, 1, true, -1,
         countTo(21, 2), {}},
    };
    // Not const, because build() writes to the scene's own output. With one build per scene, the
    // set-up stays valid through the checks.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ObjectLightSetup& s = c.scene.build(c.flags, c.limit, c.dropFadeOnly);
        EXPECT_EQ(s.mainLight, c.mainLight < 0 ? nullptr : c.scene.light(c.mainLight));
        // Fatal, because the loop below would otherwise read light pointers past the end of the
        // set-up. A wrong count therefore also ends the remaining cases.
        ASSERT_EQ(s.pixelLightCount, static_cast<int32_t>(c.pixel.size()));
        for (size_t i = 0; i < c.pixel.size(); ++i) EXPECT_EQ(s.pixelLight(int32_t(i)), c.scene.light(c.pixel[i]));
        ASSERT_EQ(s.vertexLightCount, static_cast<int32_t>(c.vertex.size()));
        for (size_t i = 0; i < c.vertex.size(); ++i) EXPECT_EQ(s.vertexLight(int32_t(i)), c.scene.light(c.vertex[i]));
    }
}

TEST(ObjectLightSetupTest, SetUpsFollowEachOtherInOneArray) {
    LightScene scene({{kLightPoint, 10.0f}, {kLightPoint, 9.0f}});
    ObjectLightPassSettings settings;
    settings.pixelLightLimit = 1;
    std::vector<int32_t> offsets;
    for (int32_t i = 0; i < 50; ++i) {
        offsets.push_back(buildObjectLightSetup(scene.output, scene.ranked.data(), 2, scene.set,
                                                LitObject{0, AABB{{0, 0, 0}, {1, 1, 1}}}, false, settings));
    }
    // Resolved after the last build, since the array may have moved while it grew. Light 0 takes
    // the single pixel slot and light 1 goes per vertex; light 0 is not repeated there, unlike the
    // boundary light in the pixel fade test.
    for (int32_t offset : offsets) {
        // The set-up is used in place and holds pointers, so it has to start at a multiple of
        // their alignment.
        EXPECT_EQ(offset % 8, 0);
        const ObjectLightSetup& s = objectLightSetupAt(scene.output, offset);
        EXPECT_EQ(s.pixelLightCount, 1);
        EXPECT_EQ(s.vertexLightCount, 1);
        EXPECT_EQ(s.vertexLight(0), scene.light(1));
    }
}

// Set-ups built from the same lights are equal byte for byte wherever the
// array left off: the forward walk keeps one copy of neighbours' set-ups.
TEST(ObjectLightSetupTest, EqualSetUpsAreEqualByteForByte) {
    LightScene scene({{kLightDirectional, 10.0f}, {kLightPoint, 9.0f}, {kLightPoint, 8.0f}}, true);
    ObjectLightPassSettings settings;
    settings.pixelLightLimit = 1;
    std::vector<int32_t> offsets;
    for (int32_t stray = 0; stray < 3; ++stray) {
        // Pushes 1, 4 and then 7 stray bytes, none a multiple of 8, so each build has to pad its
        // start. The marker value would show up in the comparison if old bytes were taken for part
        // of a set-up.
        for (int32_t i = 0; i < stray * 3 + 1; ++i) scene.output.push_back(0xAB);
        offsets.push_back(buildObjectLightSetup(scene.output, scene.ranked.data(), 3, scene.set,
                                                LitObject{0, AABB{{0, 0, 0}, {1, 1, 1}}}, false, settings));
    }
    const ObjectLightSetup& first = objectLightSetupAt(scene.output, offsets[0]);
    // The light pointers lie directly behind the header, pixel and vertex lights together. memcmp
    // also sees the padding inside the header, so the builder has to give those bytes fixed values
    // as well; comparing field by field would miss that.
    const size_t bytes = sizeof(ObjectLightSetup) +
                         sizeof(const ActiveLight*) * size_t(first.pixelLightCount + first.vertexLightCount);
    for (int32_t offset : offsets)
        EXPECT_EQ(std::memcmp(scene.output.data() + offsets[0], scene.output.data() + offset, bytes), 0) << offset;
}

TEST(ObjectLightSetupTest, LightsPastTheVertexLightsReachTheHarmonics) {
    LightScene scene({{kLightPoint, 9.0f, kLightRenderNotImportant}, {kLightPoint, 8.0f, kLightRenderNotImportant},
                      {kLightPoint, 7.0f, kLightRenderNotImportant}, {kLightPoint, 6.0f, kLightRenderNotImportant},
                      {kLightPoint, 5.0f, kLightRenderNotImportant}});
    // With no pixel lights allowed, four of the five lights fill the vertex list and the fifth is
    // left for the harmonics.
    const ObjectLightSetup& s = scene.build(0, 0);
    float sum = 0.0f;
    // Squared, so that coefficients of opposite sign cannot cancel out.
    for (float v : s.sh.coefficients) sum += v * v;
    EXPECT_GT(sum, 0.0f);
    LightScene single({{kLightPoint, 9.0f, kLightRenderNotImportant}});
    const ObjectLightSetup& one = single.build(0, 0);
    // A single light fits in the vertex list, so nothing may be added and the zeros are exact.
    // This rules out lights being counted twice.
    for (float v : one.sh.coefficients) EXPECT_EQ(v, 0.0f);
}

// The framework makes a new fixture for each test, so device values and keywords do not carry over
// between tests. They do carry over between the cases inside one test.
struct BasePassFixture : ::testing::Test {
    NullDevice device{0};
    ShaderPassContext context;
    const float* vectorAt(int32_t index) { return device.builtinValues().vectors[index]; }
};

TEST_F(BasePassFixture, VertexLanesTakeTheFadeRule) {
    struct Case {
        const char* name;
        float pixelFade, vertexFade;
        int32_t count;
        float fades[4];
    };
    // The first lane is scaled by 1 - pixelFade, the share its pixel pass leaves over, and the
    // last used lane by vertexFade. A single light is both first and last, and then the pixel fade
    // wins: 0.75, not 0.75 * 0.5. Without a pixel fade it takes the vertex fade, 0.5.
    const Case cases[] = {
        {"pixel fade on the first", 0.25f, 0.5f, 3, {0.75f, 1.0f, 0.5f, 0.0f}},
        {"no pixel fade", 1.0f, 0.5f, 3, {1.0f, 1.0f, 0.5f, 0.0f}},
        {"single light, pixel fade", 0.25f, 0.5f, 1, {0.75f, 0.0f, 0.0f, 0.0f}},
        {"single light, vertex fade", 1.0f, 0.5f, 1, {0.5f, 0.0f, 0.0f, 0.0f}},
    };
    LightScene scene({{kLightPoint, 4.0f}, {kLightPoint, 3.0f}, {kLightPoint, 2.0f}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Copies the builder's layout, with the light pointers directly behind the header, because
        // vertexLight() looks for them there.
        struct {
            ObjectLightSetup header;
            const ActiveLight* lights[3];
        } setup;
        setup.header.pixelFade = c.pixelFade;
        setup.header.vertexFade = c.vertexFade;
        setup.header.vertexLightCount = c.count;
        for (int32_t i = 0; i < 3; ++i) setup.lights[i] = scene.light(i);
        setupForwardBaseLights(setup.header, context, device, nullptr, nullptr);
        for (int32_t i = 0; i < 4; ++i) {
            // The scene's lights all have the default colour, so the red of light 0 is the
            // reference for every lane.
            const float red = scene.light(0)->light->gpuRecord.color.x;
            EXPECT_FLOAT_EQ(vectorAt(kBuiltinVectorLightColor0 + i)[0], red * c.fades[i]) << i;
            const bool lit = i < c.count;
            // One vector holds the x of all four lights, a lane per light. Light i stands at x =
            // i, so swapped lanes would show.
            EXPECT_EQ(vectorAt(kBuiltinVectorBaseLightPositionX)[i], lit ? static_cast<float>(i) : 0.0f);
            // The 100 is the range of 10 squared. An unused lane holds 1 and not 0, while its
            // colour is 0 and so adds no light.
            EXPECT_FLOAT_EQ(vectorAt(kBuiltinVectorBaseLightAttenuation)[i], lit ? kLightAttenuationFactor / 100.0f : 1.0f);
        }
        EXPECT_NE(context.keywords.words[0] & kBaseVertexLightsBit, 0u);
        // No main light: its position and colour are zeroed.
        for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(vectorAt(kBuiltinVectorMainLightColor)[k], 0.0f);
    }
    // The cases above left the vertex light bit on, so this shows that an empty set-up turns it
    // off again.
    ObjectLightSetup none;
    setupForwardBaseLights(none, context, device, nullptr, nullptr);
    EXPECT_EQ(context.keywords.words[0] & kBaseVertexLightsBit, 0u);
}

// The bits the light passes set are the built-in keywords of those names, so
// that shader variants compiled with the names select on them; the vertex
// light bit shares its word with the fog modes and must leave them alone.
TEST_F(BasePassFixture, LightBitsAreTheKeywordsOfTheirNamesAndLeaveFogAlone) {
    // The lookups by name need the registry. The fog part further down works with keyword numbers,
    // so the registry can go before it.
    initKeywordRegistry();
    const struct {
        uint32_t bit;
        const char* name;
    } bits[] = {
        {kLightKindSpot, "LIGHT_SPOT"},
        {kLightKindDirectional, "LIGHT_DIRECTIONAL"},
        {kLightKindDirectionalCookie, "LIGHT_DIRECTIONAL_MASKED"},
        {kLightKindPoint, "LIGHT_POINT"},
        {kLightKindPointCookie, "LIGHT_POINT_MASKED"},
        {kBaseVertexLightsBit, "PER_VERTEX_LIGHTS"},
    };
    // A keyword's index is its bit position, so these keywords have to stay among the first 32 for
    // the shift and for the first word to hold them.
    for (const auto& b : bits) EXPECT_EQ(1u << keywordIndexForName(b.name), b.bit) << b.name;
    destroyKeywordRegistry();

    LightScene scene({{kLightPoint, 4.0f}});
    for (int32_t fog : {kKeywordFogRampLinear, kKeywordFogRampExp, kKeywordFogRampExpSquared}) {
        SCOPED_TRACE(fog);
        // Drops the fog mode and vertex light keyword of the previous round, so each fog mode is
        // tested alone, first with an empty set-up and then with one vertex light.
        context.keywords.reset();
        context.keywords.enable(fog);
        ObjectLightSetup none;
        setupForwardBaseLights(none, context, device, nullptr, nullptr);
        EXPECT_TRUE(context.keywords.isEnabled(fog));
        EXPECT_FALSE(context.keywords.isEnabled(kKeywordPerVertexLights));
        struct {
            ObjectLightSetup header;
            const ActiveLight* lights[1];
        } lit;
        lit.header.vertexLightCount = 1;
        lit.lights[0] = scene.light(0);
        setupForwardBaseLights(lit.header, context, device, nullptr, nullptr);
        EXPECT_TRUE(context.keywords.isEnabled(fog));
        EXPECT_TRUE(context.keywords.isEnabled(kKeywordPerVertexLights));
    }
}

TEST_F(BasePassFixture, MainLightDirectionColourAndKind) {
    LightScene scene({{kLightDirectional, 5.0f}}, true);
    ObjectLightSetup setup;
    setup.mainLight = scene.light(0);
    setup.mainLightOcclusion = 0.5f;
    setupForwardBaseLights(setup, context, device, nullptr, nullptr);
    const float* direction = vectorAt(kBuiltinVectorMainLightWorldPosition);
    // For a directional light this vector holds the direction towards the light. The identity
    // matrix points the light along +z, so the way back is -1 in z, and the 0 in w marks a
    // direction rather than a position.
    EXPECT_EQ(direction[2], -1.0f);
    EXPECT_EQ(direction[3], 0.0f);
    // The occlusion is folded into the colour, so half occlusion halves it.
    EXPECT_FLOAT_EQ(vectorAt(kBuiltinVectorMainLightColor)[0], scene.light(0)->light->gpuRecord.color.x * 0.5f);
    EXPECT_EQ(context.keywords.words[0] & kLightKindMask, kLightKindDirectional);
}

// Answers with values that name what was asked: harmonics 10 + cell at a
// cell, 100 + probe of one probe; occlusion 0.25 at a cell and 0.5 of a probe
// for bake index 3, else 1.
struct MarkedProbes final : ObjectProbeLighting {
    // Clears first and sets one coefficient, so a result can be read as a plain sum. For the
    // test's cell 5 it is 15.
    void shAt(const LightProbeInterpolation& lookup, SphericalHarmonicsL2& out) const override {
        out.clear();
        out[0] = 10.0f + static_cast<float>(lookup.cell);
    }
    void shOfProbe(int32_t probe, SphericalHarmonicsL2& out) const override {
        out.clear();
        out[0] = 100.0f + static_cast<float>(probe);
    }
    float occlusionAt(const LightProbeInterpolation&, int32_t bakeIndex) const override {
        askedBakeIndex = bakeIndex;
        return bakeIndex == 3 ? 0.25f : 1.0f;
    }
    float occlusionOfProbe(int32_t, int32_t bakeIndex) const override {
        askedBakeIndex = bakeIndex;
        return bakeIndex == 3 ? 0.5f : 1.0f;
    }
    // Tells three outcomes apart: -9 means occlusion was never asked for, -1 that it was asked
    // without a main light, and 3 that the main light's bake index was passed on. It is mutable
    // because the interface's methods are const.
    mutable int32_t askedBakeIndex = -9;
};

// The probe step: only with probe lighting on and a node in light-probe mode
// 1; its harmonics add to the (cleared) ones, its occlusion is the main
// light's; without a probe set the ambient harmonics and no occlusion.
TEST(ObjectLightSetupTest, ProbeLitNodesTakeTheProbesHarmonicsAndMainLightOcclusion) {
    constexpr uint32_t kModeOne = 1u << kRenderFlagLightProbeShift;
    constexpr uint32_t kModeTwo = 2u << kRenderFlagLightProbeShift;
    struct Case {
        const char* name;
        uint32_t flags;
        bool node;
        uint32_t renderFlags;
        bool probes;
        bool mainLight;
        float sh0;
        float occlusion;
        int32_t askedBakeIndex;
    };
    // The ambient value is 2, so 15 for the node's cell shows that the probes replace it; a sum
    // would be 17. The cases with no node or another mode expect 0, so ambient is not a fallback
    // for them: it comes in when probe lighting is off or there is no probe set.
    const Case cases[] = {
        {"probe lighting off: the ambient harmonics", 0, true, kModeOne, true, true, 2.0f, 1.0f, -9},
        {"no node", kLightSetupProbeLighting, false, 0, true, true, 0.0f, 1.0f, -9},
        {"mode 0", kLightSetupProbeLighting, true, 0, true, true, 0.0f, 1.0f, -9},
        {"mode 2 (a volume)", kLightSetupProbeLighting, true, kModeTwo, true, true, 0.0f, 1.0f, -9},
        {"no probe set: ambient, nothing occludes", kLightSetupProbeLighting, true, kModeOne, false, true, 2.0f, 1.0f,
         -9},
        {"the node's cell", kLightSetupProbeLighting, true, kModeOne, true, true, 15.0f, 0.25f, 3},
        {"a fixed cell reads its probe", kLightSetupProbeLighting, true, kModeOne | kRenderFlagFixedProbeTetrahedron,
         true, true, 106.0f, 0.5f, 3},
        {"no main light asks for no light", kLightSetupProbeLighting, true, kModeOne, true, false, 15.0f, 1.0f, -1},
        {"all per vertex stops before the probes", kLightSetupProbeLighting | kLightSetupAllVertex, true, kModeOne,
         true, true, 0.0f, 1.0f, -9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LightScene scene({{kLightDirectional, 5.0f}}, c.mainLight);
        // Set on the shared light data even where the scene has no main light, so the -1 expected
        // there shows that this light was not consulted.
        scene.set.lights[0].light->bakeIndex = 3;
        RenderNode node;
        node.renderData.renderFlags = c.renderFlags;
        // Hint 6 and cell 5 differ on purpose and are set in every case, so the answer shows which
        // was read: 106 is probe 6 of a fixed cell, 15 is the lookup at cell 5.
        node.renderData.probeTetrahedronHint = 6;
        node.lightProbeInterpolation.cell = 5;
        // Made anew for each case, so that askedBakeIndex starts from -9.
        MarkedProbes probes;
        ObjectLightPassSettings settings;
        settings.flags = c.flags;
        settings.pixelLightLimit = 4;
        settings.sh[0] = 2.0f;
        settings.probes = c.probes ? &probes : nullptr;
        LitObject object{0, AABB{{0, 0, 0}, {1, 1, 1}}, c.node ? &node : nullptr};
        // Without a main light the directional light is the object's own
        // main light through the list; keep it out of the list then.
        const int32_t count = c.mainLight ? 1 : 0;
        const int32_t offset =
            buildObjectLightSetup(scene.output, scene.ranked.data(), count, scene.set, object, false, settings);
        // Taken after the build, whose growth of the array could have moved an earlier reference.
        const ObjectLightSetup& s = objectLightSetupAt(scene.output, offset);
        EXPECT_FLOAT_EQ(s.sh[0], c.sh0);
        EXPECT_FLOAT_EQ(s.mainLightOcclusion, c.occlusion);
        EXPECT_EQ(probes.askedBakeIndex, c.askedBakeIndex);
    }
}

}  // namespace
}  // namespace engine
