// Screen overlay elements and border offsets through fixture scripts: fresh
// offsets, growing and shrinking, hit tests against the whole screen with
// their edges, the texture element's border copies, and the records the
// finalizers free.

#include <gtest/gtest.h>

#include <string>

#include "RenderingTestSupport.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "render/gui/ScreenTextureElement.h"
#include "script/bindings/OverlayBindings.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "support/FakeDisplayManager.h"

namespace engine::test {
namespace {

// Every test here runs against a fake screen: the fixture swaps the global display manager for its
// own member and puts the former one back afterwards. Element rectangles therefore depend on the
// fake's width and height, which a test may change while it runs.
class OverlayBindingsTest : public RenderingBindingTest {
protected:
    void SetUp() override {
        RenderingBindingTest::SetUp();
        // A skip in the base SetUp only returns from the base, so it has to be checked again here
        // before anything global is changed.
        if (IsSkipped()) return;
        fixtureNamespace = "ProbesTests";
        previousDisplay = getDisplayManager();
        setDisplayManager(&display);
    }
    void TearDown() override {
        // After a skip previousDisplay is still null because SetUp left early, and restoring it
        // would install a null manager. Otherwise the restore keeps the global from pointing at a
        // member that dies with the fixture.
        if (!IsSkipped()) setDisplayManager(previousDisplay);
        RenderingBindingTest::TearDown();
    }
    // An element at the screen's middle with no size of its own: its
    // rectangle is the inset moved to the middle.
    ScreenTextureElement* makeElement() {
        // The typed null pointer ends the list of component names.
        GameEntity* entity = createEntityWithComponents("overlay", "TransformComponent", "ScreenTextureElement",
                                                        static_cast<const char*>(nullptr));
        entities.push_back(entity->getInstanceId());
        entity->getTransform()->setLocalPosition(Vector3(0.5f, 0.5f, 0.0f));
        // Zero width and height scale leave the pixel inset as the only source of size, so the
        // rectangle is 100 by 50 on a screen of any size.
        entity->getTransform()->setLocalScale(Vector3(0.0f, 0.0f, 1.0f));
        auto* element =
            static_cast<ScreenTextureElement*>(entity->queryComponent(*ScreenTextureElement::staticDescriptor()));
        element->setPixelInset(FloatRect{10.0f, 20.0f, 100.0f, 50.0f});
        return element;
    }

    FakeDisplayManager display;
    DisplayManager* previousDisplay = nullptr;
};

TEST_F(OverlayBindingsTest, BorderOffsetsStartAtZeroAndGrowingThenShrinkingGivesTheRectangleBack) {
    EXPECT_EQ(text("Overlays", "Fresh", {}), "0 0 0 0 0 0");
    // Growing moves the origin back by left and top and adds both sums to the size. For the first
    // row, 10 - 2 = 8, 20 - 4 = 16, 30 + 2 + 3 = 35 and 40 + 4 + 5 = 49; shrinking undoes it, and
    // the last pair is left + right and top + bottom. The third row shows that negative offsets
    // follow the same sums.
    const struct {
        int32_t l, r, t, b;
        float x, y, w, h;
        const char* want;
    } cases[] = {
        {2, 3, 4, 5, 10, 20, 30, 40, "8 16 35 49|10 20 30 40|5 9"},
        {0, 0, 0, 0, 1, 2, 3, 4, "1 2 3 4|1 2 3 4|0 0"},
        {-4, 6, 1, -1, 0.5f, 0.25f, 8, 2, "4.5 -0.75 10 2|0.5 0.25 8 2|2 0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text("Overlays", "GrowShrink", {c.l, c.r, c.t, c.b, c.x, c.y, c.w, c.h}), c.want);
    }
}

TEST_F(OverlayBindingsTest, AHitTestWithoutACameraUsesTheWholeScreenAndItsLeftAndBottomEdgesOnly) {
    ScreenTextureElement* element = makeElement();
    ScriptObject* wrapper = getOrCreateScriptWrapper(element);
    ScriptObject* noCamera = nullptr;
    // Half of a 640 by 480 screen plus the inset: 320 + 10 = 330 and 240 + 20 = 260.
    EXPECT_EQ(text("Overlays", "Rect", {wrapper, noCamera}), "330 260 100 50");
    // The rectangle covers x from 330 up to but not including 430, and y from 260 up to but not
    // including 310. Each edge is tried on the line and just beside it.
    const struct {
        float x, y;
        bool inside;
    } cases[] = {
        {330, 260, true},     {380, 280, true},   {429.9f, 309.9f, true}, {430, 280, false},
        {380, 310, false},    {329.9f, 280, false}, {380, 259.9f, false},
    };
    for (const auto& c : cases) {
        // Only the low byte of the returned value counts as the script's bool, hence the mask.
        EXPECT_EQ(integer("Overlays", "Hit", {wrapper, c.x, c.y, noCamera}) & 0xFF, c.inside ? 1 : 0)
            << c.x << ", " << c.y;
    }
    // The element is not touched after the resize, so the rectangle must be worked out from the
    // screen at each call: 400 + 10 = 410 and 300 + 20 = 320.
    display.width = 800;
    display.height = 600;
    EXPECT_EQ(text("Overlays", "Rect", {wrapper, noCamera}), "410 320 100 50");
    EXPECT_EQ(integer("Overlays", "Hit", {wrapper, 410.0f, 320.0f, noCamera}) & 0xFF, 1);
}

TEST_F(OverlayBindingsTest, ATextureElementsBorderIsACopyUntilSet) {
    ScreenTextureElement* element = makeElement();
    element->setBorders(1, 2, 3, 4);
    ScriptObject* wrapper = getOrCreateScriptWrapper(element);
    // The first two pairs match because changing the copy leaves the element alone; the third is
    // read after the copy is set back. Only entries 0 and 2 change, so 1, 2, 3, 4 becomes 9, 2, 4,
    // 4.
    EXPECT_EQ(text("Overlays", "BorderCopy", {wrapper}), "1,3|1,3|9,4");
    EXPECT_EQ(element->borders()[0], 9);
    EXPECT_EQ(element->borders()[1], 2);
    EXPECT_EQ(element->borders()[2], 4);
    EXPECT_EQ(element->borders()[3], 4);
    EXPECT_EQ(text("Overlays", "SetNullBorder", {wrapper}).rfind("NullReferenceException: ", 0), 0u);
    EXPECT_EQ(text("Overlays", "InsetAndColor", {wrapper}), "1 2 3 4|0.25 0.5 0.75 1");
}

TEST_F(OverlayBindingsTest, FinalizersFreeEachRecordOnce) {
    // Collecting first keeps garbage from earlier work out of the baseline count.
    call("Overlays", "Collect", {});
    const int32_t before = liveScreenBorderOffsetRecords();
    call("Overlays", "MakeGarbage", {200});
    // Only half of the 200 is demanded, since a collection may already run while the garbage is
    // being made.
    EXPECT_GE(liveScreenBorderOffsetRecords(), before + 100);
    call("Overlays", "Collect", {});
    // Conservative stack scanning may keep a few; none is freed twice.
    EXPECT_LE(liveScreenBorderOffsetRecords(), before + 2);
    EXPECT_GE(liveScreenBorderOffsetRecords(), before);
}

}  // namespace
}  // namespace engine::test
