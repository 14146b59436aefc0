// Spherical harmonics and the GI settings and debug view through fixture
// scripts: the coefficients scripts build equal the engine's, and without a
// GI manager the GI calls do nothing and raise nothing; with one they reach it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "RenderingTestSupport.h"
#include "app/settings/SceneTextureSettings.h"
#include "math/SphericalHarmonics.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "support/ReportCapture.h"
#include "math/Vector4.h"
#include "gi/debug/GIDebugView.h"
#include "gi/manager/GIManager.h"
#include "script/bindings/GIBindingServices.h"

namespace engine::test {
namespace {

// A GI module stand-in that records what reaches it.
struct FakeGI {
    // A test sets manager and view to say what exists; the other fields hold what the calls left
    // behind.
    bool manager = false;
    bool view = false;
    int32_t invalidations = 0;
    bool synchronous = false;
    bool enabled = false;
    bool held = false;
    int32_t value = 0;
    int32_t steps = 0;
    int32_t skips = 0;
    int32_t refreshes = 0;
};
// The service entries are lambdas without captures, so they find the fake of the current test
// through this pointer.
FakeGI* gFake = nullptr;

class HarmonicsBindingsTest : public RenderingBindingTest {
protected:
    void SetUp() override {
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        fixtureNamespace = "ProbesTests";
        gFake = &fake;
        GIBindingServices& gi = giBindingServices();
        // The whole table is copied before any entry is replaced, and TearDown writes it back in
        // one go.
        saved = gi;
        gi.hasManager = [] { return gFake->manager; };
        gi.invalidateEnvironmentHash = [] { ++gFake->invalidations; };
        gi.synchronousUpdate = [] { return gFake->synchronous; };
        gi.setSynchronousUpdate = [](bool on) { gFake->synchronous = on; };
        // Doubling makes the result differ from the argument, so the 8 that ends the answers with
        // a manager shows that a 4 went in and the result came back.
        gi.objectOperation = [](ReflectedObject*, int32_t v) { return v * 2; };
        gi.refreshDebugState = [] { ++gFake->refreshes; };
        gi.hasDebugView = [] { return gFake->view; };
        gi.setDebugViewEnabled = [](bool on) { gFake->enabled = on; };
        gi.debugFlagA = [] { return gFake->enabled; };
        gi.debugFlagB = [] { return gFake->held; };
        gi.setDebugFlagB = [](bool on) { gFake->held = on; };
        gi.debugValue = [] { return gFake->value; };
        gi.setDebugValue = [](int32_t v) { gFake->value = v; };
        // Adds the step and not just one, so the size and sign of the script's argument are
        // checked too.
        gi.stepSelection = [](int32_t n) { gFake->steps += n; };
        gi.stepSelectionSkipping = [](int32_t n) { gFake->skips += n; };
    }
    void TearDown() override {
        giBindingServices() = saved;
        gFake = nullptr;
        RenderingBindingTest::TearDown();
    }
    FakeGI fake;
    GIBindingServices saved;
};

TEST_F(HarmonicsBindingsTest, ClearAndAddGiveTheEnginesCoefficients) {
    // An overhead light with ambient, a slanted light at intensity 2.5, and a black one at
    // intensity 0, whose colours are all zero.
    const struct {
        float r, g, b, dx, dy, dz, intensity;
    } cases[] = {{0.2f, 0.3f, 0.4f, 0, 1, 0, 1}, {1, 0, 0, 0.6f, 0, 0.8f, 2.5f}, {0, 0, 0, 0, 0, -1, 0}};
    for (const auto& c : cases) {
        SphericalHarmonicsL2 want;
        // The expected side clears first, then adds the ambient, then the light. The order matters
        // because the comparison below is exact and float sums can depend on it.
        want.clear();
        want.addAmbient(ColorRGBAf(c.r, c.g, c.b, 1));
        want.addDirectionalLight(Vector4(c.dx, c.dy, c.dz, 0),
                                 ColorRGBAf(1 * c.intensity, 0.5f * c.intensity, 0.25f * c.intensity, 1));
        const std::vector<float> got =
            floats("Harmonics", "Build", {c.r, c.g, c.b, c.dx, c.dy, c.dz, c.intensity});
        // Three colour channels with nine coefficients each. The size has to be settled first, as
        // the comparison reads that many floats from the vector.
        ASSERT_EQ(got.size(), 27u);
        // Compares the bytes, so even a difference in the last bit of one coefficient fails.
        EXPECT_EQ(std::memcmp(got.data(), want.coefficients, sizeof want.coefficients), 0) << c.r << " " << c.dx;
    }
}

TEST_F(HarmonicsBindingsTest, WithoutAManagerTheGICallsDoNothing) {
    // A view without a manager counts for nothing: its row equals the one with neither. With a
    // manager but no view, the update mode and object call work while the debug values stay at
    // false and 0.
    const struct {
        bool manager, view;
        const char* answer;
        int32_t invalidations, refreshes, steps, skips;
    } cases[] = {
        {false, false, "none False False False 0 0", 0, 0, 0, 0},
        {false, true, "none False False False 0 0", 0, 0, 0, 0},
        {true, false, "none True False False 0 8", 1, 1, 0, 0},
        {true, true, "none True True True 3 8", 1, 1, 2, -1},
    };
    for (const auto& c : cases) {
        // Resets the counters for each row. It assigns into the same object, so gFake stays valid.
        fake = FakeGI{};
        fake.manager = c.manager;
        fake.view = c.view;
        EXPECT_EQ(text("Harmonics", "Gi", {}), c.answer) << c.manager << c.view;
        EXPECT_EQ(fake.invalidations, c.invalidations);
        EXPECT_EQ(fake.refreshes, c.refreshes);
        EXPECT_EQ(fake.steps, c.steps);
        EXPECT_EQ(fake.skips, c.skips);
        EXPECT_EQ(fake.synchronous, c.manager);
    }
    // Runs on what the last row left, a manager and a view with both flags on, so the two checks
    // see them really being cleared.
    call("Harmonics", "Hide", {});
    EXPECT_FALSE(fake.enabled);
    EXPECT_FALSE(fake.held);
}

TEST_F(HarmonicsBindingsTest, SceneGIValuesReadSetAndClamped) {
    auto* settings = static_cast<SceneTextureSettings*>(
        createObjectOfClass(SceneTextureSettings::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    // Gives the values a known start before the record is handed to scripts.
    settings->resetToDefaults();
    setGlobalManager(kSceneTextureSettingsSlot, settings);
    SceneGISettings* record = getSceneTextureSubRecord();
    ASSERT_NE(record, nullptr);
    // One value is set natively and read by the script, the other is set by the script and read
    // natively, so both directions are covered.
    record->giFactor0 = 0.75f;
    EXPECT_EQ(text("Harmonics", "LightingValues", {2.5f}), "0.75 2.5");
    EXPECT_EQ(record->giFactor2, 2.5f);
    // The range is 0 to 5 with both ends allowed: 7 is stored as 5 and -1 as 0, each with one
    // warning, while 5 passes silently. NAN, which no comparison places in the range, is stored as
    // 0 with a warning.
    const struct {
        float value, stored;
        bool reported;
    } cases[] = {{2.0f, 2.0f, false}, {7.0f, 5.0f, true}, {-1.0f, 0.0f, true}, {5.0f, 5.0f, false}, {NAN, 0.0f, true}};
    for (const auto& c : cases) {
        ReportCapture capture;
        call("Harmonics", "SetSceneValue", {c.value});
        EXPECT_EQ(record->giFactor1, c.stored) << c.value;
        EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), c.reported ? 1u : 0u) << c.value;
    }
    // The slot is emptied before the object goes, which also sets up the check below.
    setGlobalManager(kSceneTextureSettingsSlot, nullptr);
    destroyObject(settings);
    // Without settings: nothing, and the values read 0.
    EXPECT_EQ(text("Harmonics", "LightingValues", {1.0f}), "0 0");
}

// The GI module's own services: the manager while the module runs, the view
// once it is made.
class HarmonicsWithGIModuleTest : public RenderingBindingTest {
protected:
    void SetUp() override {
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        fixtureNamespace = "ProbesTests";
    }
};

TEST_F(HarmonicsWithGIModuleTest, TheRunningModuleAnswersAndAStoppedOneDoesNot) {
    // The module table may have started it with the process.
    const bool wasRunning = gi::hasGIManager();
    // Stopping it first makes the first answer independent of how the process started.
    gi::shutdownGIModule();
    EXPECT_EQ(text("Harmonics", "Gi", {}), "none False False False 0 0");
    gi::initGIModule();
    ASSERT_TRUE(gi::hasGIManager());
    gi::GIManager* manager = gi::getGIManager();
    // Cleared so that the all-ones words found after the script call can only come from its
    // invalidation.
    for (uint32_t& word : manager->environmentHash.words) word = 0;
    // The manager answers, but no view has been made yet, and the script's debug calls must not
    // make one: the debug fields stay at false and 0.
    EXPECT_EQ(text("Harmonics", "Gi", {}), "none True False False 0 0");
    EXPECT_TRUE(manager->blockingUpdate);
    for (uint32_t word : manager->environmentHash.words) EXPECT_EQ(word, 0xFFFFFFFFu);
    // Asking for the view brings it into being, so from here on the same script call reaches its
    // flags and value.
    gi::GIDebugView* view = gi::getGIDebugView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(text("Harmonics", "Gi", {}), "none True True True 3 0");
    EXPECT_EQ(view->kind, 3);
    EXPECT_EQ(view->paused, 1);
    call("Harmonics", "Hide", {});
    EXPECT_EQ(view->enabled, 0);
    EXPECT_EQ(view->paused, 0);
    // The view is removed before the module it belongs to is stopped.
    gi::destroyGIDebugView();
    gi::shutdownGIModule();
    EXPECT_EQ(text("Harmonics", "Gi", {}), "none False False False 0 0");
    // Leaves the module running for later tests if it was running before.
    if (wasRunning) gi::initGIModule();
}

}  // namespace
}  // namespace engine::test
