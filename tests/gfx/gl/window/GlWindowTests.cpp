// The OpenGL device on an SDL window of the x11 driver, under the virtual X
// server that the CTest fixture starts.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gfx/device/DeviceSlots.h"
#include "gfx/gl/GlDevice.h"
#include "platform/Environment.h"
#include "platform/GlContext.h"
#include "support/SoftwareGl.h"

namespace engine {
namespace {

std::string fixtureDisplay() {
    FILE* file = std::fopen(ENGINE_XVFB_FOLDER "/display", "r");
    if (file == nullptr) return "";
    int number = -1;
    const bool read = std::fscanf(file, "%d", &number) == 1;
    std::fclose(file);
    return read ? ":" + std::to_string(number) : "";
}

TEST(GlWindow, ClearsAndPresentsOnAnX11Window) {
    const std::string display = fixtureDisplay();
    if (display.empty()) GTEST_SKIP() << "no virtual X server (Xvfb) is running for this test";
    platform::setEnvironment("DISPLAY", display.c_str());
    platform::setEnvironment("SDL_VIDEODRIVER", "x11");

    char error[256] = "";
    void* window = platform::openGlWindow(48, 32, error, sizeof(error));
    ASSERT_NE(window, nullptr) << error;
    EXPECT_STREQ(platform::currentVideoDriver(), "x11");
    GlDevice* device = static_cast<GlDevice*>(createGlDeviceForWindow(window, 0));
    ASSERT_NE(device, nullptr);
    setCurrentGraphicsDevice(device);
    EXPECT_EQ(device->backBufferWidth(), 48);
    EXPECT_EQ(device->backBufferHeight(), 32);

    const float teal[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    device->clear(kClearAll, teal, kClearDepthFar, 0);
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device->readBackForScreenshot(10, 10, 1, 1, pixel));
    EXPECT_EQ(pixel[0], 0);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 128, 1);
    device->present();

    setCurrentGraphicsDevice(nullptr);
    device->deletingDestructor(0);
    memFree(device, kMemDeviceObjects);
    platform::closeGlWindow(window);
}

}  // namespace
}  // namespace engine
