#pragma once
// The cursor the frame draws itself over the first display, after that
// display's cameras and overlays: the texture and hotspot setDefaultCursor
// last received, at the input manager's pointer position, in screen pixels.
//
// Threads: the main thread, inside the frame's render step.

namespace engine {

// The grey every channel of the cursor's colour takes: the GUI texture shader
// doubles the colour, so this draws the texture as it is.
constexpr float kSoftwareCursorColour = 0.5f;

// Nothing without a cursor texture, a device or while the display manager
// hides the cursor.
void drawSoftwareCursor();

}  // namespace engine
