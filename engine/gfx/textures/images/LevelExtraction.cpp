/*
 * Copies one mip level of a stored texture image into a caller's image, decoding whatever stands
 * in between. extractTextureLevel first unpacks a crunched stream and calls itself on the result;
 * otherwise it finds the level's bytes by offset, decodes blocks into a temporary image if needed,
 * and leaves scaling and format conversion to blitImage. The unpacked stream belongs to a
 * DecodedTextureLevels object, whose destructor frees it on each way out.
 */
#include "gfx/textures/images/LevelExtraction.h"

#include <algorithm>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/images/BlockDecoding.h"
#include "gfx/textures/images/CrunchedTextures.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

DecodedTextureLevels::~DecodedTextureLevels() { release(); }

void DecodedTextureLevels::release() {
    memFree(const_cast<uint8_t*>(view.pixels), kMemScratch);
    // Clearing the pointer keeps a second release, such as the destructor's, from freeing the same
    // buffer again.
    view = TextureLevelsView();
    size = 0;
}

int32_t decodeTargetFormat(int32_t format) {
    if (format == kTexFormatBC6H && getGpuCaps()->textureFormatSupported[kTexFormatRGBAHalf]) return kTexFormatRGBAHalf;
    return kTexFormatRGBA32;
}

bool decodeCrunchedImageData(DecodedTextureLevels& destination, const TextureLevelsView& source) {
    // Multiplied in 64 bits, since the decoder takes a 32-bit size: a stride of 1073741824 with 4
    // images is 2^32 and is refused below instead of wrapping to 0.
    const int64_t streamSize = static_cast<int64_t>(source.imageStride) * source.imageCount;
    if (source.pixels == nullptr || source.imageCount < 1 || streamSize <= 0 || streamSize > UINT32_MAX) {
        reportError("Crunched texture data has no bytes to decode", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    uint32_t size = static_cast<uint32_t>(streamSize);
    int32_t format = source.format;
    // size and format go in describing the stream and come back describing the decoded data.
    uint8_t* decoded = decodeCrunchedTexture(source.pixels, &size, &format, source.mipCount, source.width,
                                             source.height, source.imageCount, kMemScratch);
    if (decoded == nullptr) {
        reportError("Decoding crunched texture data failed", 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    // Released only now, so a failed decode leaves the earlier contents in place.
    destination.release();
    destination.view = source;
    destination.view.pixels = decoded;
    destination.view.format = format;
    destination.view.imageStride = static_cast<int32_t>(size / static_cast<uint32_t>(source.imageCount));
    destination.size = size;
    return true;
}

bool extractTextureLevel(const TextureLevelsView& source, const ImageRef& dst, int32_t mode, bool fitToDestination,
                         int32_t imageIndex) {
    if (isCrunchedFormat(source.format)) {
        DecodedTextureLevels decoded;
        if (!decodeCrunchedImageData(decoded, source)) return false;
        return extractTextureLevel(decoded.view, dst, mode, fitToDestination, imageIndex);
    }
    // A view with an image count of 0 still offers image 0.
    if (source.pixels == nullptr || source.width < 1 || source.height < 1 || imageIndex < 0 ||
        imageIndex >= std::max(source.imageCount, 1)) {
        return false;
    }
    int32_t level = 0;
    if (fitToDestination) {
        // A mipCount of 0 gives -1 here, which the next line lifts to 0.
        level = std::min(source.mipCount - 1, mipsToSkipForFit(source.width, source.height, dst.width, dst.height));
        level = std::max(level, 0);
    }
    const uint8_t* start = source.pixels + static_cast<int64_t>(imageIndex) * source.imageStride +
                           mipChainSize(source.width, source.height, source.format, level);
    const int32_t w = std::max(1, source.width >> level);
    const int32_t h = std::max(1, source.height >> level);
    ImageBuffer decoded;
    ImageRef level_;
    if (isCompressedTextureFormat(source.format)) {
        // Blocks decode whole, so the buffer is rounded up to multiples of 4: a 5 x 3 level gets 8
        // x 4.
        decoded.reset((w + 3) / 4 * 4, (h + 3) / 4 * 4, decodeTargetFormat(source.format), false);
        if (decoded.pixels == nullptr) return false;
        if (!decodeBlockCompressedImage(source.format, decoded.format, w, h, start, decoded.width, decoded.height,
                                        decoded.pixels)) {
            return false;
        }
        // Cuts off the padding so that it is never blended into the result.
        level_ = decoded.subRect(0, 0, w, h);
    } else {
        level_ = ImageRef(w, h, rowBytes(w, source.format), source.format, const_cast<uint8_t*>(start));
    }
    if (mode != kBlitCopy) {
        blitImage(dst, level_, mode);
    } else {
        blitImage(dst, level_, kBlitCopy);
        // Must follow the copy: it is given only dst and the level's size, so the edge it repeats
        // is the one just written there.
        replicateImageEdges(dst, w, h);
    }
    return true;
}

}  // namespace engine
