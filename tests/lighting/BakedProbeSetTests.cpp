/*
 * Checks that the scene texture hooks report the right probe count and presence of cells for a
 * probe set created through the class registry.
 */
#include "lighting/BakedProbeSet.h"

#include <gtest/gtest.h>

#include "app/settings/SceneTextureHooks.h"
#include "app/settings/SettingsTestHelpers.h"
#include "lighting/LightingClasses.h"

namespace engine::test {
namespace {

class BakedProbeSetTest : public SettingsFileFixture {
protected:
    // The lighting classes must be registered before findClassById can return the descriptor the
    // test asks for.
    void addAboveAppClasses() override { addLightingClassRegistrations(); }
};

TEST_F(BakedProbeSetTest, TheSceneTextureSettingsReadItsProbeCountAndCells) {
    ASSERT_EQ(findClassById(kClassIdBakedProbeSet), BakedProbeSet::staticDescriptor());
    auto* set = static_cast<BakedProbeSet*>(
        createObjectOfClass(BakedProbeSet::staticDescriptor(), 0, kMemDefault, kCreateRegisterLocked));
    ASSERT_NE(set, nullptr);
    const SceneTextureHooks& hooks = sceneTextureHooks();
    ASSERT_NE(hooks.probeCount, nullptr);
    EXPECT_EQ(hooks.probeCount(set), 0);
    EXPECT_FALSE(hooks.hasProbeCells(set));
    set->positions().push_back(Vector3{1, 2, 3});
    set->positions().push_back(Vector3{4, 5, 6});
    // Two positions but one tetrahedron: a probe count taken from the wrong list would give 1
    // instead of 2.
    set->tetrahedra().push_back(ProbeTetrahedron{});
    EXPECT_EQ(hooks.probeCount(set), 2);
    EXPECT_TRUE(hooks.hasProbeCells(set));
    EXPECT_EQ(hooks.probeCount(nullptr), 0);
    destroyObjectIgnoringFiles(set);
}

}  // namespace
}  // namespace engine::test
