/*
 * Checks the script runtime services in a process where no managed runtime was started: lookups
 * give null, handles give -1, and a collection of unused objects still works with the services
 * installed. Each test gets a fresh object registry and type registry from the fixture.
 */
#include "script/runtime/ScriptRuntime.h"

#include <gtest/gtest.h>

#include "objects/entities/EngineClasses.h"
#include "objects/entities/ScheduledCallManager.h"
#include "objects/entities/UnreferencedObjectCollection.h"
#include "objects/model/GlobalManagerTable.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/TypeRegistry.h"

namespace engine::test {
namespace {

class ScriptRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        initObjectRegistry();
        registerAllClasses();
        // The type registry is finalized after all classes are registered and before the managers
        // and the script runtime are set up on top of it.
        getTypeRegistry()->finalize();
        initGlobalManagerTable();
        installScriptRuntime();
    }
    void TearDown() override {
        uninstallScriptRuntime();
        DynamicArray<ReflectedObject*> live;
        collectObjectsOfType(ReflectedObject::staticDescriptor(), live, false);
        // The live objects were gathered into a list first, so destroying them does not disturb a
        // running search of the registry.
        for (ReflectedObject* object : live) destroyObjectIgnoringFiles(object);
        shutdownObjectRegistry();
    }
};

TEST_F(ScriptRuntimeTest, WithoutAManagedRuntimeThereAreNoScriptObjectsOrClasses) {
    ScriptRuntimeServices* services = getScriptRuntimeServices();
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(services->newScriptHandle(nullptr), -1);
    // 0x10 is no real object. The call must answer -1 without reading through the pointer.
    EXPECT_EQ(services->newScriptHandle(reinterpret_cast<ScriptObject*>(0x10)), -1);
    EXPECT_EQ(services->findScriptAssetByName("Anything"), nullptr);
    EXPECT_EQ(services->engineObjectWrapperClass(), nullptr);
    // TearDown uninstalls again after this, so a second uninstall must be harmless.
    uninstallScriptRuntime();
    EXPECT_EQ(getScriptRuntimeServices(), nullptr);
}

TEST_F(ScriptRuntimeTest, ACollectionWithTheHeapWalkThroughTheRuntimeKeepsNothingForScripts) {
    ReflectedObject* asset =
        createObjectOfClass(ScheduledCallManager::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked);
    ASSERT_NE(asset, nullptr);
    // The id is taken now because the collection destroys the asset, after which its pointer must
    // not be used.
    const InstanceId id = asset->getInstanceId();
    UnusedObjectCollectionStats stats = collectUnusedObjects(true);
    EXPECT_EQ(resolveInstanceId(id), nullptr);
    EXPECT_GE(stats.unloadedCount, 1);
}

}  // namespace
}  // namespace engine::test
