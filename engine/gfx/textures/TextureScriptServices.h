#pragma once
// What script calls ask of textures beyond the classes' own operations: the
// mip-level count a script sees, the cube map's upload with edge smoothing
// and the render texture's native colour handle. (A flat texture made for a
// script is BuiltinTextures.h's createFlatTextureObject.)
//
// Main thread only.

#include <cstdint>

namespace engine {

class CubemapTexture;
class RenderTargetTexture;
class TextureBase;

// The levels of the texture's width and height when it has mips, else 1.
int32_t getMipLevelCount(const TextureBase& texture);

// Smooths the seams between the faces over `width` texels at every level when
// the cube map has mips and the width is not 0, then uploads the faces.
void applyCubemapWithEdgeSmoothing(CubemapTexture& cubemap, int32_t width);

// The graphics API's handle of the render texture's colour target, asked of
// the current device (the texture's own handle on a device that keeps none
// per surface); 0 without a colour surface or a device.
intptr_t getRenderTargetNativeHandle(const RenderTargetTexture& texture);

}  // namespace engine
