// Quality levels, geometry questions, light-probe sampling, display modes and
// objects by instance id through fixture scripts.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "gfx/device/ProjectionState.h"
#include "app/settings/SceneTextureSettings.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/probes/BakedProbeSet.h"
#include "math/SphericalHarmonics.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/FakeDisplayManager.h"

namespace engine::test {
namespace {

class QualityBindingsTest : public RenderingBindingTest {
protected:
    void SetUp() override {
        RenderingBindingTest::SetUp();
        // The base may have skipped the test, and its return does not leave this function.
        if (IsSkipped()) return;
        fixtureNamespace = "ProbesTests";
    }
};

// Flattens a matrix into its 16 floats in storage order, the form in which the fixture scripts
// take one.
std::vector<float> floatsOf(const Matrix4x4& m) { return std::vector<float>(m.m, m.m + 16); }

// Joins the engine's own level names with bars for comparison, so the test does not depend on
// which levels are configured. The second half writes known values into one level and reads them
// back through the script.
TEST_F(QualityBindingsTest, LevelNamesOnePerLevelInOrderAndTheCurrentLevelsFields) {
    std::string want;
    for (int32_t i = 0; i < quality->levelCount(); ++i) {
        if (i > 0) want += "|";
        want += quality->levels()[i].name.c_str();
    }
    // Level 1 is selected below, so at least two levels must exist.
    ASSERT_GT(quality->levelCount(), 1);
    EXPECT_EQ(text("Quality", "Names", {}), want);
    // The level has to be chosen before the setters run, because they write into whichever level
    // is current.
    quality->setCurrentLevel(1, false);
    quality->setShadowMode(2);
    quality->setShadowCascadeCount(4);
    quality->setShadowDistance(37.5f);
    quality->setFourCascadeSplits(0.1f, 0.25f, 0.5f);
    quality->setRealtimeCaptureProbesEnabled(true);
    const QualityLevel& level = quality->current();
    // Values set above appear as literals and the others are read from the level, so its defaults
    // may change without breaking the test. Of the three cascade splits only the middle one, 0.25,
    // is in the text.
    const std::string expected = "2 " + std::to_string(level.shadowResolution) + " 4 37.5 0.25 " +
                                 std::to_string(level.vSyncCount) + " " + std::to_string(level.antiAliasingSamples) +
                                 " " + std::to_string(level.skinWeightCount) + " " +
                                 std::to_string(level.maximumLodLevel) + " True " +
                                 std::to_string(level.uploadBufferSize);
    EXPECT_EQ(text("Quality", "Level", {}), expected);
}

TEST_F(QualityBindingsTest, PlanesAgainstABox) {
    // Plane x >= 0 (normal +x) and plane x <= -5 (normal -x, distance -5).
    const std::vector<float> keeps = {1, 0, 0, 0};
    // A point at x = 2 gives 2 against the first plane, which keeps it, and -2 - 5 = -7 against
    // this one, which rejects it.
    const std::vector<float> rejects = {-1, 0, 0, -5};
    const std::vector<float> box = {2, 0, 0, 1, 1, 1};
    // Lays n copies of a plane end to end, four floats each, as one flat array.
    auto repeat = [](const std::vector<float>& plane, int32_t n) {
        std::vector<float> out;
        for (int32_t i = 0; i < n; ++i) out.insert(out.end(), plane.begin(), plane.end());
        return out;
    };
    // 32 keeping planes followed by 8 rejecting ones. The expected answer is still true, because
    // planes after the 32nd are not looked at.
    std::vector<float> forty = repeat(keeps, 32);
    const std::vector<float> tail = repeat(rejects, 8);
    forty.insert(forty.end(), tail.begin(), tail.end());
    // Here the rejecting plane has index 31, the last one that counts, so this row and the one
    // with 40 planes fix the limit from both sides.
    std::vector<float> rejectAt31 = repeat(keeps, 31);
    rejectAt31.insert(rejectAt31.end(), rejects.begin(), rejects.end());
    const struct {
        const char* what;
        std::vector<float> planes;
        const char* answer;
    } cases[] = {
        {"no planes", {}, "true"},
        {"one that keeps", keeps, "true"},
        {"one that rejects", rejects, "false"},
        {"40, rejecting only past the 32nd", forty, "true"},
        {"the 32nd rejects", rejectAt31, "false"},
    };
    for (const auto& c : cases) EXPECT_EQ(text("Quality", "TestPlanes", {c.planes, box}), c.answer) << c.what;
}

// The script and the engine get the same combined matrix, so their planes must agree exactly and
// no tolerance is used. Arrays that are too short or null must raise and stay as they were.
TEST_F(QualityBindingsTest, FrustumPlanesEqualTheEnginesAndAShortArrayIsRefusedUnwritten) {
    Matrix4x4 projection;
    projection.setPerspective(50.0f, 1.25f, 0.5f, 300.0f);
    Matrix4x4 view;
    view.setTranslate(Vector3(1, -2, 3));
    // From here on projection holds the product with the view, which is what both sides extract
    // from.
    projection.multiplyInPlace(view);
    Plane engine[6];
    extractFrustumPlanes(projection, engine);
    // A length of -1 stands for a null array. Longer than six is allowed, and the spare elements
    // must stay untouched.
    const struct {
        int32_t length;
        const char* raised;
    } cases[] = {{6, "none"}, {8, "none"}, {5, "ArgumentException"}, {0, "ArgumentException"},
                 {-1, "ArgumentNullException"}};
    for (const auto& c : cases) {
        const std::string raised = text("Quality", "FrustumPlanes", {floatsOf(projection), c.length});
        // Matching only the start of the text is enough to tell the two exceptions apart, as
        // "ArgumentNullException" does not begin with "ArgumentException".
        EXPECT_EQ(raised.rfind(c.raised, 0), 0u) << c.length << ": " << raised;
        const std::vector<float> planes = floats("Quality", "LastPlanes", {});
        // For the null array the length is -1, so this loop does not run and nothing is indexed.
        for (int32_t i = 0; i < c.length; ++i) {
            for (int32_t k = 0; k < 4; ++k) {
                // 7 is what the array holds before the call. It is expected everywhere after a
                // refusal, and in planes 6 and 7 of the array of eight; elsewhere k from 0 to 2
                // picks the normal's parts and k = 3 the distance.
                const float want = std::string(c.raised) == "none" && i < 6
                                       ? (k < 3 ? (&engine[i].normal.x)[k] : engine[i].distance)
                                       : 7.0f;
                EXPECT_EQ(planes[4 * i + k], want) << c.length << " plane " << i << " " << k;
            }
        }
    }
}

TEST_F(QualityBindingsTest, BoundsOfTransformedPoints) {
    Matrix4x4 move;
    move.setTranslate(Vector3(10, 0, 0));
    // Moved by 10 along x, the two points become (10, 0, 0) and (12, 4, -2). Their centre is (11,
    // 2, -1) and their half sizes are (1, 2, 1), which is the expected text. An empty array and a
    // null one raise different exceptions.
    const struct {
        std::vector<float> points;
        bool null;
        const char* answer;
    } cases[] = {
        {{0, 0, 0, 2, 4, -2}, false, "11 2 -1 1 2 1"},
        {{}, false, "ArgumentException"},
        {{}, true, "ArgumentNullException"},
    };
    for (const auto& c : cases) {
        const std::string got = c.null ? text("Quality", "Bounds", {static_cast<ScriptObject*>(nullptr), floatsOf(move)})
                                       : text("Quality", "Bounds", {c.points, floatsOf(move)});
        EXPECT_EQ(got.rfind(c.answer, 0), 0u) << got;
    }
}

TEST_F(QualityBindingsTest, TheInterpolatedProbeOfASceneWithoutProbesIsTheAmbientHarmonics) {
    auto* environment = static_cast<SceneEnvironmentSettings*>(createObjectOfClass(
        SceneEnvironmentSettings::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    environment->resetToDefaults();
    // The script finds the settings through this global slot, so they must be installed before it
    // samples.
    setGlobalManager(kSceneEnvironmentSettingsSlot, environment);
    SphericalHarmonicsL2 ambient;
    // The 27 values are nine coefficients for each of three colours. All differ, from 0.5 to 26.5,
    // so a swapped order would show, and all are exact in a float, which allows the bytewise
    // comparison below.
    for (int32_t i = 0; i < 27; ++i) ambient[i] = 0.5f + float(i);
    environment->setAmbientMode(kAmbientCustomProbe);
    environment->setAmbientProbe(ambient);
    const std::vector<float> got = floats("Quality", "Probe", {3.0f, 1.0f, -2.0f});
    ASSERT_EQ(got.size(), 27u);
    // Compared with the probe the settings report as in use and then with the one put in, so a
    // change made on the way into the settings would show as well.
    EXPECT_EQ(std::memcmp(got.data(), environment->ambientProbeInUse().coefficients, sizeof(float) * 27), 0);
    EXPECT_EQ(std::memcmp(got.data(), ambient.coefficients, sizeof(float) * 27), 0);
    // The slot is emptied before the object is destroyed, so that it does not keep a dangling
    // pointer. The sample after it relies on the empty slot too.
    setGlobalManager(kSceneEnvironmentSettingsSlot, nullptr);
    destroyObject(environment);
    // Without settings: zero harmonics.
    const std::vector<float> none = floats("Quality", "Probe", {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(none, std::vector<float>(27, 0.0f));
}

TEST_F(QualityBindingsTest, ProbeSetPositionsAndCoefficients) {
    auto* set = static_cast<BakedProbeSet*>(
        createObjectOfClass(BakedProbeSet::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    set->positions().push_back(Vector3(1, 2, 3));
    set->positions().push_back(Vector3(-1, 0, 4));
    // Coefficients are sized to match the two positions; only the first value of each probe is
    // given and printed.
    set->coefficients().resize(2);
    set->coefficients()[0][0] = 0.5f;
    set->coefficients()[1][0] = 0.25f;
    ScriptObject* wrapper = getOrCreateScriptWrapper(set);
    EXPECT_EQ(text("Quality", "ProbeSet", {wrapper}), "2/1,2,3;-1,0,4;/0.5;0.25;");
    // Counts of 3 and 1 do not match the two probes, so they are refused and the old coefficients
    // remain. The accepted count comes last because it replaces the values that the first two rows
    // expect to find.
    const struct {
        int32_t count;
        const char* raised;
        const char* after;
    } cases[] = {
        {3, "ArgumentException", "2/1,2,3;-1,0,4;/0.5;0.25;"},
        {1, "ArgumentException", "2/1,2,3;-1,0,4;/0.5;0.25;"},
        {2, "none", "2/1,2,3;-1,0,4;/10;11;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text("Quality", "SetProbes", {wrapper, c.count}).rfind(c.raised, 0), 0u) << c.count;
        EXPECT_EQ(text("Quality", "ProbeSet", {wrapper}), c.after) << c.count;
    }
    destroyObject(set);
}

TEST_F(QualityBindingsTest, TexturePairsRoundTripAndANullElementIsRefusedNamingItsIndex) {
    auto* settings = static_cast<SceneTextureSettings*>(
        createObjectOfClass(SceneTextureSettings::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    settings->resetToDefaults();
    setGlobalManager(kSceneTextureSettingsSlot, settings);
    // Any engine objects stand for the textures.
    ReflectedObject* a = createObjectOfClass(BakedProbeSet::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked);
    ReflectedObject* b = createObjectOfClass(BakedProbeSet::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked);
    ScriptObject* wa = getOrCreateScriptWrapper(a);
    ScriptObject* wb = getOrCreateScriptWrapper(b);
    EXPECT_EQ(text("Quality", "GetPairs", {wa, wb}), "0:");
    // The last argument selects whether the script puts a null element at index 1. With 0 the
    // array is the pair (a, nothing) and the pair (nothing, b).
    EXPECT_EQ(text("Quality", "SetPairs", {wa, wb, 0}), "none");
    ASSERT_EQ(settings->texturePairs().size(), 2);
    EXPECT_EQ(settings->texturePairs()[0].first.instanceId, a->getInstanceId());
    // Instance id 0 is how a missing texture is stored.
    EXPECT_EQ(settings->texturePairs()[0].second.instanceId, 0);
    EXPECT_EQ(settings->texturePairs()[1].second.instanceId, b->getInstanceId());
    EXPECT_EQ(text("Quality", "GetPairs", {wa, wb}), "2:a/- -/b ");
    EXPECT_EQ(text("Quality", "SetPairs", {wa, wb, 1}), "NullReferenceException: Texture pair 1 of the array is null");
    // The refused call leaves the earlier list in place rather than a partly written one.
    EXPECT_EQ(settings->texturePairs().size(), 2);
    // Gone textures read as null.
    destroyObject(b);
    // The list still has two entries. Pairs hold instance ids, so the second pair stays, but its
    // id no longer resolves and it prints as empty on both sides.
    EXPECT_EQ(text("Quality", "GetPairs", {wa, static_cast<ScriptObject*>(nullptr)}), "2:a/- -/- ");
    EXPECT_EQ(text("Quality", "Skybox", {static_cast<ScriptObject*>(nullptr)}), "none");
    // The global slot is cleared first, so nothing can reach the settings while they are
    // destroyed.
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
    destroyObject(settings);
    destroyObject(a);
}

TEST_F(QualityBindingsTest, ObjectsByInstanceIdAndDisplayModes) {
    EXPECT_EQ(integer("Quality", "ObjectZeroIsNull", {}) & 0xFF, 1);
    TransformComponent* transform = makeTransform("t");
    // Compares the engine object behind the returned wrapper, which must be the very transform
    // whose id was passed.
    EXPECT_EQ(scriptWrapperEngineObject(call("Quality", "ObjectOf", {transform->getInstanceId()})), transform);
    // An id that belongs to no object gives null instead of raising.
    EXPECT_EQ(call("Quality", "ObjectOf", {123456789}), nullptr);
    DisplayManager* previous = getDisplayManager();
    // The fake lives on this function's stack, so the former manager has to be back in place
    // before the function returns. The checks in between do not leave the function when they fail,
    // so the restore is reached.
    FakeDisplayManager display;
    display.width = 800;
    display.height = 600;
    setDisplayManager(&display);
    EXPECT_EQ(text("Quality", "Modes", {}), "800x600@60;");
    setDisplayManager(nullptr);
    // With no display manager the list of modes is empty and nothing is raised.
    EXPECT_EQ(text("Quality", "Modes", {}), "");
    setDisplayManager(previous);
}

}  // namespace
}  // namespace engine::test
