/*
 * Checks that adding the render class registrations puts the occlusion routine at its callback
 * position, then restores the routine held there before, since the table is shared with other
 * tests.
 */
#include "render/RenderClasses.h"

#include <gtest/gtest.h>

#include "app/callbacks/EngineCallbackLists.h"
#include "drawing/occlusion/OcclusionService.h"

namespace engine::test {
namespace {

TEST(RenderClassesTest, TheOcclusionModuleTakesItsRoutinePosition) {
    const ModuleCallbackRoutine before = getModuleCallbackRoutine(kOcclusionCallbacksPosition);
    addRenderClassRegistrations();
    EXPECT_EQ(getModuleCallbackRoutine(kOcclusionCallbacksPosition), &registerOcclusionCallbacks);
    setModuleCallbackRoutine(kOcclusionCallbacksPosition, before);
}

}  // namespace
}  // namespace engine::test
