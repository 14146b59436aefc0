/*
 * Moves view, projection and viewport settings into a device for a pass and puts them back
 * afterwards. A capture copies both matrices and remembers their device, so the restore writes to
 * that device even if another has become current. The viewport helper looks up the current device
 * itself.
 */
#include "gfx/device/ViewProjection.h"

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/PixelRect.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ScreenProjection.h"

namespace engine {

void SavedViewProjection::capture(GraphicsDevice& from) {
    device = &from;
    view = *from.getViewMatrix();
    projection = *from.getProjectionMatrix();
}

void SavedViewProjection::restore() {
    if (device == nullptr) return;
    device->setProjectionMatrix(&projection);
    device->setViewMatrix(&view);
    updateDeviceFrustumPlanes(*device);
}

void StereoScopeGuard::begin(GraphicsDevice& device) {
    device_ = &device;
    // Sampled once, so that end leaves the scope exactly when begin entered it, even if the mode
    // changes in between.
    entered_ = device.stereoMode() != 0;
    if (entered_) device.enterStereoScope();
}

void StereoScopeGuard::end() {
    if (entered_ && device_ != nullptr) device_->leaveStereoScope();
    // Lets the destructor follow an explicit end without leaving the scope twice.
    entered_ = false;
}

Matrix4x4 buildPixelOrthoMatrix(const float rect[4]) {
    Matrix4x4 matrix;
    // {10, 20, 100, 50} spans x 10 to 110 and y 20 to 70.
    matrix.setOrtho(rect[0], rect[0] + rect[2], rect[1], rect[1] + rect[3], -1.0f, kOrthoFarPlane);
    return matrix;
}

void setPixelOrthoProjection(const float rect[4], GraphicsDevice& device, bool identityView) {
    const Matrix4x4 projection = buildPixelOrthoMatrix(rect);
    device.setProjectionMatrix(&projection);
    if (!identityView) return;
    const Matrix4x4 view = Matrix4x4::identity();
    device.setViewMatrix(&view);
}

void setViewportFromRect(const float rect[4]) {
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;
    int32_t viewport[4];
    roundRectToPixels(rect, viewport);
    device->setViewport(viewport);
}

}  // namespace engine
