// The headless display over the OpenGL device: the device's back buffer takes
// every screen mode the display takes, so a frame fills the whole screen and a
// capture of it reads nothing from outside the back buffer.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/device/GpuCaps.h"
#include "gfx/gl/GlDevice.h"
#include "gfx/textures/HeadlessDisplayManager.h"
#include "support/GlTestDevice.h"
#include "support/ReportCapture.h"

namespace engine {
namespace {

class HeadlessDisplayOnGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        device_ = test::startGlTestDevice();
        if (device_ == nullptr) GTEST_SKIP() << "no OpenGL 4.5 core context here";
    }

    void TearDown() override { test::stopGlTestDevice(device_); }

    void expectBackBufferOf(int32_t width, int32_t height) {
        EXPECT_EQ(device_->backBufferWidth(), width);
        EXPECT_EQ(device_->backBufferHeight(), height);
        SurfaceHandle color = nullptr;
        SurfaceHandle depth = nullptr;
        device_->getBackBufferColorSurface(&color);
        device_->getBackBufferDepthSurface(&depth);
        ASSERT_NE(color, nullptr);
        ASSERT_NE(depth, nullptr);
        EXPECT_EQ(color->width, width);
        EXPECT_EQ(color->height, height);
        EXPECT_EQ(depth->width, width);
        EXPECT_EQ(depth->height, height);
    }

    GlDevice* device_ = nullptr;
};

// Larger and smaller than the size the device was made with, and back: after
// each mode a clear covers the whole screen and nothing outside is read.
TEST_F(HeadlessDisplayOnGlTest, TheBackBufferTakesEveryScreenMode) {
    HeadlessDisplayManager display;
    const int32_t made[2] = {device_->backBufferWidth(), device_->backBufferHeight()};
    struct Mode {
        int32_t width;
        int32_t height;
    };
    const Mode modes[] = {{1280, 720}, {800, 600}, {320, 240}, {made[0], made[1]}};
    const float teal[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    constexpr uint8_t kUntouched = 0x5A;
    for (const Mode& mode : modes) {
        SCOPED_TRACE(testing::Message() << mode.width << " x " << mode.height);
        ASSERT_TRUE(display.setScreenMode(mode.width, mode.height, false, 0));
        EXPECT_EQ(display.getWidth(), mode.width);
        expectBackBufferOf(mode.width, mode.height);
        int32_t viewport[4] = {};
        device_->getViewport(viewport);
        EXPECT_EQ(viewport[2], mode.width) << "a viewport over the whole back buffer stays over all of it";
        EXPECT_EQ(viewport[3], mode.height);
        device_->clear(kClearAll, teal, kClearDepthFar, 0);
        std::vector<uint8_t> pixels(size_t(mode.width) * size_t(mode.height) * 4, kUntouched);
        ASSERT_TRUE(device_->readBackForScreenshot(0, 0, mode.width, mode.height, pixels.data()));
        int64_t wrong = 0;
        int64_t firstWrong = -1;
        for (size_t p = 0; p < pixels.size(); p += 4) {
            const bool cleared = pixels[p] == 0 && pixels[p + 1] >= 127 && pixels[p + 1] <= 128 &&
                                 pixels[p + 2] >= 127 && pixels[p + 2] <= 128 && pixels[p + 3] == 255;
            if (cleared) continue;
            if (firstWrong < 0) firstWrong = int64_t(p / 4);
            ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "first at row " << firstWrong / mode.width << ", column " << firstWrong % mode.width;
    }
}

// A mode the device cannot draw is reported and refused: the display and the
// back buffer keep the size they had, together.
TEST_F(HeadlessDisplayOnGlTest, AModeBeyondTheLargestBackBufferIsRefusedByBoth) {
    HeadlessDisplayManager display;
    ASSERT_TRUE(display.setScreenMode(800, 600, false, 0));
    const int32_t beyond = getGpuCaps()->maxRenderTextureSize + 1;
    test::ReportCapture capture;
    EXPECT_FALSE(display.setScreenMode(beyond, 600, false, 0));
    EXPECT_TRUE(capture.contains("cannot draw a")) << capture.count();
    EXPECT_EQ(display.getWidth(), 800);
    EXPECT_EQ(display.getHeight(), 600);
    expectBackBufferOf(800, 600);
}

}  // namespace
}  // namespace engine
