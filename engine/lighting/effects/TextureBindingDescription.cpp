/*
 * Fills the record by which an effect or blit binds a texture, taking id and size either from the
 * texture's stored values or from its alternate ones, and derives the decode vector from the
 * texture's usage mode, its flag and the active colour space.
 */
#include "lighting/effects/TextureBindingDescription.h"

#include "app/settings/SettingsAccess.h"
#include "gfx/device/properties/TextureDecodeVectors.h"
#include "gfx/textures/TextureBase.h"

namespace engine {

void describeTextureForBinding(TextureDescription* out, const TextureBase* texture, bool storedId) {
    if (texture == nullptr) {
        out->textureId = 0;
        return;
    }
    out->textureId = storedId ? texture->getTextureId() : texture->getAlternateTextureId();
    out->dimension = texture->getDimensionKind();
    out->auxiliary = texture->getAuxiliaryWord();
    // The size follows the same choice as the id, so both speak of one surface.
    const int32_t width = storedId ? texture->getWidth() : texture->getAlternateWidth();
    const int32_t height = storedId ? texture->getHeight() : texture->getAlternateHeight();
    out->texelSize = Vector4(texture->getTexelWidth(), texture->getTexelHeight(), static_cast<float>(width),
                             static_cast<float>(height));
    const int32_t colorSpace = getActiveColorSpace();
    // Both conditions are needed: a set flag in colour space 0 still gives 0.
    const int32_t linearEncoding = colorSpace == 1 && texture->getColorSpaceFlag() != 0 ? 1 : 0;
    out->decode = textureDecodeVector(texture->getUsageMode(), linearEncoding, colorSpace, 1.0f);
}

int32_t getTextureSrgbFlag(const TextureBase* texture) {
    if (texture == nullptr || getActiveColorSpace() != 1) return 0;
    return texture->getColorSpaceFlag();
}

}  // namespace engine
