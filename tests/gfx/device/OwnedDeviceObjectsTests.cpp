#include "gfx/device/OwnedDeviceObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using namespace engine;

// Counts the objects alive, so that a destroy that frees the wrong one, or
// none, shows.
struct Tracked {
    static inline int alive = 0;
    Tracked() { ++alive; }
    ~Tracked() { --alive; }
    alignas(16) float payload[4] = {};
};

// Objects given back in any order leave the others in the list and destroyable;
// null and another list's object are refused.
TEST(OwnedDeviceObjects, GivesBackObjectsInAnyOrder) {
    OwnedDeviceObjects<Tracked> list;
    std::vector<Tracked*> made;
    for (int i = 0; i < 6; ++i) made.push_back(list.create());
    EXPECT_EQ(Tracked::alive, 6);
    for (Tracked* object : made) EXPECT_EQ(reinterpret_cast<uintptr_t>(object) % 16, 0u);

    for (int index : {2, 0, 5}) EXPECT_TRUE(list.destroy(made[size_t(index)])) << index;
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(Tracked::alive, 3);
    std::vector<Tracked*> left(list.begin(), list.end());
    std::sort(left.begin(), left.end());
    std::vector<Tracked*> expected = {made[1], made[3], made[4]};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);

    OwnedDeviceObjects<Tracked> other;
    Tracked* foreign = other.create();
    EXPECT_FALSE(list.destroy(foreign));
    EXPECT_FALSE(list.destroy(nullptr));
    EXPECT_EQ(Tracked::alive, 4);

    for (int index : {4, 1, 3}) EXPECT_TRUE(list.destroy(made[size_t(index)])) << index;
    EXPECT_EQ(list.size(), 0);
    list.create();
    list.create();
    list.clear();
    other.clear();
    EXPECT_EQ(Tracked::alive, 0);
}

}  // namespace
