#include "gfx/device/PixelRect.h"

#include "math/ColorSpace.h"

namespace engine {

void roundRectToPixels(const float rect[4], int32_t out[4]) {
    out[0] = roundFloatToInt(rect[0]);
    out[1] = roundFloatToInt(rect[1]);
    // The sums round to single precision before the far corner is rounded.
    const float right = rect[0] + rect[2];
    const float top = rect[1] + rect[3];
    out[2] = roundHalfUpNonNegative(right) - out[0];
    out[3] = roundHalfUpNonNegative(top) - out[1];
}

}  // namespace engine
