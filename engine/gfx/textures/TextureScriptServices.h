#pragma once
// What script calls ask of textures beyond the classes' own operations: the
// mip-level count a script sees and the cube map's upload with edge
// smoothing. (A flat texture made for a
// script is BuiltinTextures.h's createFlatTextureObject.)
//
// Main thread only.

#include <cstdint>

namespace engine {

class CubemapTexture;
class TextureBase;

// The levels of the texture's width and height when it has mips, else 1.
int32_t getMipLevelCount(const TextureBase& texture);

// Smooths the seams between the faces over `width` texels at every level when
// the cube map has mips and the width is not 0, then uploads the faces.
void applyCubemapWithEdgeSmoothing(CubemapTexture& cubemap, int32_t width);

}  // namespace engine
