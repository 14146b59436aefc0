#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "MeshesTestSupport.h"
#include "gfx/meshes/LineParameters.h"
#include "renderers/GeometryRenderer.h"
#include "renderers/PolylineRenderer.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

class LineBindingsTest : public MeshBindingTest {
protected:
    // Makes `second` hold `first`'s parameter block, as two renderers loaded together may.
    static void share(PolylineRenderer* first, PolylineRenderer* second) {
        LineParameters* block = first->lineParametersSlot();
        block->retain();
        LineParameters::release(second->lineParametersSlot());
        second->lineParametersSlot() = block;
    }
};

TEST_F(LineBindingsTest, EndWidthOnAOneKeyCurveAddsAKeyAtOne) {
    auto* line = make<PolylineRenderer>("line");
    ASSERT_EQ(line->lineParameters().widthProfile.keyCount(), 1);
    call("Lines", "SetWidths", {wrap(line), 2.0f, 4.0f, 1.0f});
    const KeyframeCurve& curve = line->lineParameters().widthProfile;
    ASSERT_EQ(curve.keyCount(), 2);
    EXPECT_EQ(curve.key(0).time, 0.0f);
    EXPECT_EQ(curve.key(0).value, 2.0f);
    EXPECT_EQ(curve.key(1).time, 1.0f);
    EXPECT_EQ(curve.key(1).value, 0.5f);
    EXPECT_EQ(floats("Lines", "Widths", {wrap(line)}), (std::vector<float>{4, 1, 2}));
    // With two keys the last one is written, no key is added.
    call("Lines", "SetEndWidth", {wrap(line), 6.0f});
    EXPECT_EQ(curve.keyCount(), 2);
    EXPECT_EQ(curve.key(1).value, 3.0f);
}

// A multiplier of 0 would store infinite or undefined keys: the key takes the width as given.
TEST_F(LineBindingsTest, WidthsWithAZeroMultiplierStayFinite) {
    auto* line = make<PolylineRenderer>("line");
    call("Lines", "SetWidths", {wrap(line), 0.0f, 4.0f, 0.0f});
    const KeyframeCurve& curve = line->lineParameters().widthProfile;
    ASSERT_EQ(curve.keyCount(), 2);
    EXPECT_EQ(curve.key(0).value, 4.0f);
    EXPECT_EQ(curve.key(1).value, 0.0f);
    EXPECT_TRUE(std::isfinite(curve.key(0).value) && std::isfinite(curve.key(1).value));
    EXPECT_EQ(floats("Lines", "Widths", {wrap(line)}), (std::vector<float>{0, 0, 0}));
}

TEST_F(LineBindingsTest, EndColourOnAOneKeyGradientAddsAKeyAtTheEndTime) {
    auto* line = make<PolylineRenderer>("line");
    Gradient& g = line->editLineParameters().colourProfile;
    g.colorKeyCount = 1;
    g.colorTimes[0] = 0;
    call("Lines", "SetEndColor", {wrap(line), 1.0f, 0.5f, -1.0f, 2.0f});
    const Gradient& after = line->lineParameters().colourProfile;
    ASSERT_EQ(after.colorKeyCount, 2);
    EXPECT_EQ(after.colorTimes[1], 65535);
    EXPECT_EQ(after.keys[1].r, 255);
    EXPECT_EQ(after.keys[1].g, 128);
    EXPECT_EQ(after.keys[1].b, 0);
    EXPECT_EQ(after.keys[1].a, 255);
    call("Lines", "SetStartColor", {wrap(line), 0.0f, 0.0f, 1.0f, 1.0f});
    const std::vector<float> colours = floats("Lines", "Colors", {wrap(line)});
    ASSERT_EQ(colours.size(), 8u);
    EXPECT_EQ(colours[2], 1.0f);
    EXPECT_FLOAT_EQ(colours[5], 128.0f / 255.0f);
}

TEST_F(LineBindingsTest, ARendererSharingItsBlockLeavesTheOtherUnchanged) {
    auto* first = make<PolylineRenderer>("first");
    auto* second = make<PolylineRenderer>("second");
    share(first, second);
    ASSERT_EQ(first->lineParametersSlot(), second->lineParametersSlot());
    const char* writes[] = {"width", "colour"};
    for (const char* what : writes) {
        SCOPED_TRACE(what);
        if (std::string(what) == "width") {
            call("Lines", "SetWidths", {wrap(second), 3.0f, 6.0f, 3.0f});
        } else {
            share(first, second);
            call("Lines", "SetEndColor", {wrap(second), 0.0f, 0.0f, 0.0f, 0.0f});
        }
        EXPECT_NE(first->lineParametersSlot(), second->lineParametersSlot());
        EXPECT_EQ(first->lineParameters().widthScale, 1.0f);
        EXPECT_EQ(first->lineParameters().widthProfile.keyCount(), 1);
        EXPECT_EQ(first->lineParameters().colourProfile.keys[1].a, 255);
        EXPECT_EQ(first->lineParametersSlot()->referenceCount(), 1);
    }
}

TEST_F(LineBindingsTest, GetPositionsCopiesWhatTheArrayHolds) {
    auto* line = make<PolylineRenderer>("line");
    const struct {
        int32_t count;
        int32_t length;
        const char* result;
        uint32_t reports;
    } cases[] = {
        {5, 2, "2: 0 1", 1},
        {5, 5, "5: 0 1 2 3 4", 0},
        {3, 5, "3: 0 1 2 0 0", 0},
        {0, 0, "0:", 0},
    };
    for (const auto& c : cases) {
        ReportCapture capture;
        EXPECT_EQ(text("Lines", "Positions", {wrap(line), c.count, c.length}), c.result) << c.count << "/" << c.length;
        EXPECT_EQ(capture.count(), c.reports) << c.count << "/" << c.length;
    }
}

TEST_F(LineBindingsTest, NullArgumentsRaise) {
    auto* line = make<PolylineRenderer>("line");
    auto* trail = make<GeometryRenderer>("trail");
    const struct {
        std::string raised;
        const char* kind;
    } cases[] = {
        {text("Lines", "NullPositions", {wrap(line), 0}), "ArgumentException"},
        {text("Lines", "NullPositions", {wrap(line), 1}), "ArgumentException"},
        {text("Lines", "NullCurve", {wrap(line)}), "NullReferenceException: The width curve is null"},
        {text("Lines", "NullGradient", {wrap(trail)}), "NullReferenceException: The colour gradient is null"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.raised.rfind(c.kind, 0), 0u) << c.raised;
}

TEST_F(LineBindingsTest, TheCurveAndGradientReadAreCopies) {
    auto* line = make<PolylineRenderer>("line");
    EXPECT_EQ(text("Lines", "CurveCopy", {wrap(line), 0}), "1/1");
    EXPECT_EQ(text("Lines", "CurveCopy", {wrap(line), 1}), "1/1/2");
    EXPECT_EQ(line->lineParameters().widthProfile.keyCount(), 2);

    auto* from = make<GeometryRenderer>("from");
    auto* to = make<GeometryRenderer>("to");
    from->editLineParameters().colourProfile.keys[1] = ColorRGBA32{0, 255, 0, 255};
    EXPECT_EQ(text("Lines", "GradientCopy", {wrap(from), wrap(to)}), "0 1");
}

TEST_F(LineBindingsTest, TrailSettingsAreStoredAsGiven) {
    auto* trail = make<GeometryRenderer>("trail");
    // Counts a script writes are kept unclamped; the strip builder clamps them.
    EXPECT_EQ(text("Lines", "Settings", {wrap(trail), 200, -3, 1}), "200/-3/1/2.5/0.25/True");
    EXPECT_EQ(trail->lineParameters().cornerSteps, 200);
    EXPECT_EQ(trail->lineParameters().uMode, 1);
    call("Lines", "ClearTrail", {wrap(trail)});
    EXPECT_EQ(trail->pointCount(), 0);
    auto* line = make<PolylineRenderer>("line");
    EXPECT_FALSE(boolean("Lines", "WorldSpace", {wrap(line), 0}));
    EXPECT_TRUE(boolean("Lines", "WorldSpace", {wrap(line), 1}));
}

}  // namespace
}  // namespace engine::test
