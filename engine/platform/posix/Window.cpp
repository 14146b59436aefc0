/*
 * Answers cursor, window and display questions through SDL2, with window handles being SDL_Window
 * pointers passed as void*. The other SDL calls wait behind a check that the video subsystem is
 * up; without it callers get false, null or a display count of one.
 */
#include "platform/Window.h"

#include <SDL2/SDL.h>

namespace platform {

bool isWindowingSystemRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

bool getCursorScreenPosition(int32_t* outX, int32_t* outY) {
    if (!isWindowingSystemRunning()) return false;
    int x = 0;
    int y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    *outX = x;
    *outY = y;
    return true;
}

void* findWindowAtScreenPoint(int32_t x, int32_t y) {
    if (!isWindowingSystemRunning()) return nullptr;
    // Only our own windows are known: the one holding the mouse focus, when
    // the point lies on it.
    SDL_Window* window = SDL_GetMouseFocus();
    if (window == nullptr) return nullptr;
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    SDL_GetWindowPosition(window, &left, &top);
    SDL_GetWindowSize(window, &width, &height);
    // Widened to 64 bits because the difference of two 32-bit coordinates can overflow. The far
    // edges are outside: a window at left 10 with width 100 holds x from 10 to 109.
    const int64_t dx = int64_t(x) - left;
    const int64_t dy = int64_t(y) - top;
    if (dx < 0 || dy < 0 || dx >= width || dy >= height) return nullptr;
    return window;
}

bool screenToClient(void* window, int32_t screenX, int32_t screenY, int32_t* outX, int32_t* outY) {
    if (window == nullptr || !isWindowingSystemRunning()) return false;
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(static_cast<SDL_Window*>(window), &left, &top);
    *outX = screenX - left;
    *outY = screenY - top;
    return true;
}

bool isWindowUsable(void* window) {
    if (window == nullptr || !isWindowingSystemRunning()) return false;
    const Uint32 flags = SDL_GetWindowFlags(static_cast<SDL_Window*>(window));
    return (flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

int32_t getDisplayCount() {
    if (!isWindowingSystemRunning()) return 1;
    const int count = SDL_GetNumVideoDisplays();
    // SDL reports an error as a negative count, which becomes one display, so index 0 stays
    // active.
    return count > 0 ? count : 1;
}

bool isDisplayActive(int32_t index) { return index >= 0 && index < getDisplayCount(); }

}  // namespace platform
