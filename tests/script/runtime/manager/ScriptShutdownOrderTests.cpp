// The engine's shut-down order: objects go first, then the runtime; anything
// that lets a wrapper go after the runtime is gone does nothing.

#include <gtest/gtest.h>

#include "ScriptManagerTestSupport.h"
#include "objects/model/TypeRegistry.h"
#include "script/runtime/ScriptObjectGlue.h"
#include "script/runtime/ScriptRuntimeRecord.h"

namespace engine::test {
namespace {

using ScriptShutdownOrder = ScriptManagerTest;

TEST_F(ScriptShutdownOrder, WrappersLetGoAfterTheShutdownDoNothing) {
    ReflectedObject* transform = createObjectOfClass(getTypeRegistry()->findByName("TransformComponent", false), 0,
                                                     kMemObjectCreation, kCreateRegisterLocked);
    ASSERT_NE(getOrCreateScriptWrapper(transform), nullptr);
    ASSERT_GT(transform->getScriptHandle(), 0);
    shutdownScriptRuntime();
    EXPECT_FALSE(isScriptRuntimeSetUp());
    // The object outlived the runtime: its destruction frees no handle and touches no script object.
    destroyObject(transform);
    EXPECT_EQ(getOrCreateScriptWrapper(nullptr), nullptr);
    shutdownScriptRuntime();
}

}  // namespace
}  // namespace engine::test
