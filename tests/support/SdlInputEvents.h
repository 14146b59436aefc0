#pragma once
// SDL events pushed into SDL's queue as a window of the test would receive
// them, for tests that read input through the platform's input source.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

namespace engine::test {

inline void pushSdlEvent(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

inline void pushSdlKey(Uint32 windowId, SDL_Keycode key, bool down) {
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = windowId;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.sym = key;
    pushSdlEvent(event);
}

inline void pushSdlButton(Uint32 windowId, Uint8 button, bool down, int x, int y) {
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = windowId;
    event.button.button = button;
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.x = x;
    event.button.y = y;
    pushSdlEvent(event);
}

}  // namespace engine::test
