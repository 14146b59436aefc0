// Rect layout transforms through fixture scripts: the layout values read and
// set, a value within a few units in the last place changing nothing, the
// rectangle following the values, and the outside operations empty by
// default and answered by installed slots.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "RenderingTestSupport.h"
#include "objects/entities/EntityOperations.h"
#include "objects/entities/GameEntity.h"
#include "objects/transform/RectLayoutTransform.h"
#include "script/bindings/RectLayoutBindings.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test {
namespace {

// Adds rect layout entities to the common binding fixture. The tests change a transform through
// its script wrapper and check both the script's answers and the native fields.
class RectLayoutBindingsTest : public RenderingBindingTest {
protected:
    void SetUp() override {
        RenderingBindingTest::SetUp();
        if (IsSkipped()) return;
        fixtureNamespace = "ProbesTests";
    }
    // The layout transform is the entity's own transform, so it is fetched through getTransform
    // and cast. The cast may give null, which the first test checks before using it.
    RectLayoutTransform* makeRect(const char* name) {
        GameEntity* entity = createEntityWithComponents(name, "RectLayoutTransform", static_cast<const char*>(nullptr));
        entities.push_back(entity->getInstanceId());
        return asRectLayoutTransform(entity->getTransform());
    }
};

TEST_F(RectLayoutBindingsTest, LayoutValuesSetTheRectangleAndNearlyEqualValuesChangeNothing) {
    RectLayoutTransform* rect = makeRect("rect");
    ASSERT_NE(rect, nullptr);
    ScriptObject* wrapper = getOrCreateScriptWrapper(rect);
    call("Rects", "Set", {wrapper, "size", 100.0f, 50.0f});
    // With the pivot in the middle the rectangle starts at -0.5 * 100 = -50 and -0.5 * 50 = -25.
    // Moving the pivot to 0, 0 below makes it start at 0.
    EXPECT_EQ(text("Rects", "Rect", {wrapper}), "-50 -25 100 50");
    call("Rects", "Set", {wrapper, "pivot", 0.0f, 0.0f});
    EXPECT_EQ(text("Rects", "Rect", {wrapper}), "0 0 100 50");
    call("Rects", "Set", {wrapper, "anchorMin", 0.25f, 0.0f});
    call("Rects", "Set", {wrapper, "anchorMax", 0.75f, 1.0f});
    call("Rects", "Set", {wrapper, "position", 3.0f, 4.0f});
    // The order is minimum anchor, maximum anchor, position, size, pivot. The size is still 100 by
    // 50, so moving the anchors does not rewrite it.
    EXPECT_EQ(floats("Rects", "Get", {wrapper}), (std::vector<float>{0.25f, 0, 0.75f, 1, 3, 4, 100, 50, 0, 0}));

    // Two representable steps above 100, about 0.000015 more, which counts as equal. 100.01 is
    // many steps away and does not.
    const float near = std::nextafter(std::nextafter(100.0f, 200.0f), 200.0f);
    const float far = 100.0f + 0.01f;
    // The near value must run first, while 100 is still stored; the far one then replaces it.
    const struct {
        float value;
        float stored;
    } cases[] = {{near, 100.0f}, {far, far}};
    for (const auto& c : cases) {
        call("Rects", "Set", {wrapper, "size", c.value, 50.0f});
        EXPECT_EQ(rect->sizeDelta.x, c.stored) << c.value;
    }
    // Signs differ: only equal values match, so -0 keeps 0.
    call("Rects", "Set", {wrapper, "pivot", -0.0f, 0.0f});
    // The sign bit is tested because -0 and 0 compare equal, so an ordinary comparison could not
    // tell whether the write was dropped.
    EXPECT_FALSE(std::signbit(rect->pivot.x));
}

ReflectedObject* firstHook(ReflectedObject* receiver) { return receiver; }
// The sign tells whether the other object reached the hook or arrived as null.
int32_t secondHook(ReflectedObject*, ReflectedObject* other) { return other != nullptr ? 2 : -2; }
int32_t thirdHook(ReflectedObject*) { return 3; }
// Multiplying shows that the argument got through: the script passes 7 and reads 70.
int32_t fourthHook(ReflectedObject*, int32_t value) { return value * 10; }

TEST_F(RectLayoutBindingsTest, OutsideOperationsAreEmptyUntilInstalled) {
    RectLayoutTransform* rect = makeRect("rect");
    RectLayoutTransform* other = makeRect("other");
    ScriptObject* wrapper = getOrCreateScriptWrapper(rect);
    EXPECT_EQ(text("Rects", "Outside", {wrapper, getOrCreateScriptWrapper(other)}), "null 0 0 0 0 0");
    RectLayoutOutsideHooks& hooks = rectLayoutOutsideHooks();
    // The hook table is shared by the whole process, so a full copy is kept and put back at the
    // end; otherwise later tests would meet these hooks.
    const RectLayoutOutsideHooks saved = hooks;
    hooks.first = firstHook;
    hooks.second = secondHook;
    hooks.third = thirdHook;
    hooks.fourth = fourthHook;
    // The last two answers stay 0, as only four slots are filled.
    EXPECT_EQ(text("Rects", "Outside", {wrapper, getOrCreateScriptWrapper(other)}), "self 2 3 70 0 0");
    EXPECT_EQ(text("Rects", "Outside", {wrapper, static_cast<ScriptObject*>(nullptr)}), "self -2 3 70 0 0");
    hooks = saved;
}

}  // namespace
}  // namespace engine::test
