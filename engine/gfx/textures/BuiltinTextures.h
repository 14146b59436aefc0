#pragma once
// The small textures the engine makes once, right after the graphics device
// exists: constant colours, a flat normal, lookup curves, a dither pattern, a
// rotation noise and one grey default per dimension kind. They are bound under
// the device's built-in texture ids and answer unbound texture slots.
//
// Threads: made on the main thread at start-up; the getters read afterwards
// without a lock.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"
#include "gfx/device/properties/PropertyTable.h"

namespace engine {

class TextureBase;
class FlatTexture;
class CubemapTexture;

// The light attenuation curve over 0..1 that the attenuation texture samples;
// the lighting library installs it. Without one the texture holds zeros.
using LightAttenuationFunction = float (*)(float distance);
void setLightAttenuationFunction(LightAttenuationFunction function);

// Makes every built-in texture once (later calls do nothing), then binds them.
void createBuiltinTextures();
// Fills the device's 20 built-in texture slots from the built-in textures.
void bindBuiltinTextures();

TextureBase* getBuiltinWhiteTexture();
TextureBase* getBuiltinBlackTexture();
TextureBase* getBuiltinAttenuationTexture();
TextureBase* getBuiltinFalloffTexture();
TextureBase* getBuiltinBlackCubemap();
TextureId getBuiltinBlackTextureId();
TextureId getBuiltinBlackCubemapId();
// kind 0 to 6.
TextureId getDefaultTextureIdForDimension(int32_t kind);
const TextureEntry* getDefaultTextureForDimension(int32_t kind);

// Per texel, rows from the top, each row left to right.
using TexelFill32 = void (*)(FlatTexture* texture, uint8_t* texel, int32_t x, int32_t y, int32_t width,
                             int32_t height);
using TexelFill16 = void (*)(FlatTexture* texture, uint16_t* texel, int32_t x, int32_t y, int32_t width,
                             int32_t height);
FlatTexture* createFilledTexture(const char* name, int32_t width, int32_t height, int32_t format, TexelFill32 fill,
                                 int32_t colorSpaceFlag, bool mipChain);
FlatTexture* createFilledTexture16(const char* name, int32_t width, int32_t height, int32_t format, TexelFill16 fill,
                                   int32_t colorSpaceFlag, bool mipChain);

// An empty, registered flat texture, reset and set up with the mode.
FlatTexture* createFlatTextureObject(int32_t finishMode, MemoryLabel label);

// Writes `value` into outer x inner runs of `wordsPerRun` words.
void fillTexelRows(uint32_t* pixels, int32_t outer, int32_t inner, int32_t wordsPerRun, uint32_t value);

// Tests: forget every built-in (the objects belong to the registry).
// Forgets the built-ins (the scene teardown destroys them with every other
// object), so that a later start of the engine in this process makes them again.
void forgetBuiltinTextures();
void resetBuiltinTexturesForTests();

}  // namespace engine
