#pragma once
// The display and window manager as the application layer uses it: one object
// made by the texture library and implemented by platform code. Until one is
// installed getDisplayManager gives null and callers skip what needs it.
// Installing it also installs it as the DisplaySizeAccess of the layers below,
// whose width and height are the manager's getWidth and getHeight.
//
// Threads: installed on the main thread at start-up and shut-down; its
// operations are called on the main thread. The slot does not own the manager.

#include <cstdint>

#include "app/display/DisplaySizeAccess.h"

namespace engine {

// A display mode; the refresh rate is 0 when the display reports none.
struct DisplayMode {
    int32_t width = 0;
    int32_t height = 0;
    int32_t refreshRate = 0;
};

// The view inside the window in full-screen mode.
struct ViewRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;

    // left <= x < left + width and top <= y < top + height, without overflow.
    bool contains(int32_t x, int32_t y) const {
        return x >= left && int64_t(x) - left < width && y >= top && int64_t(y) - top < height;
    }
};

class DisplayManager : public DisplaySizeAccess {
public:
    virtual ~DisplayManager() = default;

    // True when the display changed since the last question (mode, window, device).
    virtual bool hasPendingChange() = 0;
    // The last argument is reserved (0).
    virtual bool setScreenMode(int32_t width, int32_t height, bool fullScreen, int32_t reserved) = 0;
    virtual int32_t selectDisplay(int32_t displayIndex) = 0;
    virtual DisplayMode getCurrentMode() const = 0;
    virtual bool isCursorVisible() const = 0;
    virtual void setCursorVisible(bool visible) = 0;
    virtual void setCursorLocked(bool locked) = 0;
    virtual bool hasFocus() const = 0;
    virtual void setMouseInsideWindow(bool inside) = 0;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    // The quality levels changed anti-aliasing or vertical sync.
    virtual void onPresentationSettingsChanged() = 0;
    virtual bool isFullScreenMode() const = 0;
    virtual bool isStereoEnabled() const = 0;

    // DisplaySizeAccess: the same as getWidth and getHeight.
    int32_t displayWidth() const final { return getWidth(); }
    int32_t displayHeight() const final { return getHeight(); }

    // The platform window (opaque here) and the full-screen view inside it.
    void* windowHandle = nullptr;
    ViewRect viewRect;
};

DisplayManager* getDisplayManager();
// Null uninstalls (the size access too, when it is this manager's).
void setDisplayManager(DisplayManager* manager);

}  // namespace engine
