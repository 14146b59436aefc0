/*
 * Draws the cursor texture at the pointer, in screen pixels, under a temporary projection. Every
 * early return comes before the matrices are captured, so only a real draw has state to restore.
 */
#include "shell/SoftwareCursor.h"

#include <cmath>

#include "app/display/DefaultCursor.h"
#include "app/display/DisplayManager.h"
#include "app/input/InputAxisManager.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/device/ProjectionState.h"
#include "gfx/device/ScreenProjection.h"
#include "gfx/textures/TextureBase.h"
#include "math/Color.h"
#include "math/ColorSpace.h"
#include "render/ScreenTextureDrawing.h"

namespace engine {

// The hotspot is subtracted in x but added in y, and the height is negative: y grows upwards, so
// the rectangle starts at its top edge and extends down. Pointer (100.6, 200.2), hotspot (4, 3)
// and a 32 by 32 texture give (96, 203, 32, -32), covering y from 203 down to 171.
void softwareCursorRect(const float pointer[2], const float hotspot[2], int32_t width, int32_t height, float out[4]) {
    out[0] = std::trunc(pointer[0] - hotspot[0]);
    out[1] = std::trunc(pointer[1] + hotspot[1]);
    out[2] = float(width);
    out[3] = -float(height);
}

void drawSoftwareCursor() {
    ReflectedObject* object = getSoftwareCursorTexture();
    TextureBase* texture = object != nullptr && object->isDerivedFrom(*TextureBase::staticDescriptor())
                               ? static_cast<TextureBase*>(object)
                               : nullptr;
    if (texture == nullptr) return;
    DisplayManager* display = getDisplayManager();
    if (display == nullptr || !display->isCursorVisible()) return;
    GraphicsDevice* device = getCurrentGraphicsDevice();
    if (device == nullptr) return;

    SavedMatrixState saved;
    saved.capture(*device);
    setScreenPixelProjection(*device);
    float hotspot[2];
    getSoftwareCursorHotspot(hotspot);
    const InputAxisManager* input = getInputAxisManager();
    const float origin[2] = {0.0f, 0.0f};
    float rect[4];
    // Without an input manager the pointer counts as (0, 0).
    softwareCursorRect(input != nullptr ? input->pointerPosition() : origin, hotspot, texture->getWidth(),
                       texture->getHeight(), rect);
    // The same byte fills all four channels, alpha included.
    const uint8_t channel = uint8_t(floatToByteRounded(kSoftwareCursorColour));
    drawScreenTextureSimple(rect, texture, ColorRGBA32(channel, channel, channel, channel).toWord(), nullptr, -1);
    saved.restore();
}

}  // namespace engine
