/*
 * Pins down the process-wide display manager slot and the edge rules of a view rectangle.
 * Installing a manager also makes it the source of size queries, and uninstalling withdraws it
 * from there only if it is still the one installed. Both slots are global, so the test ends with
 * them empty.
 */
#include <gtest/gtest.h>

#include "app/display/DisplayManager.h"
#include "support/FakeDisplayManager.h"

namespace engine {
namespace {

using test::FakeDisplayManager;

class OtherSizeAccess final : public DisplaySizeAccess {
public:
    int32_t displayWidth() const override { return 1; }
    int32_t displayHeight() const override { return 2; }
};

TEST(DisplayManagerSlot, InstallingAlsoServesTheSizeQueriesBelowAndNullUninstallsBoth) {
    EXPECT_EQ(getDisplayManager(), nullptr);
    FakeDisplayManager manager;
    setDisplayManager(&manager);
    EXPECT_EQ(getDisplayManager(), &manager);
    ASSERT_EQ(getDisplaySizeAccess(), &manager);
    manager.width = 1280;
    EXPECT_EQ(getDisplaySizeAccess()->displayWidth(), 1280);
    EXPECT_EQ(getDisplaySizeAccess()->displayHeight(), 480);

    setDisplayManager(nullptr);
    EXPECT_EQ(getDisplayManager(), nullptr);
    EXPECT_EQ(getDisplaySizeAccess(), nullptr);

    // A size access installed by someone else stays when the manager goes.
    OtherSizeAccess other;
    setDisplayManager(&manager);
    setDisplaySizeAccess(&other);
    setDisplayManager(nullptr);
    EXPECT_EQ(getDisplaySizeAccess(), &other);
    setDisplaySizeAccess(nullptr);
}

TEST(ViewRect, ContainsTheLeftAndTopEdgesButNotTheRightAndBottom) {
    // The far edges lie just outside: x runs from 10 to 10 + 100 - 1 = 109 and y from 20 to 69.
    const ViewRect rect{10, 20, 100, 50};
    const struct {
        int32_t x, y;
        bool inside;
    } cases[] = {
        {10, 20, true},   {109, 69, true},  {110, 20, false}, {10, 70, false}, {9, 30, false},
        {50, 19, false},  {60, 45, true},   {-5, -5, false},  {INT32_MIN, 20, false}, {INT32_MAX, 30, false},
    };
    for (const auto& c : cases) EXPECT_EQ(rect.contains(c.x, c.y), c.inside) << c.x << "," << c.y;
    EXPECT_FALSE((ViewRect{0, 0, 0, 0}.contains(0, 0))) << "an empty view holds no point";
    const ViewRect negative{-100, -100, 50, 50};
    EXPECT_TRUE(negative.contains(-51, -100));
    EXPECT_FALSE(negative.contains(-50, -100));
    // Here x - left would be INT32_MAX + 100, which does not fit in 32 bits; a wrapped, negative
    // result could pass a test against the width.
    EXPECT_FALSE((ViewRect{-100, 0, 50, 10}.contains(INT32_MAX, 5))) << "no overflow past the right edge";
}

}  // namespace
}  // namespace engine
