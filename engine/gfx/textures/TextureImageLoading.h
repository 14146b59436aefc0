#pragma once
// PNG and JPEG bytes into flat textures. The data's first byte picks the
// decoder (0xFF JPEG, 0x89 PNG); decoded rows are flipped to the engine's
// order. With a compress mode (and Dxt5 support) the pixels go into Dxt5
// blocks, dithered in mode 2. Data that neither decoder takes leaves the
// texture an 8 x 8 marker picture and still counts as loaded (callers rely on
// it); that case is reported as a warning with the texture's instance id.
//
// Main thread only.

#include <cstdint>

namespace engine {

class FlatTexture;

// The texture asks for mips: by its creation flags or its mip count.
bool textureWantsMipChain(const FlatTexture& texture);

// Decodes into the texture's pixel store without uploading. False only when
// the texture cannot be resized, or a compressed decode buffer would be too
// large (the pixels are then unchanged).
bool loadImageIntoTexture(const void* data, FlatTexture* texture, int32_t size, int32_t compressMode,
                          bool makeUnreadable);
// loadImageIntoTexture, then, when it succeeded, the upload: the mip chain is
// rebuilt from level 0 first (block-compressed levels stay as the load made them).
bool loadImage(FlatTexture* texture, const void* data, int32_t size, int32_t compressMode, bool makeUnreadable);
// A new flat texture loaded from the bytes, uploaded; null (the texture
// destroyed) when loading fails.
FlatTexture* createTextureFromImage(const void* data, int32_t size, bool makeUnreadable);
// Completes a texture made and filled by code: registers it when it has no
// instance id yet, uploads it as loadImage does and finishes its
// set-up (which then uploads nothing more). Null does nothing.
void finishTextureCreation(FlatTexture* texture);

// The side and bytes of the marker picture a failed decode leaves.
constexpr int32_t kFailedImageSide = 8;
constexpr int32_t kFailedImageBytes = kFailedImageSide * kFailedImageSide * 3;
const uint8_t* failedImagePicture();

}  // namespace engine
