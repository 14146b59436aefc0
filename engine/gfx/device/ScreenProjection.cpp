/*
 * Sets the viewport, projection and view so that one unit is one pixel, with the origin at the
 * lower left of the projection.
 */
#include "gfx/device/ScreenProjection.h"

#include "app/display/DisplaySizeAccess.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/PixelRect.h"
#include "math/Matrix4x4.h"

namespace engine {

void setScreenPixelProjection(GraphicsDevice& device) {
    const DisplaySizeAccess* display = getDisplaySizeAccess();
    const float width = static_cast<float>(display != nullptr ? display->displayWidth() : device.getActiveTargetWidth());
    const float height =
        static_cast<float>(display != nullptr ? display->displayHeight() : device.getActiveTargetHeight());
    const float screen[4] = {0.0f, 0.0f, width, height};
    int32_t viewport[4];
    // The origin is zero, so rounding keeps the whole size: 1920 by 1080 gives the viewport (0, 0,
    // 1920, 1080).
    roundRectToPixels(screen, viewport);
    device.setViewport(viewport);
    Matrix4x4 projection;
    projection.setOrtho(0.0f, width, 0.0f, height, -1.0f, kOrthoFarPlane);
    device.setProjectionMatrix(&projection);
    Matrix4x4 view;
    view.setIdentity();
    device.setViewMatrix(&view);
}

}  // namespace engine
