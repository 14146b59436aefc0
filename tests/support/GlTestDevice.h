#pragma once
// The headless OpenGL device of the tests that start OpenGL: made the calling
// thread's current and the real device, and destroyed again. One file of each
// such program includes support/SoftwareGl.h.

#include "core/memory/Memory.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"

namespace engine::test {

// Null when there is no OpenGL 4.5 core context here: the caller skips.
inline GlDevice* startGlTestDevice() {
    installGlBackend();
    auto* device = static_cast<GlDevice*>(createGlDevice(0));
    if (device == nullptr) return nullptr;
    setCurrentGraphicsDevice(device);
    setRealGraphicsDevice(device);
    return device;
}

// Clears both slots and destroys the device; null is ignored.
inline void stopGlTestDevice(GlDevice* device) {
    if (device == nullptr) return;
    setCurrentGraphicsDevice(nullptr);
    setRealGraphicsDevice(nullptr);
    device->deletingDestructor(0);
    memFree(device, kMemDeviceObjects);
}

}  // namespace engine::test
