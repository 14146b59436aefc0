// Probe-lighting volumes through fixture scripts: each setter raises the
// rebuild flag only for a changed value, grid values are stored as given and
// the rebuild clamps them, reporting each out-of-range value once.

#include <gtest/gtest.h>

#include <string>

#include "RenderingTestSupport.h"
#include "lighting/probes/ProbeLightingVolume.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Gives each test one volume and its script wrapper, both made in SetUp. Tests write through the
// wrapper and read the native volume, so a value has to pass through the binding to be seen.
class VolumeBindingsTest : public RenderingBindingTest {
protected:
    void SetUp() override {
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        fixtureNamespace = "ProbesTests";
        GameEntity* entity = createEntityWithComponents("volume", "TransformComponent", "ProbeLightingVolume",
                                                        static_cast<const char*>(nullptr));
        entities.push_back(entity->getInstanceId());
        volume = static_cast<ProbeLightingVolume*>(entity->queryComponent(*ProbeLightingVolume::staticDescriptor()));
        // A fatal failure in SetUp keeps the test body from running, so the tests can use volume
        // without checking it.
        ASSERT_NE(volume, nullptr);
        wrapper = getOrCreateScriptWrapper(volume);
    }
    // Sends any setting as three floats; settings with a single value use only the first and leave
    // the others at 0.
    void set(const char* what, float a, float b = 0, float c = 0) {
        call("Volumes", "Set", {wrapper, what, a, b, c});
    }

    ProbeLightingVolume* volume = nullptr;
    ScriptObject* wrapper = nullptr;
};

TEST_F(VolumeBindingsTest, ASetterRaisesTheRebuildFlagOnlyForAChangedValue) {
    set("size", 4, 5, 6);
    set("origin", 1, 2, 3);
    set("density", 0.5f);
    set("x", 4);
    set("y", 4);
    set("z", 4);
    // Rows build on each other, so their order matters. Size goes from 4, 5, 6 to 4, 5, 7 and then
    // 9, 5, 7, which shows that one changed component is enough. Rows that raise nothing repeat
    // the value already stored, and "rebuild" raises the flag without any value.
    const struct {
        const char* what;
        float a, b, c;
        bool raises;
    } cases[] = {
        {"refresh", float(volume->refreshMode()), 0, 0, false},
        {"refresh", 2, 0, 0, true},
        {"size", 4, 5, 6, false},
        {"size", 4, 5, 7, true},
        {"size", 9, 5, 7, true},
        {"origin", 1, 2, 3, false},
        {"origin", 1, 2.5f, 3, true},
        {"boxMode", float(volume->boundsMode()), 0, 0, false},
        {"boxMode", 2, 0, 0, true},
        {"resolutionMode", 1, 0, 0, true},
        {"resolutionMode", 1, 0, 0, false},
        {"cellCentred", 1, 0, 0, true},
        {"cellCentred", 1, 0, 0, false},
        {"density", 0.5f, 0, 0, false},
        {"density", 0.75f, 0, 0, true},
        {"x", 4, 0, 0, false},
        {"y", 8, 0, 0, true},
        {"rebuild", 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        // Cleared before each row, so a flag left by the previous row cannot pass for this one's.
        volume->clearNeedsRefresh();
        call("Volumes", "Set", {wrapper, c.what, c.a, c.b, c.c});
        EXPECT_EQ(volume->needsRefresh(), c.raises) << c.what << " " << c.a << " " << c.b << " " << c.c;
    }
    // The values left by the last accepted rows: refresh 2, size x 9 and origin y 2.5.
    EXPECT_EQ(integer("Volumes", "Refresh", {wrapper}), 2);
    EXPECT_EQ(volume->customBoundsSize().x, 9.0f);
    EXPECT_EQ(volume->customBoundsOffset().y, 2.5f);
}

TEST_F(VolumeBindingsTest, GridValuesAreStoredAsGivenAndTheRebuildClampsThemReportingOnce) {
    set("resolutionMode", 1);
    set("x", 100000);
    set("y", -3);
    set("z", 8);
    set("density", 50.0f);
    // The casts compare the stored numbers as signed, so -3 must have been kept and not clamped by
    // the setter.
    EXPECT_EQ(int32_t(volume->customResolution()[0]), 100000);
    EXPECT_EQ(int32_t(volume->customResolution()[1]), -3);
    EXPECT_EQ(volume->density(), 50.0f);
    // The capture has to exist before the rebuild, since the reports are made there and not in the
    // setters.
    ReportCapture capture;
    volume->updateResolution();
    // 100000 drops to the maximum, -3 rises to 1 and 8 is within range and stays. That makes two
    // reports, one for each value that was clamped.
    EXPECT_EQ(volume->resolution()[0], kVolumeMaxResolution);
    EXPECT_EQ(volume->resolution()[1], 1u);
    EXPECT_EQ(volume->resolution()[2], 8u);
    EXPECT_EQ(capture.count(), 2u);
    EXPECT_TRUE(capture.contains("100000"));
    EXPECT_TRUE(capture.contains("-3"));
    // A second rebuild with the same values clamps again but adds no report.
    volume->updateResolution();
    EXPECT_EQ(capture.count(), 2u);  // once
    const std::vector<float> box = floats("Volumes", "Box", {wrapper});
    ASSERT_EQ(box.size(), 6u);
    // The six floats are the centre followed by the extent, so 0 and 3 are their x parts.
    EXPECT_EQ(box[0], volume->worldBounds().center.x);
    EXPECT_EQ(box[3], volume->worldBounds().extent.x);
}

}  // namespace
}  // namespace engine::test
