#include "gfx/textures/TextureScriptServices.h"

#include "gfx/textures/CubemapTexture.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

int32_t getMipLevelCount(const TextureBase& texture) {
    if (!texture.hasMipmaps()) return 1;
    return mipLevelCount(texture.getDataWidth(), texture.getDataHeight(), 1);
}

void applyCubemapWithEdgeSmoothing(CubemapTexture& cubemap, int32_t width) {
    if (cubemap.hasMipChain() && width != 0) cubemap.smoothEdges(width);
    cubemap.uploadToGpu();
}

}  // namespace engine
