#include "DeviceTestSupport.h"

#include <cstdint>

#include "script/bindings/MaterialSetPass.h"

namespace engine::test {

void DeviceBindingTest::SetUp() {
    RenderingBindingTest::SetUp();
    if (IsSkipped()) return;
    fixtureNamespace = "DeviceTests";
    device.reset();
    auto made = std::make_unique<DrawRecordingDevice>();
    recorder = made.get();
    device = std::move(made);
    clearScriptSetPassResult();
}

void DeviceBindingTest::TearDown() {
    clearScriptSetPassResult();
    RenderingBindingTest::TearDown();
    recorder = nullptr;
}

ScriptObject* DeviceBindingTest::makeTexture(int32_t size) { return call("Device", "MakeTexture", {size}); }

std::string DeviceBindingTest::addressOf(const void* pointer) {
    return std::to_string(static_cast<long long>(reinterpret_cast<intptr_t>(pointer)));
}

}  // namespace engine::test
