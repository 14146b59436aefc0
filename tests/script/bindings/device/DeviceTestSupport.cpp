/*
 * Puts a recording device in place of the one the rendering fixture made, and destroys the
 * textures a test created before that fixture is torn down.
 */
#include "DeviceTestSupport.h"

#include <cstdint>

#include "gfx/device/DeviceClasses.h"
#include "objects/model/ObjectRegistry.h"
#include "renderers/RendererClasses.h"
#include "script/bindings/MaterialSetPass.h"
#include "script/runtime/ScriptObjectGlue.h"

namespace engine::test {
namespace {

// Before the process's set-up registers the classes.
const bool deviceClassesAdded = (addDeviceClassRegistrations(), addRendererClassRegistrations(), true);

}  // namespace

void DeviceBindingTest::SetUp() {
    ASSERT_TRUE(deviceClassesAdded);
    RenderingBindingTest::SetUp();
    // A skip in the base set-up returns from that function alone, so it has to be tested again
    // here.
    if (IsSkipped()) return;
    fixtureNamespace = "DeviceTests";
    device.reset();
    auto made = std::make_unique<DrawRecordingDevice>();
    // The raw pointer is taken before ownership moves to device, and gives tests the recorder's
    // own type.
    recorder = made.get();
    device = std::move(made);
    clearScriptSetPassResult();
}

void DeviceBindingTest::TearDown() {
    clearScriptSetPassResult();
    for (InstanceId id : textures) {
        // Ids are kept instead of pointers, so a texture that a test has already destroyed
        // resolves to null and is passed over.
        if (ReflectedObject* texture = resolveInstanceId(id)) destroyObject(texture);
    }
    textures.clear();
    RenderingBindingTest::TearDown();
    recorder = nullptr;
}

ScriptObject* DeviceBindingTest::makeTexture(int32_t size) {
    ScriptObject* wrapper = call("Device", "MakeTexture", {size});
    if (ReflectedObject* texture = scriptWrapperEngineObject(wrapper)) textures.push_back(texture->getInstanceId());
    return wrapper;
}

std::string DeviceBindingTest::addressOf(const void* pointer) {
    return std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(pointer)));
}

}  // namespace engine::test
