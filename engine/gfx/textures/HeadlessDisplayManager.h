#pragma once
// The display manager of the batch and no-graphics player: no window, no
// display modes and no cursor of its own. It keeps the size the last screen
// mode asked for, always has the focus and never has a pending change.
// createDisplayManager makes the process's manager and installs it;
// destroyDisplayManager uninstalls and frees it.
//
// Threads: the main thread. Memory: the manager uses kMemManagers.

#include <cstdint>

#include "app/display/DisplayManager.h"

namespace engine {

// The size a headless display has before any screen mode is set.
constexpr int32_t kHeadlessDisplayWidth = 640;
constexpr int32_t kHeadlessDisplayHeight = 480;

class HeadlessDisplayManager final : public DisplayManager {
public:
    bool hasPendingChange() override { return false; }
    // A size that is not positive is reported and refused. The graphics
    // device's back buffer takes the size first; a size it refuses (reported)
    // leaves the display as it was.
    bool setScreenMode(int32_t width, int32_t height, bool fullScreen, int32_t reserved) override;
    // Only display 0 exists; another index is reported and answers 0.
    int32_t selectDisplay(int32_t displayIndex) override;
    DisplayMode getCurrentMode() const override { return DisplayMode{width_, height_, 0}; }
    bool isCursorVisible() const override { return cursorVisible_; }
    void setCursorVisible(bool visible) override { cursorVisible_ = visible; }
    void setCursorLocked(bool locked) override { cursorLocked_ = locked; }
    bool hasFocus() const override { return true; }
    void setMouseInsideWindow(bool inside) override { mouseInside_ = inside; }
    int32_t getWidth() const override { return width_; }
    int32_t getHeight() const override { return height_; }
    void onPresentationSettingsChanged() override { ++presentationChanges_; }
    bool isFullScreenMode() const override { return fullScreen_; }
    bool isStereoEnabled() const override { return false; }

    bool isCursorLocked() const { return cursorLocked_; }
    bool isMouseInsideWindow() const { return mouseInside_; }
    int32_t presentationChangeCount() const { return presentationChanges_; }

private:
    int32_t width_ = kHeadlessDisplayWidth;
    int32_t height_ = kHeadlessDisplayHeight;
    bool fullScreen_ = false;
    bool cursorVisible_ = true;
    bool cursorLocked_ = false;
    bool mouseInside_ = false;
    int32_t presentationChanges_ = 0;
};

// Makes the headless manager and installs it; a second creation reports and
// keeps the first.
void createDisplayManager();
// Uninstalls the manager and frees it; nothing when none was created.
void destroyDisplayManager();

// The display's render target; the headless display has none (null), as has a null manager.
void* getDisplayRenderTarget(DisplayManager* manager);
// Stores the request; false also unlocks the manager's cursor.
void setCursorLockRequest(DisplayManager* manager, bool lock);
bool getCursorLockRequest();

}  // namespace engine
