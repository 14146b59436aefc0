/*
 * Sets and reads light properties through fixture scripts and checks the results against the
 * native light. The script's Set answers with the exception text or "none", and Get returns the
 * value as a float, so one table can drive many properties by name. The values live in a shared
 * record that may have other holders, which is why a write has to go to a record of the light's
 * own. Further tests cover the command lists per light event and the search for lights by type and
 * layer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RenderingTestSupport.h"
#include "lighting/lights/LightConstants.h"
#include "lighting/lights/LightSharedData.h"
#include "render/commands/CameraEventCommandLists.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class LightBindingsTest : public RenderingBindingTest {
protected:
    static ScriptObject* wrap(ReflectedObject* object) { return getOrCreateScriptWrapper(object); }
};

TEST_F(LightBindingsTest, OutOfRangeSettingsRaiseAndChangeNothing) {
    LightComponent* light = makeLight("light");
    // The accepted ranges end at these cases: shadow type 0 to 2, resolution -1 to 3, and render
    // mode up to 2. The values just outside must raise.
    const struct {
        const char* what;
        float value;
        bool raises;
    } cases[] = {
        {"shadowType", 3, true}, {"shadowType", -1, true}, {"shadowType", 2, false},  {"shadowType", 0, false},
        {"resolution", 4, true}, {"resolution", -2, true}, {"resolution", -1, false}, {"resolution", 3, false},
        {"renderMode", 3, true}, {"renderMode", -1, true}, {"renderMode", 2, false},
    };
    for (const auto& c : cases) {
        // Read before the write, so that a refused value can be shown to leave the setting alone.
        // The light is shared by all cases, so this is whatever the last accepted case stored.
        const float before = real("Lights", "Get", {wrap(light), c.what});
        const std::string raised = text("Lights", "Set", {wrap(light), c.what, c.value});
        if (c.raises) {
            EXPECT_EQ(raised.rfind("ArgumentException: ", 0), 0u) << c.what << " " << c.value << ": " << raised;
            EXPECT_NE(raised.find("out of range"), std::string::npos) << raised;
            EXPECT_EQ(real("Lights", "Get", {wrap(light), c.what}), before) << c.what;
        } else {
            EXPECT_EQ(raised, "none") << c.what << " " << c.value;
            EXPECT_EQ(real("Lights", "Get", {wrap(light), c.what}), c.value) << c.what;
        }
    }
}

TEST_F(LightBindingsTest, ShadowStrengthIsClampedWithAWarningNamingTheValue) {
    LightComponent* light = makeLight("light");
    // Values above 1 are stored as 1 and values below 0 as 0, each with one warning. NaN, which
    // compares false with everything, ends at 1. The limit 1 itself passes without a warning.
    const struct {
        float value;
        float stored;
        const char* named;  // null: no warning
    } cases[] = {
        {1.5f, 1.0f, "1.5"},     {NAN, 1.0f, "nan"},    {-0.25f, 0.0f, "-0.25"},
        {0.25f, 0.25f, nullptr}, {1.0f, 1.0f, nullptr},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps an earlier warning from being counted again.
        ReportCapture capture;
        EXPECT_EQ(text("Lights", "Set", {wrap(light), "strength", c.value}), "none");
        EXPECT_EQ(light->sharedData().shadowSettings.strength, c.stored) << c.value;
        if (c.named != nullptr) {
            EXPECT_EQ(capture.countWithSeverity(kSeverityWarning), 1u) << c.value;
            EXPECT_TRUE(capture.contains(c.named)) << c.value;
        } else {
            EXPECT_EQ(capture.count(), 0u) << c.value;
        }
    }
}

TEST_F(LightBindingsTest, BiasesAndNearPlaneAreStoredUnclamped) {
    LightComponent* light = makeLight("light");
    // The member pointer names the native field each property must reach, so a setter that wrote
    // to a neighbouring field would fail here even if its getter made the same mistake.
    const struct {
        const char* what;
        float value;
        const float LightShadowSettings::*field;
    } cases[] = {
        {"bias", 5.0f, &LightShadowSettings::bias},
        {"normalBias", -7.0f, &LightShadowSettings::normalBias},
        {"nearPlane", 100.0f, &LightShadowSettings::nearPlane},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text("Lights", "Set", {wrap(light), c.what, c.value}), "none");
        EXPECT_EQ(light->sharedData().shadowSettings.*c.field, c.value) << c.what;
        EXPECT_EQ(real("Lights", "Get", {wrap(light), c.what}), c.value) << c.what;
    }
}

// A render that holds the light's record keeps it as it was: each write gives
// the light a new record of its own.
TEST_F(LightBindingsTest, WritesLeaveASharedRecordUnchanged) {
    LightComponent* light = makeLight("light");
    const struct {
        const char* what;
        float value;
    } cases[] = {
        {"intensity", 2.5f}, {"strength", 0.5f},        {"bias", 0.3f},    {"normalBias", 0.7f}, {"nearPlane", 0.9f},
        {"resolution", 2},   {"shadowType", 1},         {"renderMode", 1}, {"range", 12},        {"spotAngle", 45},
        {"cullingMask", 3},  {"customResolution", 256}, {"color", 0.5f},   {"type", 0},
    };
    for (const auto& c : cases) {
        // Each pass starts from the record that the previous write left on the light.
        LightSharedData* held = light->sharedDataPointer();
        // The extra reference stands in for the render. It makes the record shared, which forces
        // the write to copy, and keeps the old record alive for the comparisons once the light has
        // let go of it.
        held->retain();
        // These are copies by value, taken before the write; a reference into the record would
        // change along with it and prove nothing.
        const float intensity = held->intensity;
        const LightShadowSettings shadows = held->shadowSettings;
        const float range = held->range;
        const uint32_t mask = held->cullingMask;
        const ColorRGBAf color = held->color;
        EXPECT_EQ(text("Lights", "Set", {wrap(light), c.what, c.value}), "none") << c.what;
        EXPECT_NE(light->sharedDataPointer(), held) << c.what;
        EXPECT_EQ(held->intensity, intensity) << c.what;
        // Compares the whole settings block at once, whichever shadow property was written.
        EXPECT_EQ(std::memcmp(&held->shadowSettings, &shadows, sizeof shadows), 0) << c.what;
        EXPECT_EQ(held->range, range) << c.what;
        EXPECT_EQ(held->cullingMask, mask) << c.what;
        EXPECT_EQ(held->color.r, color.r) << c.what;
        // Given back only after the last read of held, since this may free the record.
        held->releaseReference();
    }
}

TEST_F(LightBindingsTest, CommandListsPerEvent) {
    LightComponent* light = makeLight("light");
    ASSERT_NE(light->sharedData().eventCommandLists, nullptr);
    EXPECT_EQ(text("Lights", "CommandLists", {wrap(light)}), "3,2,1,2,1,1,0");
    // Each operation is tried with the nearest index outside either end, -1 and the event count.
    for (const char* what : {"add", "remove", "clear", "list"}) {
        for (int32_t event : {-1, kLightCommandEventCount}) {
            EXPECT_EQ(text("Lights", "EventCall", {wrap(light), what, event}).rfind("IndexOutOfRangeException", 0), 0u)
                << what << " " << event;
        }
    }
    // Event 0 is a valid index, so the null list is the only thing left to refuse.
    for (const char* what : {"addNull", "removeNull"}) {
        const std::string raised = text("Lights", "EventCall", {wrap(light), what, 0});
        EXPECT_EQ(raised.rfind("NullReferenceException: ", 0), 0u) << raised;
        EXPECT_NE(raised.find("must not be null"), std::string::npos) << raised;
    }
    // Neither the script's own sequence nor the refused calls may leave a list attached.
    EXPECT_EQ(light->sharedData().eventCommandLists->totalCount(), 0);
}

TEST_F(LightBindingsTest, LightsOfATypeOnALayer) {
    LightComponent* spot = makeLight("spot");
    LightComponent* point = makeLight("point");
    LightComponent* masked = makeLight("masked");
    spot->setLightType(kLightSpot);
    point->setLightType(kLightPoint);
    masked->setLightType(kLightPoint);
    // The record is made the light's own before the direct write, so no other holder sees the new
    // mask. The mask is 8, which leaves this light on layer 3 alone.
    masked->makeSharedDataUnique()->cullingMask = 1u << 3;
    const struct {
        int32_t type, layer;
        const char* expected;
    } cases[] = {
        {kLightPoint, 0, "point;"},
        {kLightPoint, 3, "point;masked;"},
        {kLightPoint, 35, "point;masked;"},  // layer 35 is bit 3
        {kLightSpot, 3, "spot;"},
        {kLightDirectional, 0, ""},
    };
    // The script joins the names of the lights it finds, each followed by a semicolon. The masked
    // light is missing for layer 0 and present for layer 3, and layer 35 wraps to 35 - 32 = 3.
    // Matches come in the order the lights were made, and no match gives an empty text.
    for (const auto& c : cases) {
        EXPECT_EQ(text("Lights", "OfType", {c.type, c.layer}), c.expected) << c.type << " " << c.layer;
    }
    EXPECT_EQ(integer("Lights", "QualityLightCount", {}), quality->current().detailCount);
}

}  // namespace
}  // namespace engine::test
