#pragma once
// The script-visible texture copies: a whole texture, one element and mip
// level, or a rectangle of one level. Each checks its arguments (a refused
// copy is reported with the values involved and returns false, touching
// neither texture), copies the CPU-side pixels where both textures hold
// them, and asks the device to copy the GPU data.
//
// Main thread only.

#include <cstdint>

namespace engine {

class FlatTexture;
class ReflectedObject;
class TextureBase;

// The object as a flat texture (or a class built on one), else null.
FlatTexture* asFlatTexture(ReflectedObject* object);

bool copyTexture(TextureBase* source, TextureBase* destination);
bool copyTextureElement(TextureBase* source, int32_t sourceElement, int32_t sourceMip, TextureBase* destination,
                        int32_t destinationElement, int32_t destinationMip);
// Block-compressed CPU data is not copied (a warning): the device copy still runs.
bool copyTextureRegion(TextureBase* source, int32_t sourceElement, int32_t sourceMip, int32_t sourceX,
                       int32_t sourceY, int32_t width, int32_t height, TextureBase* destination,
                       int32_t destinationElement, int32_t destinationMip, int32_t destinationX,
                       int32_t destinationY);

}  // namespace engine
