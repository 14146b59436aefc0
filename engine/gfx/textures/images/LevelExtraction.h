#pragma once
// One mip level of one image of a texture's stored data, in any stored format
// (crunched and block-compressed data included), turned into the caller's
// image of its own size and format. Any thread; temporaries are freed before
// return.

#include <cstdint>

#include "gfx/textures/images/ImageRef.h"

namespace engine {

// Images with full mip chains one after another, over memory the view does not
// own. Level l of image i starts at pixels + i x imageStride +
// mipChainSize(width, height, format, l). For the crunched formats the stream
// is imageCount x imageStride bytes long.
struct TextureLevelsView {
    const uint8_t* pixels = nullptr;
    int32_t imageStride = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t imageCount = 0;
    int32_t format = 0;
    int32_t mipCount = 0;
};

// Levels decoded from a crunched view: owns its bytes (memory label 1).
class DecodedTextureLevels {
public:
    DecodedTextureLevels() = default;
    ~DecodedTextureLevels();
    DecodedTextureLevels(const DecodedTextureLevels&) = delete;
    DecodedTextureLevels& operator=(const DecodedTextureLevels&) = delete;

    // The decoded images; pixels null until a decode succeeded.
    TextureLevelsView view;
    uint32_t size = 0;

    void release();
};

// R16G16B16A16F for BC6H when the device supports that format, else R8G8B8A8.
int32_t decodeTargetFormat(int32_t format);

// Decodes a crunched view into `destination` (same width, height, image count
// and mip count; the decoded DXT format; imageStride = decoded size / images).
// False, reported, when the decode fails.
bool decodeCrunchedImageData(DecodedTextureLevels& destination, const TextureLevelsView& source);

// Level 0, or with fitToDestination the first level that fits the destination,
// of image imageIndex into dst: blitted with `mode`; mode 0 copies without
// scaling and repeats the level's last column and row over the rest of dst.
// False, with dst unchanged, when the level cannot be decoded or the view
// holds no such image.
bool extractTextureLevel(const TextureLevelsView& source, const ImageRef& dst, int32_t mode, bool fitToDestination,
                         int32_t imageIndex);

}  // namespace engine
