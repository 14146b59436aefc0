#pragma once
// What a property table reads of a texture object when it binds one to a
// texture property. The texture classes above the device (their common base)
// implement it; the device layer only sees this declaration.
//
// Threads: read on the thread that writes the table; the texture must stay
// alive for the call.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"

namespace engine {

class BindableTexture {
public:
    virtual TextureId getTextureId() const = 0;
    // The id of the texture's alternate (second) GPU texture, with its own size.
    virtual TextureId getAlternateTextureId() const = 0;
    virtual int32_t getDimensionKind() const = 0;
    // The further word a binding carries (0 when the texture has none).
    virtual int32_t getAuxiliaryWord() const = 0;
    virtual int32_t getWidth() const = 0;
    virtual int32_t getHeight() const = 0;
    virtual int32_t getAlternateWidth() const = 0;
    virtual int32_t getAlternateHeight() const = 0;
    // The stored texel size (1 / width, 1 / height, signed for flipped textures).
    virtual float getTexelWidth() const = 0;
    virtual float getTexelHeight() const = 0;
    // The encoding kind of the texture's data (TextureEncodingKind).
    virtual int32_t getUsageMode() const = 0;
    // Set: the data is colour that is read linearised when the engine renders in linear space.
    virtual int32_t getColorSpaceFlag() const = 0;

protected:
    ~BindableTexture() = default;
};

}  // namespace engine
