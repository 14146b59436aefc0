#pragma once
// Projections for drawing in screen space on a device.
//
// Threads: the thread that uses the device.

#include <cstdint>

namespace engine {

class GraphicsDevice;

// The far plane of the unit and pixel orthographic projections; the near plane is -1.
constexpr float kOrthoFarPlane = 100.0f;

// Pixel space over the whole screen: the viewport (0, 0, width, height) of the
// display (rounded to pixels), an orthographic projection over it with y up
// and the identity view. Without a display the active target's size stands in.
void setScreenPixelProjection(GraphicsDevice& device);

}  // namespace engine
