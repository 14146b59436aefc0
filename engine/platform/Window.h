#pragma once
// The windowing system's answers about the cursor, windows and displays.
// Windows are the windowing system's own handles, opaque to the engine.
// Without a running windowing system (headless, batch, tests) the cursor has no
// position, no window lies under any point and there is one display.
//
// Threads: the main thread, which owns the windowing system.

#include <cstdint>

namespace platform {

// True while the windowing system runs (a window may exist).
bool isWindowingSystemRunning();
// The cursor in screen coordinates; false when there is no position to give.
bool getCursorScreenPosition(int32_t* outX, int32_t* outY);
// The window of this process under the screen point; null when none is.
void* findWindowAtScreenPoint(int32_t x, int32_t y);
// The screen point in the window's client coordinates; false for a null window.
bool screenToClient(void* window, int32_t screenX, int32_t screenY, int32_t* outX, int32_t* outY);
// True when the window exists and can be drawn to (shown, not minimised).
bool isWindowUsable(void* window);
int32_t getDisplayCount();
bool isDisplayActive(int32_t index);

}  // namespace platform
