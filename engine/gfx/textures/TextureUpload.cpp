/*
 * Prepares a flat texture's mip chain for the device and hands it over. Crunched data is decoded
 * into a temporary buffer first, because level sizes can only be computed for the decoded format.
 * Top levels are then dropped by moving the pointer and shrinking the sides together, and the byte
 * count and level count are reduced to match. The temporary buffer lives until the device call has
 * returned.
 */
#include "gfx/textures/TextureUpload.h"

#include <algorithm>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

namespace {

// Frees the decode buffer whatever way the upload leaves.
struct DecodeBuffer {
    uint8_t* bytes = nullptr;
    ~DecodeBuffer() {
        if (bytes != nullptr) memFree(bytes, kMemScratch);
    }
};

}  // namespace

bool selectMipsToSkip(int32_t requested, int32_t format, int32_t mipCount, const uint8_t** data, int32_t* width,
                      int32_t* height, int32_t* skipped) {
    int32_t n = requested;
    // The request is lowered until both sides keep 8 texels. With 64 x 16 and a request of 3, the
    // heights 2 and 4 are rejected and 8 is accepted, so one level is dropped.
    while (n > 0 && ((*width >> n) < 8 || (*height >> n) < 8))
        --n;
    int32_t dropped = std::min(n, mipCount - 1);
    // A negative request or a mip count of 0 ends up here as no drop at all.
    if (dropped < 0) dropped = 0;
    auto dropOne = [&] {
        *data += mipLevelSize(*width, *height, format);
        *width = std::max(1, *width / 2);
        *height = std::max(1, *height / 2);
    };
    for (int32_t level = 0; level < dropped; ++level)
        dropOne();
    const int32_t maximum = getGpuCaps()->maxTextureSize;
    // The device maximum overrides the 8-texel rule, but the last level is never dropped.
    while (dropped < mipCount - 1 && (*width > maximum || *height > maximum)) {
        dropOne();
        ++dropped;
    }
    *skipped = dropped;
    return *width <= maximum && *height <= maximum;
}

bool uploadTexture2D(const TextureUploadParams& params) {
    const uint8_t* data = static_cast<const uint8_t*>(params.data);
    uint32_t size = params.size;
    int32_t format = params.format;
    uint32_t flags = params.uploadFlags;
    DecodeBuffer decoded;
    if (isCrunchedFormat(format)) {
        if (data == nullptr) return false;
        decoded.bytes =
            decodeCrunchedTexture(data, &size, &format, params.mipCount, params.width, params.height, 1, kMemScratch);
        if (decoded.bytes == nullptr) {
            reportError(formatString("Crunched texture data of %dx%d, format %d with %d mip levels could not be "
                                     "decoded",
                                     params.width, params.height, params.format, params.mipCount)
                            .c_str(),
                        0, __FILE__, __LINE__, kReportError, 0);
            return false;
        }
        data = decoded.bytes;
        // The decoded data brings its own levels, so the request to build mips on the device is
        // cleared.
        flags &= ~1u;
    }

    int32_t width = params.width;
    int32_t height = params.height;
    int32_t mipCount = params.mipCount;
    const int32_t requested = std::min(params.mipLimit, mipCount - 1);
    int32_t skipped = 0;
    const uint8_t* start = data;
    if (selectMipsToSkip(requested, format, mipCount, &data, &width, &height, &skipped)) {
        // `size` was updated by a decode, so this subtracts the skipped levels from the decoded
        // byte count, not from the crunched one.
        size -= static_cast<uint32_t>(data - start);
    } else {
        reportError(formatString("A texture of %dx%d is larger than the device's maximum texture size %d at every "
                                 "mip level; a one-pixel placeholder is uploaded in its place",
                                 params.width, params.height, getGpuCaps()->maxTextureSize)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, 0);
        // The level count and skip are reset with the sides and format below, so that the call
        // describes exactly this one pixel of 4 bytes.
        static const uint32_t placeholder = kUploadPlaceholderPixel;
        data = reinterpret_cast<const uint8_t*>(&placeholder);
        width = 1;
        height = 1;
        format = kTexFormatARGB32;
        size = 4;
        mipCount = 1;
        skipped = 0;
    }
    // Without a device the data is still decoded and checked, and the result is still true.
    if (params.device != nullptr)
        params.device->uploadTexture(params.id, kTextureDimension2D, data, static_cast<int32_t>(size), width, height,
                                     format, mipCount - skipped, flags, params.usageMode, params.colorFlag);
    return true;
}

}  // namespace engine
