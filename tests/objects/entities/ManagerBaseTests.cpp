#include "objects/entities/ManagerBase.h"

#include <gtest/gtest.h>

#include "objects/model/ObjectModelTestHelpers.h"

namespace engine::test {
namespace {

using ManagerBaseTest = ObjectModelFixture;

TEST_F(ManagerBaseTest, ManagersAreNamedAfterTheirClass) {
    TestGlobalManager* manager = create<TestGlobalManager>(gTestGlobalManagerDescriptor);
    EXPECT_STREQ(manager->getName(), "TestGlobalManager");
    manager->setName("ignored");
    EXPECT_STREQ(manager->getName(), "TestGlobalManager");
    EXPECT_TRUE(manager->isDerivedFrom(*GlobalManagerBase::staticDescriptor()));
    EXPECT_TRUE(manager->isDerivedFrom(*ManagerBase::staticDescriptor()));
    EXPECT_FALSE(manager->isDerivedFrom(*PerSceneManagerBase::staticDescriptor()));
    EXPECT_FALSE(manager->isDerivedFrom(*ContentObject::staticDescriptor()));
}

}  // namespace
}  // namespace engine::test
