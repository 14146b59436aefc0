/*
 * Calls a script class named Settings and checks what its calls leave in the engine: the current
 * quality level, the scene environment, the device's built-in shader vectors and the display's
 * pending request. The fixture puts fresh settings managers in the global slots and hooks up a
 * counting texture listener and a scripted display, so each test starts from default settings.
 * Tests read results either as the text the script returns or directly from these objects. The
 * global pointers must be cleared before the objects behind them go away, which the tear-down does
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "GlobalsTestSupport.h"
#include "app/display/DisplayManager.h"
#include "app/settings/QualitySettings.h"
#include "app/settings/SceneTextureSettings.h"
#include "gfx/device/BuiltinShaderProperties.h"
#include "gfx/device/GraphicsDevice.h"
#include "lighting/environment/SceneEnvironmentSettings.h"
#include "lighting/lights/LightComponent.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Counts what applying a quality level tells the texture library.
class CountingTextureListener final : public TextureQualityListener {
public:
    void setAnisotropicMode(int32_t) override { ++anisotropicCalls; }
    void setGlobalMipLimit(int32_t, bool) override {}
    int32_t anisotropicCalls = 0;
};

// A display whose full-screen state the test sets.
class SwitchableDisplay final : public DisplayManager {
public:
    bool hasPendingChange() override { return false; }
    bool setScreenMode(int32_t, int32_t, bool, int32_t) override { return true; }
    // Remembers the index for the test and reports 0; no real display is touched.
    int32_t selectDisplay(int32_t index) override {
        selected = index;
        return 0;
    }
    DisplayMode getCurrentMode() const override { return {800, 600, 60}; }
    bool isCursorVisible() const override { return true; }
    void setCursorVisible(bool) override {}
    void setCursorLocked(bool locked) override { cursorLocked = locked; }
    bool hasFocus() const override { return true; }
    void setMouseInsideWindow(bool) override {}
    int32_t getWidth() const override { return 800; }
    int32_t getHeight() const override { return 600; }
    // Counts the notices that a presentation setting changed, which the vertical-sync test uses to
    // tell a real change from a repeated value.
    void onPresentationSettingsChanged() override { ++refreshes; }
    bool isFullScreenMode() const override { return fullScreen; }
    bool isStereoEnabled() const override { return false; }

    // Changed directly by a test to play a switch that has taken effect, as opposed to one that is
    // only requested.
    bool fullScreen = false;
    bool cursorLocked = false;
    // Starts at -1, which is no display index, so a selection can be told from none.
    int32_t selected = -1;
    int32_t refreshes = 0;
};

// Creates a manager of the given class and puts it in its default state before anyone reads it.
// The caller has to destroy it; the fixture does so in its tear-down.
template <typename Manager>
Manager* makeManager() {
    auto* manager = static_cast<Manager*>(
        createObjectOfClass(Manager::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    manager->resetToDefaults();
    return manager;
}

class SettingsBindingsTest : public GlobalsBindingTest {
protected:
    // The base set-up has to come first, and a skipped test must stop here, before managers are
    // created. Each manager is complete with its defaults before it is put in its slot.
    void SetUp() override {
        GlobalsBindingTest::SetUp();
        if (IsSkipped()) return;
        quality = makeManager<QualityLevelManager>();
        setGlobalManager(kQualityLevelManagerSlot, quality);
        environment = makeManager<SceneEnvironmentSettings>();
        setGlobalManager(kSceneEnvironmentSettingsSlot, environment);
        textures = makeManager<SceneTextureSettings>();
        setGlobalManager(kSceneTextureSettingsSlot, textures);
        setTextureQualityListener(&listener);
        setDisplayManager(&display);
    }
    // The global pointers are cleared before the objects are destroyed, so nothing can reach a
    // dead manager through a slot. The listener and display are members of the fixture and outlive
    // this function, but must not stay registered after it.
    void TearDown() override {
        setDisplayManager(nullptr);
        setTextureQualityListener(nullptr);
        for (int32_t slot : {kQualityLevelManagerSlot, kSceneEnvironmentSettingsSlot, kSceneTextureSettingsSlot}) {
            setGlobalManager(slot, nullptr);
        }
        destroyObject(textures);
        destroyObject(environment);
        destroyObject(quality);
        GlobalsBindingTest::TearDown();
    }
    // Reads from the device rather than from the settings object, so a test sees what was really
    // handed over.
    const float* deviceVector(int32_t index) { return device()->builtinValues().vectors[index]; }

    QualityLevelManager* quality = nullptr;
    SceneEnvironmentSettings* environment = nullptr;
    SceneTextureSettings* textures = nullptr;
    CountingTextureListener listener;
    SwitchableDisplay display;
};

TEST_F(SettingsBindingsTest, LevelsStepWithinTheListAndStayAtItsEnds) {
    // Taken from the manager, so the test holds for any list of at least two levels; the step from
    // 0 to 1 needs the second.
    const int32_t last = quality->levelCount() - 1;
    EXPECT_EQ(integer("Settings", "SetLevel", {last}), last);
    EXPECT_EQ(integer("Settings", "Next", {}), last) << "next on the last level keeps it";
    EXPECT_EQ(integer("Settings", "SetLevel", {0}), 0);
    EXPECT_EQ(integer("Settings", "Previous", {}), 0) << "previous on level 0 keeps it";
    EXPECT_EQ(integer("Settings", "Next", {}), 1);
    // An index outside the list is moved to the nearest end: 99 gives the last level, -3 gives
    // level 0.
    EXPECT_EQ(integer("Settings", "SetLevel", {99}), last);
    EXPECT_EQ(integer("Settings", "SetLevel", {-3}), 0);
}

TEST_F(SettingsBindingsTest, QualityValuesAreClampedAsTheLevelsKeepThem) {
    // Each row names a value for the script to set and the number the level must then hold. Some
    // rows go past a bound, as 100 for the slice, which is kept as 33; a cascade count of 3 lies
    // between allowed counts and becomes 2; the lights value 1234 passes unchanged.
    const struct {
        const char* what;
        int32_t value;
        int32_t stored;
        int32_t QualityLevel::*field;
    } cases[] = {
        {"cascades", 3, 2, &QualityLevel::shadowCascadeCount}, {"cascades", 0, 1, &QualityLevel::shadowCascadeCount},
        {"cascades", 9, 4, &QualityLevel::shadowCascadeCount}, {"slice", 0, 1, &QualityLevel::uploadTimeSlice},
        {"slice", 100, 33, &QualityLevel::uploadTimeSlice},    {"buffer", 1, 2, &QualityLevel::uploadBufferSize},
        {"buffer", 1000, 512, &QualityLevel::uploadBufferSize}, {"shadowMode", 5, 2, &QualityLevel::shadowMode},
        {"resolution", -1, 0, &QualityLevel::shadowResolution}, {"projection", 7, 1, &QualityLevel::shadowProjection},
        {"lights", 1234, 1234, &QualityLevel::detailCount},
    };
    // The member pointer picks the field to check, so one loop serves all rows. Rows run on the
    // same level, and each overwrites what an earlier row left in its field.
    for (const auto& c : cases) {
        call("Settings", "Quality", {c.what, c.value});
        EXPECT_EQ(quality->current().*(c.field), c.stored) << c.what << " " << c.value;
    }
    // The same check for the float fields: negative distances become 0, and a split of 1.5 becomes
    // 1.
    const struct {
        const char* what;
        float value;
        float stored;
        float QualityLevel::*field;
    } floatCases[] = {
        {"distance", -5.0f, 0.0f, &QualityLevel::shadowDistance},
        {"nearOffset", -1.0f, 0.0f, &QualityLevel::secondaryDistance},
        {"split", 1.5f, 1.0f, &QualityLevel::twoCascadeSplit},
    };
    for (const auto& c : floatCases) {
        call("Settings", "QualityFloat", {c.what, c.value});
        EXPECT_EQ(quality->current().*(c.field), c.stored) << c.what << " " << c.value;
    }
    // The script gets the single number 2 and the level ends up with (1, 0, 0.5), each part within
    // 0 to 1.
    call("Settings", "QualityFloat", {"splits", 2.0f});
    EXPECT_EQ(quality->current().fourCascadeSplits, Vector3(1.0f, 0.0f, 0.5f));
    call("Settings", "Quality", {"switch1", 0});
    call("Settings", "Quality", {"switch4", 1});
    EXPECT_FALSE(quality->current().depthKeywordEnabled);
    EXPECT_TRUE(quality->current().billboardOrientationMode);
}

TEST_F(SettingsBindingsTest, TheSameAnisotropicModeTwiceAppliesOnce) {
    // Picks a mode that differs from the current one, otherwise the first call would not be a
    // change and the count would stay 0.
    const int32_t mode = quality->current().anisotropicMode == 1 ? 2 : 1;
    listener.anisotropicCalls = 0;
    call("Settings", "Quality", {"anisotropic", mode});
    call("Settings", "Quality", {"anisotropic", mode});
    EXPECT_EQ(listener.anisotropicCalls, 1);
    EXPECT_EQ(quality->current().anisotropicMode, mode);
    // A changed vertical-sync count refreshes the display; the same count does not.
    const int32_t sync = quality->current().vSyncCount == 1 ? 2 : 1;
    // Zeroed here because earlier calls may already have refreshed the display.
    display.refreshes = 0;
    call("Settings", "Quality", {"vsync", sync});
    call("Settings", "Quality", {"vsync", sync});
    EXPECT_EQ(display.refreshes, 1);
}

TEST_F(SettingsBindingsTest, FogSetByAScriptReachesTheDevice) {
    // The argument becomes the red part of the colour. No push is made by the test, so the setter
    // itself has to bring the values to the device.
    call("Settings", "Fog", {0.75f});
    EXPECT_EQ(text("Settings", "FogRead", {}), "True 1 10 30 0.75,0.5,0.25");
    const float* colour = deviceVector(kBuiltinVectorFogColor);
    EXPECT_EQ(colour[0], 0.75f);
    EXPECT_EQ(colour[1], 0.5f);
    const float* parameters = deviceVector(kBuiltinVectorFogParams);
    // With start 10 and end 30 the two parameters are -0.05 and 1.5. Distance times the first plus
    // the second gives 1 at distance 10 and 0 at distance 30.
    EXPECT_FLOAT_EQ(parameters[2], -1.0f / 20.0f) << "linear fog: -1 / (end - start)";
    EXPECT_FLOAT_EQ(parameters[3], 30.0f / 20.0f);
}

TEST_F(SettingsBindingsTest, AmbientSetByAScriptIsWhatThePushGivesTheDevice) {
    call("Settings", "Ambient", {0.8f});
    EXPECT_EQ(environment->ambientMode(), 1);
    EXPECT_EQ(environment->ambientIntensity(), 2.0f);
    // Unlike fog, the ambient colours are read from the device only after this explicit push.
    environment->pushAmbientToDevice(*device());
    EXPECT_EQ(deviceVector(kBuiltinVectorAmbientSky)[0], 0.8f);
    EXPECT_EQ(deviceVector(kBuiltinVectorAmbientEquator)[2], 0.3f);
    EXPECT_EQ(deviceVector(kBuiltinVectorAmbientGround)[0], 0.3f);
    // Searching backwards from position 0 can only match at the start, so this compares the
    // beginning of the text and leaves the rest of the exception message open.
    EXPECT_EQ(text("Settings", "Probe", {3.0f}).rfind("27 3 -3 ArgumentException: An ambient probe has 27", 0), 0u);
    // The first coefficient still holds the accepted value after the call that ended in the
    // exception.
    EXPECT_EQ(environment->ambientProbe()[0], 3.0f);
}

TEST_F(SettingsBindingsTest, EnvironmentValuesReadBackClampedWhereTheSettingsClamp) {
    EXPECT_EQ(text("Settings", "Others", {}), "0.75 0.5 7 0.25 5 2 1 True True");
    {
        ReportCapture capture;  // no built-in light texture in this process
        call("Settings", "Reset", {});
    }
    // These are the values after the reset, so they must differ from what the script set just
    // before.
    EXPECT_EQ(environment->glowStrength(), 0.5f);
    EXPECT_EQ(environment->reflectionBounces(), 1);
}

TEST_F(SettingsBindingsTest, TheSunIsTheSettingsLight) {
    GameEntity* entity = createEntityWithComponents("sun", "TransformComponent", "LightComponent",
                                                    static_cast<const char*>(nullptr));
    entities.push_back(entity->getInstanceId());
    auto* light = static_cast<LightComponent*>(entity->queryComponent(*LightComponent::staticDescriptor()));
    environment->setSunLight(light);
    // The script returns a wrapper, so the comparison is made on the engine object behind it.
    EXPECT_EQ(scriptWrapperEngineObject(call("Settings", "Sun", {})), light);
}

TEST_F(SettingsBindingsTest, ATextureModeOutsideItsRangeRaisesAndChangesNothing) {
    // The text starts with the mode in force after the call, followed by the exception or none.
    // Mode 2 is set first, so the two refused values, 3 and -1, can be seen to leave it at 2.
    EXPECT_EQ(text("Settings", "TextureMode", {2}), "2 none");
    EXPECT_EQ(text("Settings", "TextureMode", {3}).rfind("2 ArgumentException: Texture mode 3 is out of range 0..2", 0),
              0u);
    EXPECT_EQ(text("Settings", "TextureMode", {-1}).rfind("2 ArgumentException", 0), 0u);
    EXPECT_EQ(text("Settings", "TextureMode", {0}), "0 none");
}

TEST_F(SettingsBindingsTest, FullScreenToItsCurrentStateMakesNoRequest) {
    // The display is windowed, so asking for a window changes nothing and the request stays at -1,
    // meaning none was made.
    call("Settings", "FullScreen", {0});
    EXPECT_EQ(display.requestedFullScreen(), -1);
    call("Settings", "FullScreen", {1});
    EXPECT_EQ(display.requestedFullScreen(), 1);
    call("Settings", "FullScreen", {1});
    EXPECT_EQ(display.requestedFullScreen(), 1) << "the pending request is the state";
    // Compared with the pending request, not with the display, which is still windowed: 0 differs
    // from the pending 1 and is therefore recorded.
    call("Settings", "FullScreen", {0});
    EXPECT_EQ(display.requestedFullScreen(), 0);
    display.fullScreen = true;
    // The script reads the state in force, so it answers True although a request for a window is
    // still pending.
    EXPECT_EQ(text("Settings", "Display", {}), "800x600 True 60");
    call("Settings", "Resolution", {1024, 768});
    EXPECT_EQ(display.requestedWidth(), 1024);
    EXPECT_EQ(display.requestedHeight(), 768);
    // The resolution request replaces the pending 0 with full screen.
    EXPECT_EQ(display.requestedFullScreen(), 1);
}

TEST_F(SettingsBindingsTest, DisplayFlagsAndValues) {
    // The rows build on each other, so their order matters. Each digit shows one flag, counted
    // from the left: setting flag 3 turns 0110 into 0111, clearing flag 1 gives 0011, setting flag
    // 0 gives 1011 and clearing flag 3 gives 1010.
    const struct {
        int32_t flag;
        int32_t value;
        const char* flags;
    } cases[] = {{0, 0, "0110"}, {3, 1, "0111"}, {1, 0, "0011"}, {0, 1, "1011"}, {3, 0, "1010"}};
    for (const auto& c : cases) EXPECT_EQ(text("Settings", "Flag", {c.flag, c.value}), c.flags) << c.flag;
    EXPECT_EQ(text("Settings", "DisplayValues", {}), "3 2 6");
    // The display object confirms that the values reached it and were not just echoed by the
    // script.
    EXPECT_EQ(display.selected, 3);
    EXPECT_TRUE(display.cursorLocked);
}

TEST_F(SettingsBindingsTest, WithoutSettingsObjectsReadersAnswerDefaults) {
    // Only the slots are emptied; the fixture keeps its own pointers and still destroys the
    // objects in the tear-down.
    setGlobalManager(kSceneEnvironmentSettingsSlot, nullptr);
    setGlobalManager(kQualityLevelManagerSlot, nullptr);
    setDisplayManager(nullptr);
    EXPECT_EQ(text("Settings", "FogRead", {}), "False 0 0 0 0,0,0");
    EXPECT_EQ(integer("Settings", "Next", {}), 0);
    EXPECT_EQ(text("Settings", "Display", {}), "0x0 False 0");
    // There is no display to ask, so no result is checked here; the call only has to come back.
    call("Settings", "FullScreen", {1});
    EXPECT_EQ(text("Settings", "ColorSpaces", {}), "0 0");
}

}  // namespace
}  // namespace engine::test
