// The OpenGL device on SDL windows: a window context on the x11 driver (under
// the virtual X server that the CTest fixture starts) and on the offscreen
// driver (no X at all), and a headless device showing its back buffer on an
// offscreen window it is attached to.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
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
    if (!read) return "";
    // Appended rather than ":" + text: the release build's inlining of that
    // operator trips the compiler's overlap warning on the library's own copy.
    std::string display = ":";
    display += std::to_string(number);
    return display;
}

void destroyDevice(GlDevice* device) {
    setCurrentGraphicsDevice(nullptr);
    device->deletingDestructor(0);
    memFree(device, kMemDeviceObjects);
}

const float kTeal[4] = {0.0f, 0.5f, 0.5f, 1.0f};

class GlWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GlWindow, ClearsAndPresentsOnAWindowContext) {
    const std::string driver = GetParam();
    if (driver == "x11") {
        const std::string display = fixtureDisplay();
        if (display.empty()) GTEST_SKIP() << "no virtual X server (Xvfb) is running for this test";
        platform::setEnvironment("DISPLAY", display.c_str());
    } else {
        platform::unsetEnvironment("DISPLAY");
    }
    platform::setEnvironment("SDL_VIDEODRIVER", driver.c_str());

    char error[256] = "";
    void* window = platform::openGlWindow(48, 32, error, sizeof(error));
    ASSERT_NE(window, nullptr) << error;
    EXPECT_EQ(platform::currentVideoDriver(), driver);
    GlDevice* device = static_cast<GlDevice*>(createGlDeviceForWindow(window, 0));
    ASSERT_NE(device, nullptr);
    setCurrentGraphicsDevice(device);
    EXPECT_EQ(device->backBufferWidth(), 48);
    EXPECT_EQ(device->backBufferHeight(), 32);

    device->clear(kClearAll, kTeal, kClearDepthFar, 0);
    uint8_t pixel[4] = {};
    ASSERT_TRUE(device->readBackForScreenshot(10, 10, 1, 1, pixel));
    EXPECT_EQ(pixel[0], 0);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_NEAR(pixel[2], 128, 1);
    device->present();

    destroyDevice(device);
    platform::closeGlWindow(window);
}

INSTANTIATE_TEST_SUITE_P(Drivers, GlWindow, ::testing::Values("x11", "offscreen"));

// The pixel at (x, y) from the top left of the window's surface, as RGB.
uint32_t windowPixel(void* window, int32_t x, int32_t y) {
    SDL_Surface* surface = SDL_GetWindowSurface(static_cast<SDL_Window*>(window));
    if (surface == nullptr) return 0xFFFFFFFFu;
    uint32_t value = 0;
    const uint8_t* row = static_cast<const uint8_t*>(surface->pixels) + size_t(y) * size_t(surface->pitch);
    std::memcpy(&value, row + size_t(x) * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
}

// Attached, the headless device takes the window's size and each present shows
// the back buffer on it the right way up: an orange top-left quarter over teal.
TEST(GlAttachedWindow, ShowsTheBackBufferOfAHeadlessDevice) {
    platform::unsetEnvironment("DISPLAY");
    platform::setEnvironment("SDL_VIDEODRIVER", "offscreen");
    char error[256] = "";
    void* window = platform::openWindow(48, 32, error, sizeof(error));
    ASSERT_NE(window, nullptr) << error;
    installGlBackend();
    GlDevice* device = static_cast<GlDevice*>(createGlDevice(0));
    if (device == nullptr) {
        platform::closeGlWindow(window);
        GTEST_SKIP() << "no OpenGL 4.5 core context here";
    }
    setCurrentGraphicsDevice(device);
    device->attachWindow(window);
    EXPECT_EQ(device->backBufferWidth(), 48);
    EXPECT_EQ(device->backBufferHeight(), 32);
    int32_t viewport[4] = {};
    device->getViewport(viewport);
    EXPECT_EQ(viewport[2], 48);
    EXPECT_EQ(viewport[3], 32);
    SurfaceHandle back = nullptr;
    device->getBackBufferColorSurface(&back);
    EXPECT_EQ(back->width, 48);

    const float orange[4] = {1.0f, 0.5f, 0.0f, 1.0f};
    device->clear(kClearAll, kTeal, kClearDepthFar, 0);
    const int32_t topLeft[4] = {0, 16, 24, 16};  // rows from the bottom
    device->setScissorRect(topLeft);
    device->clear(kClearColor, orange, kClearDepthFar, 0);
    device->disableScissor();
    device->present();
    EXPECT_EQ(windowPixel(window, 2, 2), 0xFF8000u);
    EXPECT_EQ(windowPixel(window, 40, 28), 0x008080u);
    EXPECT_EQ(windowPixel(window, 40, 2), 0x008080u);

    device->attachWindow(nullptr);
    device->clear(kClearColor, orange, kClearDepthFar, 0);
    device->present();  // shown nowhere
    EXPECT_EQ(windowPixel(window, 40, 28), 0x008080u);

    destroyDevice(device);
    platform::closeGlWindow(window);
}

}  // namespace
}  // namespace engine
