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
    const float* pointer = input != nullptr ? input->pointerPosition() : nullptr;
    const float px = pointer != nullptr ? pointer[0] : 0.0f;
    const float py = pointer != nullptr ? pointer[1] : 0.0f;
    const float rect[4] = {std::trunc(px - hotspot[0]), std::trunc(py + hotspot[1]), float(texture->getWidth()),
                           -float(texture->getHeight())};
    const uint8_t channel = uint8_t(floatToByteRounded(kSoftwareCursorColour));
    drawScreenTextureSimple(rect, texture, ColorRGBA32(channel, channel, channel, channel).toWord(), nullptr, -1);
    saved.restore();
}

}  // namespace engine
