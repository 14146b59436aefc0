#pragma once
// Takes the current graphics device's thread ownership for the guard's life
// when the caller is not on the real device's thread, so outside code called
// meanwhile (a plug-in's entry point) may use the device. On the device's own
// thread, or without a device, it does nothing.

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"

namespace engine {

class DeviceThreadGuard {
public:
    DeviceThreadGuard() {
        if (isOnRealDeviceThread()) return;
        device_ = getCurrentOrMainGraphicsDevice();
        if (device_ != nullptr) device_->acquireThreadOwnership();
    }
    ~DeviceThreadGuard() {
        if (device_ != nullptr) device_->releaseThreadOwnership();
    }
    DeviceThreadGuard(const DeviceThreadGuard&) = delete;
    DeviceThreadGuard& operator=(const DeviceThreadGuard&) = delete;

private:
    GraphicsDevice* device_ = nullptr;
};

}  // namespace engine
