// FlatTexture's pixel access in memory, apply, the render-target read-back,
// PNG and JPEG encoding, raw loads, resizing and DXT compression.

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/device/DeviceSlots.h"
#include "gfx/device/GpuCaps.h"
#include "gfx/device/GraphicsDevice.h"
#include "gfx/textures/FlatTexture.h"
#include "gfx/textures/images/BlockDecoding.h"
#include "gfx/textures/images/DxtCompression.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/ImageCodecs.h"
#include "gfx/textures/images/LevelExtraction.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

namespace {

// Reports of checkReadable: once per text and texture, long form.
constexpr uint32_t kReadableReportFlags = 0x100;

// Halves the side once per level but never goes below 1: a side of 20 is 2 at mip 3, and a side of
// 4 is 1 there instead of 0.
int32_t mipSide(int32_t side, int32_t mip) { return std::max(1, side >> mip); }

}  // namespace

// Answers false only when the device lacks direct reads and the active colour surface is a
// built-in one. Without a device or a surface the answer is true. readPixelsFromRenderTarget
// treats false as a reason to report, not to stop.
bool canReadPixelsDirectly() {
    if (getGpuCaps()->readsTargetsDirectly) return true;
    GraphicsDevice* device = getCurrentOrMainGraphicsDevice();
    if (device == nullptr) return true;
    SurfaceHandle surface = nullptr;
    device->getActiveColorSurface(&surface, 0);
    return surface == nullptr || surface->builtIn == 0;
}

// The colour formats listed are accepted on every device, whereas Alpha8 depends on the kind of
// target reads the device offers. compress and the other pixel methods do not consult this list.
bool isFormatReadableFromTarget(int32_t format) {
    switch (format) {
        case kTexFormatRGB24:
        case kTexFormatRGBA32:
        case kTexFormatARGB32:
        case kTexFormatARGBFloat:
        case kTexFormatRGBAHalf:
        case kTexFormatRGBAFloat:
            return true;
        case kTexFormatAlpha8: {
            const int32_t kind = getGpuCaps()->targetReadKind;
            return kind == 8 || kind == 11 || kind == 16;
        }
        default:
            return false;
    }
}

// What decides is whether image data with two non-zero sides exists. The readable_ flag only
// selects the wording of the report, so a texture flagged unreadable still passes while its data
// is present.
bool FlatTexture::checkReadable() const {
    const TextureImageData* store = imageData();
    if (store != nullptr && store->width != 0 && store->height != 0) return true;
    StdString text;
    if (store != nullptr) {
        text = formatString("Texture '%s' has a side of 0 (%dx%d); its pixels cannot be accessed", getName(),
                            store->width, store->height);
    } else if (readable_) {
        text = formatString("Texture '%s' has no pixel data", getName());
    } else {
        text = formatString("Texture '%s' is not readable: its pixels were not kept in memory", getName());
    }
    reportOnce(text.c_str(), kReadableReportFlags, getInstanceId());
    return false;
}

// Dereferences the image data without a test, so callers must run checkReadable first. They do so
// by putting it on the left of ||, and that order must be kept.
bool FlatTexture::checkImageAndMip(int32_t image, int32_t mip) const {
    const TextureImageData& store = *imageData();
    if (image < 0 || image >= store.imageCount) {
        reportError(formatString("Texture image index %d is out of range; the largest is %d", image,
                                 store.imageCount - 1)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    if (mip < 0 || mip >= store.mipCount) {
        reportError(formatString("Texture mip level %d is out of range (%d levels)", mip, store.mipCount).c_str(), 0,
                    __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    return true;
}

// Every failure answers opaque white, which a caller cannot tell from a white pixel. Only level 0
// is read, and the wrap mode decides how coordinates outside the image are treated.
ColorF FlatTexture::getPixel(int32_t image, int32_t x, int32_t y) const {
    const ColorF white{1, 1, 1, 1};
    if (!checkReadable() || !checkImageAndMip(image, 0)) return white;
    const TextureImageData& store = *imageData();
    const uint8_t* data = store.mipData(image, 0);
    if (data == nullptr) return white;
    return getImagePixel(data, store.width, store.height, store.format, wrapsByClamping(), x, y);
}

// Follows the same checks as getPixel and also reads level 0 only, but takes fractional
// coordinates and leaves the blending to getImagePixelBilinear.
ColorF FlatTexture::getPixelBilinear(int32_t image, float u, float v) const {
    const ColorF white{1, 1, 1, 1};
    if (!checkReadable() || !checkImageAndMip(image, 0)) return white;
    const TextureImageData& store = *imageData();
    const uint8_t* data = store.mipData(image, 0);
    if (data == nullptr) return white;
    return getImagePixelBilinear(data, store.width, store.height, store.format, wrapsByClamping(), u, v);
}

bool FlatTexture::getPixelsBlock(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip,
                                 ColorF* out, int32_t image) const {
    // An empty block counts as read before anything is checked, so it answers true even for a
    // texture without pixel data.
    if (blockWidth == 0 || blockHeight == 0) return true;
    if (!checkReadable() || !checkImageAndMip(image, mip)) return false;
    const TextureImageData& store = *imageData();
    return getImagePixels(store.mipData(image, mip), mipSide(store.width, mip), mipSide(store.height, mip),
                          store.format, x, y, blockWidth, blockHeight, out);
}

// The 8-bit counterpart of getPixelsBlock; the two must keep the same checks and the same order of
// them.
bool FlatTexture::getPixelsBlock32(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip,
                                   Color32* out, int32_t image) const {
    if (blockWidth == 0 || blockHeight == 0) return true;
    if (!checkReadable() || !checkImageAndMip(image, mip)) return false;
    const TextureImageData& store = *imageData();
    return getImagePixels32(store.mipData(image, mip), mipSide(store.width, mip), mipSide(store.height, mip),
                            store.format, x, y, blockWidth, blockHeight, out);
}

// Reads one whole mip of the first image. A side of 0 and a buffer that is too small are reported;
// a null buffer, missing bytes or a bad mip answer false in silence.
bool FlatTexture::readPixelsRgba32(int32_t mip, Color32* out, int32_t count) const {
    const TextureImageData* store = imageData();
    if (store != nullptr && (store->width == 0 || store->height == 0)) {
        reportError(formatString("Texture '%s' has a side of 0 (%dx%d); no pixels to read", getName(), store->width,
                                 store->height)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    if (store == nullptr || !store->hasBytes() || mip < 0 || mip >= store->mipCount || out == nullptr) return false;
    const auto tooSmall = [this, count](int32_t width, int32_t height) {
        reportError(formatString("A buffer of %d pixels cannot hold the %dx%d pixels of the mip level", count, width,
                                 height)
                        .c_str(),
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    };
    // Uncompressed levels can be converted straight into the caller's buffer. The compressed path
    // below may need more pixels than the mip nominally has.
    if (!isCompressedTextureFormat(store->format)) {
        ImageRef level;
        if (!store->getMipImage(0, mip, &level)) return false;
        // Multiplied in 64 bits, so that the pixel count of a large level cannot overflow and slip
        // past the test.
        if (static_cast<int64_t>(count) < static_cast<int64_t>(level.width) * level.height)
            return tooSmall(level.width, level.height);
        blitImage(ImageRef(level.width, level.height, rowBytes(level.width, kTexFormatRGBA32), kTexFormatRGBA32, out),
                  level, kBlitCopy);
        return true;
    }

    // Crunched data is decoded to its DXT chain first.
    DecodedTextureLevels decoded;
    TextureLevelsView view = store->levelsView();
    if (isCrunchedFormat(store->format)) {
        if (!decodeCrunchedImageData(decoded, view)) return false;
        // From here on the view describes the decoded DXT data, including its format, so the code
        // below needs no special case. `decoded` is declared outside the branch so that it lives
        // as long as the view taken from it.
        view = decoded.view;
    }
    // The output is never smaller than one block. Mip 3 of a 16x16 DXT texture is 2x2, but with a
    // minimum of 4 it is delivered as 4x4, and the caller's buffer must hold 16 pixels.
    const int32_t minimum = formatMinimumDimension(view.format);
    const int32_t width = std::max(minimum, view.width >> mip);
    const int32_t height = std::max(minimum, view.height >> mip);
    if (static_cast<int64_t>(count) < static_cast<int64_t>(width) * height) return tooSmall(width, height);
    // The chain size of the levels before `mip` is the offset at which its blocks begin.
    const uint8_t* blocks = view.pixels + mipChainSize(view.width, view.height, view.format, mip);
    const int32_t levelWidth = mipSide(view.width, mip);
    const int32_t levelHeight = mipSide(view.height, mip);
    // When both sides are whole multiples of the block side, the decoder can write directly into
    // the caller's buffer.
    if (width % minimum == 0 && height % minimum == 0)
        return decodeBlockCompressedImageSized(view.format, kTexFormatRGBA32, levelWidth, levelHeight, mip, blocks,
                                               width, height, out);
    // Rounds up to whole blocks: mip 1 of a 20 pixel wide DXT texture is 10 wide, and (10 + 3) / 4
    // * 4 gives 12. Decoding that straight into `out` would run past a buffer sized for 10.
    const int32_t roundedWidth = (width + minimum - 1) / minimum * minimum;
    const int32_t roundedHeight = (height + minimum - 1) / minimum * minimum;
    ImageBuffer rounded(roundedWidth, roundedHeight, kTexFormatRGBA32);
    if (rounded.pixels == nullptr ||
        !decodeBlockCompressedImageSized(view.format, kTexFormatRGBA32, levelWidth, levelHeight, mip, blocks,
                                         roundedWidth, roundedHeight, rounded.pixels))
        return false;
    // Keeps the left part of each decoded row and packs the rows at `width`, dropping the padding
    // columns. Stopping at `height` drops the padding rows.
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(out + static_cast<size_t>(y) * width, rounded.row(y), static_cast<size_t>(width) * 4);
    return true;
}

void FlatTexture::setPixel(int32_t image, int32_t x, int32_t y, const ColorF& color) {
    if (!checkReadable() || !checkImageAndMip(image, 0)) return;
    ImageRef level;
    // A compressed format and missing data both end up here, so the format is looked at again to
    // report the right cause.
    if (!getWritableMipImage(image, 0, &level)) {
        const bool compressed = isCompressedTextureFormat(getFormat());
        reportError(compressed ? "Setting pixels of compressed texture formats is not supported"
                               : "The texture has no pixel data to set",
                    0, __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    setImagePixel(level, x, y, wrapsByClamping(), color);
}

void FlatTexture::setPixelsBlock(int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t colorCount,
                                 const ColorF* colors, int32_t mip, int32_t image) {
    if (blockWidth == 0 || blockHeight == 0 || !checkReadable() || !checkImageAndMip(image, mip)) return;
    // Must come before the reference is taken, so that the write goes to this texture's own image
    // data and not to data shared with another.
    unshareImageData();
    const TextureImageData& store = *imageData();
    setImagePixels(store.mipData(image, mip), mipSide(store.width, mip), mipSide(store.height, mip), store.format, x,
                   y, blockWidth, blockHeight, colorCount, colors);
}

// Replaces one whole mip of the first image. Any mismatch, including a count that is not exactly
// the number of pixels in the mip, leaves the texture unchanged without a report.
void FlatTexture::writePixelsRgba32(int32_t mip, const Color32* pixels, int32_t count) {
    if (imageData() == nullptr || pixels == nullptr) return;
    ImageRef level;
    if (!getWritableMipImage(0, mip, &level)) return;
    if (static_cast<int64_t>(count) != static_cast<int64_t>(level.width) * level.height) return;
    // ImageRef has one pointer type for sources and destinations, hence the const_cast; `pixels`
    // is the source here.
    blitImage(level,
              ImageRef(level.width, level.height, rowBytes(level.width, kTexFormatRGBA32), kTexFormatRGBA32,
                       const_cast<Color32*>(pixels)),
              kBlitCopy);
}

void FlatTexture::writePixelsRgba32Rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t mip,
                                        const Color32* pixels) {
    if (width <= 0 || height <= 0 || imageData() == nullptr || pixels == nullptr) return;
    ImageRef level;
    if (!getWritableMipImage(0, mip, &level)) return;
    // The rectangle must lie entirely inside the level; it is not clipped. With a level 8 wide, x
    // = 6 and width = 4 reach 10, so nothing is written. The sums are 64-bit so that a huge x
    // cannot wrap around.
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + width > level.width ||
        static_cast<int64_t>(y) + height > level.height)
        return;
    blitImageAt(level, x, y,
                ImageRef(width, height, rowBytes(width, kTexFormatRGBA32), kTexFormatRGBA32,
                         const_cast<Color32*>(pixels)));
}

bool FlatTexture::loadRawTextureData(const void* bytes, int32_t size) {
    const TextureImageData* store = imageData();
    if (store == nullptr || bytes == nullptr || size < 0) return false;
    // The size of crunched data does not follow from the sides and format, so the storage is set
    // up again for the size given.
    if (isCrunchedFormat(store->format))
        initialize(dataWidth_, dataHeight_, store->format, size, 0, 1, store->mipCount);
    // Fetched again, because initialize may have put other image data in place of the one the
    // pointer named.
    store = imageData();
    // Too few bytes are refused; surplus ones are ignored, since only imageSize bytes are copied.
    if (store == nullptr || size < store->imageSize) return false;
    unshareImageData();
    // Fetched once more after unshareImageData, for the same reason as above.
    TextureImageData* writable = imageData();
    if (!writable->hasBytes()) return false;
    std::memcpy(writable->bytes(), bytes, static_cast<size_t>(writable->imageSize));
    return true;
}

void FlatTexture::apply(bool updateMipmaps, bool makeNoLongerReadable) {
    // The flags are set before the upload, so uploadToGpu already sees the texture as no longer
    // readable.
    if (makeNoLongerReadable) {
        readable_ = false;
        pixelsDiscarded_ = true;
    }
    // Compressed formats are skipped here without a word, whereas a direct call of rebuildMipmaps
    // reports them.
    if (updateMipmaps && !isCompressedTextureFormat(getFormat())) rebuildMipmaps();
    uploadToGpu();
}

void FlatTexture::rebuildMipmaps() {
    if (!hasMipChain() || imageData() == nullptr) return;
    if (isCompressedTextureFormat(imageData()->format)) {
        reportError("Mip levels of a block-compressed texture cannot be built", 0, __FILE__, __LINE__, kReportError,
                    getInstanceId());
        return;
    }
    unshareImageData();
    const TextureImageData& store = *imageData();
    if (!store.hasBytes()) return;
    // Each image has its own chain, which is rebuilt from its level 0; the other levels are
    // overwritten.
    for (int32_t image = 0; image < store.imageCount; ++image)
        generateMipChain(store.mipData(image, 0), store.width, store.height, 1, store.format);
}

// Sets up new storage through create and does not resample the old pixels. The format may change
// too, as long as the new one is not compressed, and the result has a single image.
bool FlatTexture::resize(int32_t width, int32_t height, int32_t format, bool mipmaps) {
    const auto fail = [this](const char* text) {
        reportError(text, 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    };
    if (!readable_) return fail("A texture that is not readable cannot be resized");
    if (isCompressedTextureFormat(format)) return fail("A texture cannot be resized to a compressed format");
    return create(width, height, format, mipmaps ? kFlatTextureMips : 0, 1, -1, nullptr);
}

// Copies a rectangle of the current render target into level 0 of one image. Only the pixels in
// memory change; an upload is up to the caller.
void FlatTexture::readPixelsFromRenderTarget(int32_t image, int32_t sourceX, int32_t sourceY, int32_t width,
                                             int32_t height, int32_t destX, int32_t destY, bool flip,
                                             bool rebuildMips) {
    const auto fault = [this](const StdString& text) {
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, getInstanceId());
    };
    if (destX < 0 || destY < 0 || destX >= dataWidth_ || destY >= dataHeight_) {
        fault(formatString("Reading pixels to (%d, %d) lies outside the %dx%d texture", destX, destY, dataWidth_,
                           dataHeight_));
        return;
    }
    if (width < 0 || height < 0) {
        fault(formatString("Cannot read a pixel rectangle of %dx%d", width, height));
        return;
    }
    // Only a report: the read goes on, and the pixels may not be what was drawn.
    if (!canReadPixelsDirectly())
        fault(StdString("Reading pixels from the back buffer directly is not supported here; the result may be "
                        "undefined"));
    if (image < 0 || image >= imageCount()) {
        fault(formatString("Texture image index %d is out of range; the largest is %d", image, imageCount() - 1));
        return;
    }
    const int32_t format = getFormat();
    if (!isFormatReadableFromTarget(format)) {
        fault(formatString("Texture format %d cannot be read from a render target", format));
        return;
    }
    ImageRef level;
    if (!getWritableMipImage(image, 0, &level)) {
        fault(StdString("The texture has no pixel data to read into"));
        return;
    }
    // A source rectangle starting left of or above the target loses that part;
    // what is left may be nothing.
    int32_t copiedWidth = std::min(sourceX < 0 ? width + sourceX : width, dataWidth_ - destX);
    // The second operand keeps the copy inside the texture: 10 rows read to destY 60 of a 64 high
    // texture leave 4. It is at least 1, because destY was checked above.
    int32_t copiedHeight = std::min(sourceY < 0 ? height + sourceY : height, dataHeight_ - destY);
    // A rectangle wholly outside the target gives a negative size: sourceX = -12 with width 10
    // leaves -2. Raised to 0, it skips the device call below.
    copiedWidth = std::max(copiedWidth, 0);
    copiedHeight = std::max(copiedHeight, 0);
    if (copiedWidth > 0 && copiedHeight > 0) {
        if (GraphicsDevice* device = getCurrentOrMainGraphicsDevice()) {
            // Describes the whole level rather than the rectangle, since the position within it is
            // passed separately as destX and destY.
            DeviceImage target;
            target.pixels = level.pixels;
            target.width = level.width;
            target.height = level.height;
            target.rowBytes = level.rowBytes;
            target.format = level.format;
            device->readPixels(target, std::max(sourceX, 0), std::max(sourceY, 0), copiedWidth, copiedHeight, destX,
                               destY);
        }
        // Turns over only the rectangle just read, leaving the pixels around it as they were.
        if (flip) flipImageVertically(level.subRect(destX, destY, copiedWidth, copiedHeight));
    }
    if (rebuildMips && hasMipChain()) rebuildMipmaps();
}

// Works in three steps: expand every level to RGBA32 in a scratch chain, re-create the texture in
// a DXT format, then compress the scratch levels into the new storage. The scratch copy is needed
// because create replaces the pixels being compressed. Formats that are already compressed, and
// devices without DXT5, are left alone quietly.
void FlatTexture::compress(bool highQuality) {
    if (!readable_) {
        reportError(formatString("Texture '%s' is not readable and cannot be compressed", getName()).c_str(), 0,
                    __FILE__, __LINE__, kReportError, getInstanceId());
        return;
    }
    if (!getGpuCaps()->textureFormatSupported[kTexFormatDXT5] || isCompressedTextureFormat(getFormat())) return;
    // The mip state and the sides are noted before create, and all later steps use these values.
    const bool mips = hasMipmaps();
    const int32_t width = dataWidth_;
    const int32_t height = dataHeight_;
    const int32_t levels = mips ? mipLevelCount(width, height, 1) : 1;
    const int32_t chainBytes = mips ? fullMipChainSize(width, height, kTexFormatRGBA32)
                                    : mipLevelSize(width, height, kTexFormatRGBA32);
    // Asks for at least one byte, so a texture with a side of 0 still gets a block that can be
    // freed in the usual way.
    auto* chain = static_cast<uint8_t*>(memAllocate(chainBytes > 0 ? chainBytes : 1, 16, kMemTexture, 0,
                                                    ENGINE_MEM_SITE));
    for (int32_t level = 0; level < levels; ++level) {
        const int32_t levelWidth = mipSide(width, level);
        // Each destination points into the scratch chain at the offset of its level, the same
        // offset the compression loop below reads from.
        ImageRef destination(levelWidth, mipSide(height, level), rowBytes(levelWidth, kTexFormatRGBA32),
                             kTexFormatRGBA32, chain + mipChainSize(width, height, kTexFormatRGBA32, level));
        const TextureImageData* store = imageData();
        if (store == nullptr || !store->hasBytes()) {
            reportError("The texture has no pixel data to compress", 0, __FILE__, __LINE__, kReportError,
                        getInstanceId());
            continue;
        }
        extractTextureLevel(store->levelsView(), destination, kBlitCopy, true, 0);
    }
    // Has to be read before create, which changes the format. RGBA32 has alpha and becomes DXT5;
    // RGB24 has none and becomes DXT1.
    const bool alpha = formatHasAlpha(getFormat());
    const int32_t target = alpha ? kTexFormatDXT5 : kTexFormatDXT1;
    if (!create(width, height, target, mips ? kFlatTextureMips : 0, 1, -1, nullptr)) {
        reportError(formatString("Texture '%s' could not be re-created in format %d", getName(), target).c_str(), 0,
                    __FILE__, __LINE__, kReportError, getInstanceId());
        // The scratch chain belongs to this method, so this early exit has to free it just as the
        // normal end does.
        memFree(chain, kMemTexture);
        return;
    }
    unshareImageData();
    const TextureImageData& store = *imageData();
    // Bounded by both counts, so neither the scratch chain nor the new storage is overrun if they
    // differ in their number of levels.
    for (int32_t level = 0; level < levels && level < store.mipCount; ++level) {
        uint8_t* blocks = store.mipData(0, level);
        if (blocks == nullptr) continue;
        compressImageToDxt(mipSide(width, level), mipSide(height, level),
                           chain + mipChainSize(width, height, kTexFormatRGBA32, level), blocks, alpha, highQuality);
    }
    memFree(chain, kMemTexture);
    // The GPU texture is brought up to date here, so no separate apply is needed after
    // compressing.
    uploadToGpu();
}

// Encodes level 0 of the first image only: kind 0 gives PNG and kind 1 JPEG, and `quality` matters
// only for JPEG. Any other kind answers false without a report.
bool FlatTexture::encodeToImageFile(DynamicArray<uint8_t>& out, int32_t kind, int32_t quality) {
    if (isCompressedTextureFormat(getFormat())) {
        reportError("Encoding compressed texture formats is not supported", 0, __FILE__, __LINE__, kReportError,
                    getInstanceId());
        return false;
    }
    if (imageData() == nullptr) {
        reportError("The texture has no pixel data to encode", 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    if (kind != 0 && kind != 1) return false;
    ImageRef level;
    // Uses the accessor for writable images although the pixels are only encoded, which is why
    // this method is not const.
    if (!getWritableMipImage(0, 0, &level)) {
        reportError("The texture has no pixel data to encode", 0, __FILE__, __LINE__, kReportError, getInstanceId());
        return false;
    }
    const bool encoded = kind == 0 ? encodeImageToPng(level, out) : encodeImageToJpeg(level, out, quality);
    if (!encoded)
        reportError(formatString("Encoding the texture as %s failed", kind == 0 ? "PNG" : "JPEG").c_str(), 0,
                    __FILE__, __LINE__, kReportError, getInstanceId());
    return encoded;
}

}  // namespace engine
