#pragma once
// Shared fixtures of the texture tests: a null device made current for one test.

#include <gtest/gtest.h>

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/null/NullDevice.h"

namespace engine::test {

class NullDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        resetNullDevicePreset();
        device = static_cast<NullDevice*>(createNullDevice(0));
        setCurrentGraphicsDevice(device);
    }
    void TearDown() override {
        setCurrentGraphicsDevice(nullptr);
        device->deletingDestructor(1);
        getGpuCaps()->resetToDefaults();
    }

    NullDevice* device = nullptr;
};

}  // namespace engine::test
