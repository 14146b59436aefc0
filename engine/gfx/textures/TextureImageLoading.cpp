/*
 * Turns encoded image bytes into the pixels of a flat texture. The first byte selects a decoder,
 * which either writes straight into the texture's store or, when compressing, into a temporary
 * RGBA buffer that is then packed into blocks level by level. Two kinds of failure are kept apart:
 * an unreadable stream falls back to the marker picture and succeeds, while a size or memory
 * problem ends the load with false. The upload is a separate last step, so the store must be
 * complete, with its levels compressed, before it runs.
 */
#include "gfx/textures/TextureImageLoading.h"

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/DxtCompression.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "objects/model/ObjectRegistry.h"

namespace engine {

namespace {

constexpr uint8_t kJpegFirstByte = 0xFF;
constexpr uint8_t kPngFirstByte = 0x89;
// The finish set-up mode bit that leaves a flat texture's upload to its caller.
constexpr int32_t kSetupAlreadyUploaded = 0x20;

// A magenta and black checkerboard of 2-texel squares: plainly not an image.
struct FailedPicture {
    uint8_t bytes[kFailedImageBytes];
    FailedPicture() {
        for (int32_t y = 0; y < kFailedImageSide; ++y) {
            for (int32_t x = 0; x < kFailedImageSide; ++x) {
                // Halving the coordinates groups the texels in twos: (1, 1) gives 0 + 0 and is
                // lit, (2, 0) gives 1 + 0 and is black, (2, 2) gives 1 + 1 and is lit again.
                const bool lit = ((x / 2) + (y / 2)) % 2 == 0;
                uint8_t* texel = bytes + (y * kFailedImageSide + x) * 3;
                texel[0] = lit ? 0xFF : 0x00;
                texel[1] = 0x00;
                texel[2] = lit ? 0xFF : 0x00;
            }
        }
    }
};

// Owns the temporary RGBA pixels of a compressed load and frees them on whichever path the load
// returns. The label must match the one decodeInto allocates with.
struct DecodeBuffer {
    uint8_t* bytes = nullptr;
    ~DecodeBuffer() {
        if (bytes != nullptr) memFree(bytes, kMemTexture);
    }
};

bool isDxtFormat(int32_t format) { return format >= kTexFormatDXT1 && format <= kTexFormatDXT5; }

// A store of the decoded size and format with the texture's mip choice; an
// existing one of the same size and format is kept.
bool prepareTexture(FlatTexture& texture, int32_t width, int32_t height, int32_t format, bool mips) {
    const TextureImageData* store = texture.imageData();
    const int32_t flags = (mips ? kFlatTextureMips : 0) | kFlatTextureNoFill;
    // The mip choice is part of the match: a store with a single level cannot serve a texture that
    // now wants a chain, nor the other way round.
    if (store != nullptr && store->hasBytes() && store->width == width && store->height == height &&
        store->format == format && (store->mipCount > 1) == mips)
        return true;
    return texture.create(width, height, format, flags, 1, -1, nullptr);
}

// One decoder over the data; false when it cannot read the stream.
// `*giveUp` is set when the stream was read but cannot be loaded (sizes).
bool decodeInto(ImageDecoder& decoder, const void* data, int32_t size, int32_t decodeFormat, bool compress,
                FlatTexture& texture, DecodeBuffer& buffer, bool* giveUp) {
    ImageByteReader reader{static_cast<const uint8_t*>(data), static_cast<size_t>(size)};
    decoder.setReader(&reader, &readFromImageByteReader);
    if (decoder.failed != 0) return false;
    // Read before prepareTexture, which may recreate the store that this answer partly depends on.
    const bool mips = textureWantsMipChain(texture);
    const int32_t width = decoder.width;
    const int32_t height = decoder.height;
    if (compress) {
        // The size covers the whole chain when mips are wanted, because compressLevels builds the
        // smaller levels in this same buffer behind level 0.
        const int64_t bytes = checkedDecodeBufferSize(width, height, mips);
        if (bytes < 0) {
            reportError(formatString("An image of %dx%d is too large to decode", width, height).c_str(), 0, __FILE__,
                        __LINE__, kReportError, texture.getInstanceId());
            *giveUp = true;
            return false;
        }
        buffer.bytes = static_cast<uint8_t*>(memAllocate(static_cast<size_t>(bytes), 16, kMemTexture, kAllocQuiet,
                                                         __FILE__, __LINE__));
        if (buffer.bytes == nullptr) {
            *giveUp = true;
            return false;
        }
        // Decoding comes before the texture is resized, so a broken stream leaves the store
        // untouched here. Rows are packed at width x 4 bytes, the layout compressLevels steps
        // through.
        if (!decoder.decode(buffer.bytes, width * 4, true, kTexFormatRGBA32)) return false;
        if (!prepareTexture(texture, width, height, kTexFormatDXT5, mips)) {
            *giveUp = true;
            return false;
        }
        return true;
    }
    // Without compression the decoder writes into the store itself, so the store must have its
    // final size and format first. A decode that fails after this has already changed the texture,
    // and the caller then replaces it with the marker picture.
    if (!prepareTexture(texture, width, height, decodeFormat, mips)) {
        *giveUp = true;
        return false;
    }
    ImageRef level;
    if (!texture.getWritableMipImage(0, 0, &level)) return false;
    return decoder.decode(level.pixels, level.rowBytes, true, decodeFormat);
}

// `rgba` holds level 0, or with `mips` the image's whole chain. The store's
// mip count follows the block-rounded size (5 wide rounds to 8) and may name
// a level more than the image's chain: such a level is 1x1 and takes the
// image's last (1x1) level again. Nothing is written past the store.
void compressLevels(FlatTexture& texture, uint8_t* rgba, bool mips, bool dither) {
    TextureImageData* store = texture.imageData();
    const bool alpha = store->format == kTexFormatDXT5;
    const int32_t imageLevels = mips ? mipLevelCount(store->width, store->height, 1) : 1;
    // The chain is built from the uncompressed pixels, so the smaller levels are not derived from
    // block data.
    if (imageLevels > 1) generateMipChain(rgba, store->width, store->height, 1, kTexFormatRGBA32);
    const uint8_t* level = rgba;
    const int32_t levels = mips ? store->mipCount : std::min(store->mipCount, imageLevels);
    for (int32_t mip = 0; mip < levels; ++mip) {
        // Level `mip` is written only when the chain up to and including it fits in one image's
        // bytes.
        if (textureChainSize64(store->width, store->height, store->format, mip + 1) >
            static_cast<uint64_t>(store->imageSize))
            break;
        const int32_t width = std::max(1, store->width >> mip);
        const int32_t height = std::max(1, store->height >> mip);
        if (uint8_t* out = store->mipData(0, mip)) compressImageToDxt(width, height, level, out, alpha, dither);
        // The source moves on only while the image has a further level. For 5 x 5 the levels start
        // at bytes 0, 100 and 116; a fourth store level reads the 1 x 1 level at 116 again.
        if (mip + 1 < imageLevels) level += static_cast<size_t>(width) * height * 4;
    }
}

// A decode writes level 0 only; block-compressed levels were each filled by
// the load, and apply leaves those as they are.
void uploadLoadedTexture(FlatTexture& texture) { texture.apply(true, false); }

}  // namespace

const uint8_t* failedImagePicture() {
    // Built on the first call and kept from then on, so the returned pointer stays valid for later
    // callers.
    static const FailedPicture picture;
    return picture.bytes;
}

bool textureWantsMipChain(const FlatTexture& texture) {
    return (texture.creationFlags() & kFlatTextureMips) != 0 || texture.hasMipmaps();
}

bool loadImageIntoTexture(const void* data, FlatTexture* texture, int32_t size, int32_t compressMode,
                          bool makeUnreadable) {
    if (texture == nullptr) return false;
    // A device without Dxt5 support gets the uncompressed path, whatever mode the caller asked
    // for.
    if (!getGpuCaps()->textureFormatSupported[kTexFormatDXT5]) compressMode = 0;
    // Must come before any write: other holders of a shared store would otherwise see their pixels
    // change.
    texture->unshareImageData();
    const bool compress = compressMode != 0;
    DecodeBuffer buffer;
    bool decoded = false;
    bool giveUp = false;
    if (data != nullptr && size > 0) {
        const uint8_t first = *static_cast<const uint8_t*>(data);
        if (first == kJpegFirstByte) {
            JpegImageDecoder jpeg;
            decoded = decodeInto(jpeg, data, size, kTexFormatRGB24, compress, *texture, buffer, &giveUp);
        }
        if (!decoded && !giveUp && first == kPngFirstByte) {
            PngImageDecoder png;
            decoded = decodeInto(png, data, size, kTexFormatARGB32, compress, *texture, buffer, &giveUp);
        }
    }
    // Tested before the fallback, so that a stream which was read but is too large is reported as
    // a failure and not covered by the marker picture.
    if (giveUp) return false;
    if (!decoded) {
        reportError(formatString("Image data of %d bytes could not be decoded as PNG or JPEG; the texture shows the "
                                 "failed-load picture",
                                 size)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportWarning, texture->getInstanceId());
        // The marker is made without mips. A temporary buffer left by a failed decode is ignored,
        // because compression belongs to the other branch.
        if (!prepareTexture(*texture, kFailedImageSide, kFailedImageSide, kTexFormatRGB24, false)) return false;
        ImageRef level;
        if (!texture->getWritableMipImage(0, 0, &level)) return false;
        // Copied by row, since the store's row stride need not equal the picture's 8 x 3 = 24
        // bytes.
        for (int32_t y = 0; y < kFailedImageSide; ++y)
            std::memcpy(level.row(y), failedImagePicture() + y * kFailedImageSide * 3, kFailedImageSide * 3);
    } else if (buffer.bytes != nullptr && isDxtFormat(texture->getFormat())) {
        compressLevels(*texture, buffer.bytes, textureWantsMipChain(*texture), compressMode == 2);
    }
    if (makeUnreadable) texture->setReadable(false);
    return true;
}

bool loadImage(FlatTexture* texture, const void* data, int32_t size, int32_t compressMode, bool makeUnreadable) {
    if (!loadImageIntoTexture(data, texture, size, compressMode, makeUnreadable)) return false;
    uploadLoadedTexture(*texture);
    return true;
}

void finishTextureCreation(FlatTexture* texture) {
    if (texture == nullptr) return;
    // An object that already has an id is not registered a second time.
    if (texture->getInstanceId() == 0) texture->registerInstance();
    uploadLoadedTexture(*texture);
    texture->finishSetup(kSetupEntityByCode | kSetupAlreadyUploaded);
}

FlatTexture* createTextureFromImage(const void* data, int32_t size, bool makeUnreadable) {
    auto* texture = static_cast<FlatTexture*>(
        createObjectOfClass(FlatTexture::staticDescriptor(), 0, kMemObjectCreation, kCreateRegisterLocked));
    if (texture == nullptr) return nullptr;
    texture->resetToDefaults();
    // Resetting comes first because the format read here is the one it leaves. A block-compressed
    // format selects the dithered mode; any other loads uncompressed.
    const int32_t compressMode = isDxtFormat(texture->getFormat()) ? 2 : 0;
    // On failure the new object is destroyed here, as the caller receives null and has no way to
    // reach it.
    if (!loadImage(texture, data, size, compressMode, makeUnreadable)) {
        destroyObject(texture);
        return nullptr;
    }
    return texture;
}

}  // namespace engine
