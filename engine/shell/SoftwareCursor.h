#pragma once
// The cursor the frame draws itself over the first display, after that
// display's cameras and overlays: the texture and hotspot setDefaultCursor
// last received, at the input manager's pointer position, in screen pixels.
//
// Threads: the main thread, inside the frame's render step.

#include <cstdint>

namespace engine {

// The grey every channel of the cursor's colour takes: the GUI texture shader
// doubles the colour, so this draws the texture as it is.
constexpr float kSoftwareCursorColour = 0.5f;

// Nothing without a cursor texture, a device or while the display manager
// hides the cursor.
void drawSoftwareCursor();

// Where the cursor goes in y-up screen pixels: from the pointer less the
// hotspot (which counts down from the image's top-left corner), cut to whole
// pixels toward 0, extending width to the right and height downwards (a
// negative height, so the texture stays upright).
void softwareCursorRect(const float pointer[2], const float hotspot[2], int32_t width, int32_t height, float out[4]);

}  // namespace engine
