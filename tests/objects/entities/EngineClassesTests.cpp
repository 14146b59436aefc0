#include "objects/entities/EngineClasses.h"

#include <gtest/gtest.h>

#include "objects/model/ObjectModelTestHelpers.h"

namespace engine::test {
namespace {

using EngineClassesTest = ObjectModelFixture;

TEST_F(EngineClassesTest, LibrariesRegisterAfterTheObjectModelAndTheStartupHookRunsLast) {
    // The fixture's SetUp ran registerAllClasses with the test classes in the list.
    shutdownObjectRegistry();
    initObjectRegistry();
    eventLog().clear();
    registerAllClasses();
    getTypeRegistry()->finalize();
    EXPECT_EQ(eventLog(), (std::vector<std::string>{"register tests, bases present", "engine startup, tests present"}));
    EXPECT_NE(findClassById(kFirstPrimitiveClassId), nullptr);
}

}  // namespace
}  // namespace engine::test
