#pragma once
// A test on the OpenGL device with the blit world started (GlBlitFixture.h):
// skipped where there is no OpenGL 4.5 core context.

#include <gtest/gtest.h>

#include "lighting/gl/GlBlitFixture.h"
#include "support/GlTestDevice.h"

namespace engine::test {

class GlWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
        blitgl::startBlitWorld(device_);
    }
    void TearDown() override {
        if (device_ == nullptr) return;
        blitgl::stopBlitWorld(device_);
        stopGlTestDevice(device_);
    }

    GlDevice* device_ = nullptr;
};

}  // namespace engine::test
