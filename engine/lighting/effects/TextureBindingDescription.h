#pragma once
// How effects and blits describe a texture for binding by id: its GPU id,
// dimension kind and auxiliary word, its texel size with its size in pixels,
// and the decode vector of its encoding in the active colour space.
//
// Threads: the main thread.

#include <cstdint>

#include "gfx/device/properties/PropertyTable.h"

namespace engine {

class TextureBase;

// Null gives texture id 0 and leaves the rest of `out` alone. With
// `storedId`, the texture's stored GPU id and its size; otherwise the id and
// size of the surface it is sampled from now.
void describeTextureForBinding(TextureDescription* out, const TextureBase* texture, bool storedId);
// The texture's colour-space flag in linear colour space, else 0.
int32_t getTextureSrgbFlag(const TextureBase* texture);

}  // namespace engine
