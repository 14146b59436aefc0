/*
 * Picks the pixel rectangle that overlay layout starts from and tests points against an element's
 * own getScreenRect result.
 */
#include "render/gui/OverlayScreenRects.h"

#include "app/display/DisplaySizeAccess.h"
#include "render/camera/CameraComponent.h"
#include "render/gui/ScreenOverlayElement.h"

namespace engine {

FloatRect getCameraScreenRect(const CameraComponent* camera) {
    if (camera != nullptr) return camera->computePixelRect();
    const DisplaySizeAccess* display = getDisplaySizeAccess();
    if (display == nullptr) return FloatRect{0.0f, 0.0f, 0.0f, 0.0f};
    return FloatRect{0.0f, 0.0f, float(display->displayWidth()), float(display->displayHeight())};
}

bool elementContainsScreenPoint(const ScreenOverlayElement& element, const Vector2& point,
                                const FloatRect& cameraRect) {
    FloatRect rect;
    element.getScreenRect(rect, cameraRect);
    // With x = 10 and width = 20, a point at 10 is inside and one at 30 is not, so elements that
    // touch never share a point; a zero or negative size holds no point.
    return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

}  // namespace engine
