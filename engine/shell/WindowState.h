#pragma once
// The frame's window-state hooks: whether the mouse is over the engine's
// window, and keeping the device's display target bound to the window as the
// window and the display change. Two process-wide flags carry the state
// between the hooks: presentedSinceRebind (set by every present, cleared by a
// rebind and by a display change) and displayChangePending (set by a display
// change, cleared by the after-present hook).
//
// The windowing system is asked through WindowQueries: the platform's by
// default, a test's fake when one is installed.
//
// Threads: the main thread, from frame hooks and start-up.

#include <cstdint>

namespace engine {

struct WindowQueries {
    bool (*getCursorScreenPosition)(int32_t* outX, int32_t* outY);
    void* (*findWindowAtScreenPoint)(int32_t x, int32_t y);
    bool (*screenToClient)(void* window, int32_t screenX, int32_t screenY, int32_t* outX, int32_t* outY);
    bool (*isWindowUsable)(void* window);
    int32_t (*getDisplayCount)();
    bool (*isDisplayActive)(int32_t index);
};

// Never null. Null installs the platform's queries again; the slot does not own them.
const WindowQueries& getWindowQueries();
void setWindowQueries(const WindowQueries* queries);

bool presentedSinceRebind();
void setPresentedSinceRebind(bool value);
bool displayChangePending();
void setDisplayChangePending(bool value);

// Tells the display manager whether the cursor lies inside the view: the
// full-screen view rectangle, else the window's 0..width x 0..height. Outside
// also when there is no cursor position or another window lies under it.
void updateMouseOverWindow();
// Slot 15: rebinds when the device is in frame state 0 and has presented since
// the last rebind.
void updateWindowState();
// Slot 85: frame state 0 rebinds when a display change is pending, 1 always.
void updateWindowStateAfterPresent(int32_t frameState);
// Slot 88: a change the display manager reports asks for a rebind after the next present.
void checkDisplayChange();
// Binds the display manager's render target (when the device draws through
// one) as the device's display target.
void rebindDisplayTarget();
// rebindDisplayTarget inside the module bracket, when the window is usable.
void rebindIfWindowUsable();

}  // namespace engine
