#pragma once
// The one path by which a flat texture's mip chain reaches the device: crunched
// data decoded first, the global mip limit and the device's maximum texture
// size applied by dropping top levels (the data pointer moves, nothing is
// copied), and a one-pixel placeholder when no level fits.
//
// Threads: the thread that owns the named device.

#include <cstdint>

#include "gfx/device/DeviceTypes.h"

namespace engine {

class GraphicsDevice;

// The upload record: what the flat texture, the upload queue, the built-in and
// the generated textures hand over.
struct TextureUploadParams {
    TextureUploadParams() = default;
    TextureUploadParams(TextureId id, const void* data, uint32_t size, int32_t width, int32_t height,
                        int32_t mipCount, int32_t format, uint32_t uploadFlags, int32_t usageMode, int32_t colorFlag,
                        int32_t mipLimit, GraphicsDevice* device)
        : id(id), data(data), size(size), width(width), height(height), mipCount(mipCount), format(format),
          uploadFlags(uploadFlags), usageMode(usageMode), colorFlag(colorFlag), mipLimit(mipLimit), device(device) {}

    TextureId id = 0;
    const void* data = nullptr;  // mip level 0
    uint32_t size = 0;           // the whole chain
    int32_t width = 0;
    int32_t height = 0;
    int32_t mipCount = 1;
    int32_t format = 0;
    uint32_t uploadFlags = 0;  // bit 0: build mips on the device; 16: keep readable
    int32_t usageMode = 0;
    int32_t colorFlag = 0;
    int32_t mipLimit = 0;  // top levels to drop
    GraphicsDevice* device = nullptr;
};

// The placeholder's one pixel, in format 5.
constexpr uint32_t kUploadPlaceholderPixel = 0xFFFF00FFu;

// False only when crunched data is missing (no report) or cannot be decoded
// (reported with its sides, format and mip count); true after an upload, of
// the placeholder too (reported: the texture was too large for the device).
bool uploadTexture2D(const TextureUploadParams& params);

// Drops up to `requested` top levels while the level left stays at least 8
// texels on each side, then more while a side exceeds the device maximum.
// Moves `data`, `width` and `height` in place and gives the dropped count;
// false when even the last level is too large.
bool selectMipsToSkip(int32_t requested, int32_t format, int32_t mipCount, const uint8_t** data, int32_t* width,
                      int32_t* height, int32_t* skipped);

}  // namespace engine
