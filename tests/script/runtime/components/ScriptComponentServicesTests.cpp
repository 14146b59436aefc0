// What the script runtime answers the object model about script components
// (the binding of a loaded component, its description, its integration
// order), the script field readers' object lookup by id, and the runtime's
// native-symbol resolution.

#include <gtest/gtest.h>

#include "ComponentTestSupport.h"
#include "objects/entities/EntityOperations.h"
#include "objects/model/ObjectRegistry.h"
#include "objects/model/ScriptRuntimeServices.h"
#include "objects/serialize/ObjectStateCopy.h"
#include "platform/DynamicLibrary.h"
#include "script/runtime/ScriptAsset.h"
#include "support/ReportCapture.h"

namespace engine::test {
namespace {

// Checks the calls through which the object model asks the script runtime about script components,
// using the real service object and fixture script classes. A component gets its script by a bind
// with an asset, by a copy of serialized state or by a class set on it, and the tests then read
// back its reference, class and instance. The last two tests check lookup of script objects by
// instance id and of native symbols by name. Each test destroys the objects it makes and releases
// the library it loads.
class ScriptComponentServicesTest : public ComponentLifeTest {};

TEST_F(ScriptComponentServicesTest, LoadedComponentsBindToTheirAssetAndAreDescribed) {
    ScriptRuntimeServices* services = getScriptRuntimeServices();
    ScriptAsset* asset = createScriptAssetForClass(fixture("Lifecycle"));
    // The 7 set here is the value expected back from integrationOrderKey below, so the order
    // travels from the asset through the bound component's class descriptor.
    asset->setExecutionOrder(7);
    asset->rebuildBinding();
    ScriptComponent* script = entitylessScript();
    script->setName("Loaded");
    services->bindLoadedScriptComponent(script, asset->getInstanceId(), asset);
    EXPECT_EQ(script->scriptReference().instanceId, asset->getInstanceId());
    EXPECT_EQ(script->scriptClass(), fixture("Lifecycle"));
    EXPECT_NE(script->scriptInstance(), nullptr);
    EXPECT_EQ(services->integrationOrderKey(script->getInstanceId(), script->classDescriptor()), 7);

    char text[128];
    services->describeScriptComponent(script, text, sizeof text);
    EXPECT_STREQ(text, "the script component 'Loaded' of script class 'Fixtures.Lifecycle'");
    // Twelve bytes hold the eleven characters of "the script " and the terminator, so the cut
    // falls exactly before the word "component".
    char small[12];
    services->describeScriptComponent(script, small, sizeof small);
    EXPECT_STREQ(small, "the script ") << "cut to the buffer, terminated";

    // A component whose asset is missing stays unbound.
    ScriptComponent* orphan = entitylessScript();
    // The id is kept although there is no asset, so the reference survives while class and
    // instance stay empty. The description then leaves out the script class part.
    services->bindLoadedScriptComponent(orphan, 12345, nullptr);
    EXPECT_EQ(orphan->scriptReference().instanceId, 12345);
    EXPECT_EQ(orphan->scriptInstance(), nullptr);
    services->describeScriptComponent(orphan, text, sizeof text);
    EXPECT_STREQ(text, "the script component ''");
    destroyObject(orphan);
    destroyObject(script);
    destroyObject(asset);
}

TEST_F(ScriptComponentServicesTest, AReadBindsTheStoredScript) {
    ScriptAsset* asset = createScriptAssetForClass(fixture("Lifecycle"));
    ScriptComponent* source = entitylessScript();
    // Writes the reference alone and makes no bind call; the copy into the target has to turn the
    // id into a class and an instance.
    source->scriptReference() = ObjectReference{asset->getInstanceId()};
    ScriptComponent* target = entitylessScript();
    copySerializedState(source, target);
    EXPECT_EQ(target->scriptReference().instanceId, asset->getInstanceId());
    EXPECT_EQ(target->scriptClass(), fixture("Lifecycle"));
    ScriptObject* instance = target->scriptInstance();
    EXPECT_NE(instance, nullptr);
    // Reading the same reference a second time must not build a new instance, which is why the
    // pointer is compared and not just the class.
    copySerializedState(source, target);
    EXPECT_EQ(target->scriptInstance(), instance) << "the same script stays bound";

    ScriptComponent* byClass = entitylessScript();
    ASSERT_TRUE(byClass->setScriptClass(fixture("Messages"), nullptr));
    ScriptComponent* copy = entitylessScript();
    // The first copy takes a script known by its class, the second replaces it with one known by
    // an asset reference, so copying works from both forms and over an existing binding.
    EXPECT_TRUE(copy->copyScriptFrom(*byClass));
    EXPECT_EQ(copy->scriptClass(), fixture("Messages"));
    EXPECT_TRUE(copy->copyScriptFrom(*source));
    EXPECT_EQ(copy->scriptReference().instanceId, asset->getInstanceId());
    EXPECT_EQ(copy->scriptClass(), fixture("Lifecycle"));
    destroyObject(copy);
    destroyObject(byClass);
    destroyObject(target);
    destroyObject(source);
    destroyObject(asset);
}

TEST_F(ScriptComponentServicesTest, ScriptObjectsForInstanceIds) {
    ScriptComponent* script = entitylessScript();
    // The class must be set before the table is built, because the expected values are read from
    // scriptInstance() at that moment.
    ASSERT_TRUE(script->setScriptClass(fixture("Lifecycle"), nullptr));
    const InstanceId id = script->getInstanceId();
    struct Case {
        const char* what;
        InstanceId id;
        uint32_t flags;
        ScriptObject* expected;
    } cases[] = {
        {"no id", 0, 0, nullptr},
        {"no id, live objects", 0, kTransferLiveObjects, nullptr},
        {"a loaded object", id, 0, script->scriptInstance()},
        {"a live object", id, kTransferLiveObjects, script->scriptInstance()},
        {"a gone run-time object", -999999, kTransferLiveObjects, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(scriptObjectForInstanceId(c.id, c.flags), c.expected);
    }
    destroyObject(script);
}

TEST_F(ScriptComponentServicesTest, NativeSymbolsResolveThroughThePlatform) {
    // This is the soname of the C math library on Linux with glibc, so the test depends on that
    // platform. The assertion below ends the test if it cannot be loaded.
    void* library = platform::loadLibrary("libm.so.6", nullptr, 0);
    ASSERT_NE(library, nullptr);
    {
        // Each block has its own capture, so the report expected from the failing lookup cannot
        // disturb the counts of the others.
        ReportCapture capture;
        EXPECT_EQ(resolveNativeSymbol(library, "cos", 1), platform::findSymbol(library, "cos"));
        EXPECT_NE(resolveNativeSymbol(library, "cos", 1), nullptr);
        EXPECT_EQ(capture.count(), 0u);
    }
    {
        ReportCapture capture;
        EXPECT_EQ(resolveNativeSymbol(library, "noSuchFunctionHere", 1), nullptr);
        EXPECT_TRUE(capture.contains("noSuchFunctionHere"));
    }
    {
        ReportCapture capture;
        // The last argument decides about reporting: with 1 the same missing name was reported,
        // with 0 the result is still null but no report appears.
        EXPECT_EQ(resolveNativeSymbol(library, "noSuchFunctionHere", 0), nullptr);
        EXPECT_EQ(capture.count(), 0u) << "asked not to report";
    }
    platform::releaseLibrary(library);
}

}  // namespace
}  // namespace engine::test
