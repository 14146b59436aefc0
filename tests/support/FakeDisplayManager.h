#pragma once
// A display of a fixed size (640 x 480 unless the test sets it) that answers
// every other question with defaults.

#include "app/display/DisplayManager.h"

namespace engine::test {

class FakeDisplayManager final : public DisplayManager {
public:
    bool hasPendingChange() override { return false; }
    bool setScreenMode(int32_t, int32_t, bool, int32_t) override { return true; }
    int32_t selectDisplay(int32_t) override { return 0; }
    DisplayMode getCurrentMode() const override { return {width, height, 60}; }
    bool isCursorVisible() const override { return true; }
    void setCursorVisible(bool) override {}
    void setCursorLocked(bool) override {}
    bool hasFocus() const override { return true; }
    void setMouseInsideWindow(bool) override {}
    int32_t getWidth() const override { return width; }
    int32_t getHeight() const override { return height; }
    void onPresentationSettingsChanged() override {}
    bool isFullScreenMode() const override { return false; }
    bool isStereoEnabled() const override { return false; }

    int32_t width = 640;
    int32_t height = 480;
};

}  // namespace engine::test
