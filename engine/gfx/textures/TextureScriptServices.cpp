/*
 * Answers a few texture questions for script calls by combining the texture's own state with the
 * current graphics device.
 */
#include "gfx/textures/TextureScriptServices.h"

#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/images/TextureSizes.h"
#include "gfx/textures/targets/RenderTargetTexture.h"

namespace engine {

int32_t getMipLevelCount(const TextureBase& texture) {
    if (!texture.hasMipmaps()) return 1;
    return mipLevelCount(texture.getDataWidth(), texture.getDataHeight(), 1);
}

void applyCubemapWithEdgeSmoothing(CubemapTexture& cubemap, int32_t width) {
    // A width of 0 or a cube map without mips skips the smoothing, but the upload below still
    // happens. Smoothing must come first, or the device would receive the unsmoothed faces.
    if (cubemap.hasMipChain() && width != 0) cubemap.smoothEdges(width);
    cubemap.uploadToGpu();
}

intptr_t getRenderTargetNativeHandle(const RenderTargetTexture& texture) {
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    // Both are needed for the query below; 0 therefore also means that there is nothing to ask.
    if (device == nullptr || texture.colorSurface() == nullptr) return 0;
    // A device that keeps no handle of its own per surface renders into the texture itself.
    const intptr_t surface = device->getNativeColorSurfacePointer(texture.colorSurface());
    return surface != 0 ? surface : reinterpret_cast<intptr_t>(texture.getNativeTextureHandle());
}

}  // namespace engine
