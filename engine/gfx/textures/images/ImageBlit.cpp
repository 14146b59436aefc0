/*
 * Runs whole-image operations on ImageRef views, leaving pixel conversion to convertPixels and
 * filtering to the platform resampler. A blit is dispatched by mode: modes 0 to 2 pass the DXT
 * check in convertImagePixels, while mode 3 goes to resampleImage, which picks a working format
 * and makes a temporary for each side that is in another one. Mip levels are built in order, each
 * from the level just written. The ImageBuffer methods at the end allocate first and then take the
 * same conversion and resampling paths.
 */
#include "gfx/textures/images/ImageBlit.h"

#include <algorithm>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/images/PixelConversion.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"
#include "platform/ImageResize.h"

namespace engine {

namespace {

// Negative sizes count as empty too; blitImageAt relies on that to drop a source that clipping has
// used up.
bool hasPixels(const ImageRef& image) { return image.pixels != nullptr && image.width > 0 && image.height > 0; }
// A range test, so it holds only while the DXT format values stay next to each other with no other
// format between them.
bool isDxtFormat(int32_t format) { return format >= kTexFormatDXT1 && format <= kTexFormatDXT5; }

// Handed to the resampler together with releaseResizeScratch; both must name the same memory
// label.
void* allocateResizeScratch(size_t size, void*) {
    return memAllocate(size, 16, kMemScratch, 0, ENGINE_MEM_SITE);
}
void releaseResizeScratch(void* pointer, void*) { memFree(pointer, kMemScratch); }

// How the resampler sees a pixel: component type, channel count, and the index of alpha in memory
// order, -1 when there is none.
struct ResampleLayout {
    platform::ResizeDataType type;
    int32_t channels;
    int32_t alphaChannel;
};

// RGB and BGR orders share an entry because the layout records the channel count and the place of
// alpha, not the order of the colours. An unlisted format returns false and leaves the output
// unset.
bool resampleLayout(int32_t format, ResampleLayout* out) {
    switch (format) {
        case kTexFormatAlpha8: *out = {platform::kResizeUint8, 1, 0}; return true;
        case kTexFormatRGB24: case kTexFormatBGR24: *out = {platform::kResizeUint8, 3, -1}; return true;
        case kTexFormatRGBA32: case kTexFormatBGRA32: *out = {platform::kResizeUint8, 4, 3}; return true;
        case kTexFormatARGB32: *out = {platform::kResizeUint8, 4, 0}; return true;
        case kTexFormatARGBFloat: *out = {platform::kResizeFloat, 4, 0}; return true;
        case kTexFormatRGBAFloat: *out = {platform::kResizeFloat, 4, 3}; return true;
        case kTexFormatRGBFloat: *out = {platform::kResizeFloat, 3, -1}; return true;
        default: return false;
    }
}

// Each axis is judged alone: 256x64 to 128x128 reduces horizontally with Mitchell or the HDR
// filter and enlarges vertically with the B-spline. An axis that keeps its length takes the
// B-spline as well. The format is that of the caller's source, so a float image keeps its HDR
// filter even when a temporary in another format is resampled.
platform::ResizeFilter axisFilter(int32_t from, int32_t to, int32_t originalFormat) {
    if (to >= from) return platform::kResizeFilterCubicBSpline;
    return isFloatResampleFormat(originalFormat) ? platform::kResizeFilterHdrReduce : platform::kResizeFilterMitchell;
}

// Both images in `format`, which has a resampler layout.
bool resampleDirect(const ImageRef& source, const ImageRef& destination, int32_t originalFormat, bool srgb) {
    ResampleLayout layout;
    // The layout is read from the source alone and applied to both images, so callers must bring
    // both to one format first.
    if (!resampleLayout(source.format, &layout)) return false;
    platform::ResizeRequest request;
    request.source = source.pixels;
    request.sourceWidth = source.width;
    request.sourceHeight = source.height;
    request.sourceRowBytes = source.rowBytes;
    request.destination = destination.pixels;
    request.destinationWidth = destination.width;
    request.destinationHeight = destination.height;
    request.destinationRowBytes = destination.rowBytes;
    request.dataType = layout.type;
    request.channels = layout.channels;
    request.alphaChannel = layout.alphaChannel;
    request.horizontalFilter = axisFilter(source.width, destination.width, originalFormat);
    request.verticalFilter = axisFilter(source.height, destination.height, originalFormat);
    request.srgb = srgb;
    // The resampler's working memory comes from the engine allocator through this pair of
    // callbacks.
    request.allocate = allocateResizeScratch;
    request.release = releaseResizeScratch;
    return platform::resizeImagePixels(request);
}

// Writes the mean of two equally sized slices over the first one. Half formats are tested first,
// so what reaches the HDR branch can be read as four-byte floats.
void averageSlices(uint8_t* target, const uint8_t* other, int32_t pixelCount, int32_t format) {
    const int32_t bytes = bytesPerPixel(format);
    if (isHalfFormat(format)) {
        // Counts channels, not pixels: 10 pixels of 8 bytes are 40 halves.
        const int32_t count = pixelCount * bytes / 2;
        for (int32_t i = 0; i < count; ++i) {
            uint16_t a, b;
            std::memcpy(&a, target + i * 2, 2);
            std::memcpy(&b, other + i * 2, 2);
            // The mean is taken in float; this floatToHalf truncates, so a mean that falls between
            // two halves goes toward zero.
            const uint16_t mean = floatToHalf((halfToFloat(a) + halfToFloat(b)) * 0.5f);
            std::memcpy(target + i * 2, &mean, 2);
        }
    } else if (isHdrFormat(format)) {  // 32-bit floats
        const int32_t count = pixelCount * bytes / 4;
        for (int32_t i = 0; i < count; ++i) {
            float a, b;
            std::memcpy(&a, target + i * 4, 4);
            std::memcpy(&b, other + i * 4, 4);
            const float mean = (a + b) * 0.5f;
            std::memcpy(target + i * 4, &mean, 4);
        }
    } else if (bytes == 2 && format != kTexFormatR16 && format != kTexFormatPacked16) {
        // Packed 16-bit pixels: average each channel field, not each byte.
        const PixelFormatDescriptor& layout = pixelFormatDescriptor(format);
        // A channel whose mask is zero adds nothing to the mean.
        const uint32_t masks[4] = {layout.alpha.mask, layout.red.mask, layout.green.mask, layout.blue.mask};
        for (int32_t i = 0; i < pixelCount; ++i) {
            uint16_t a, b;
            std::memcpy(&a, target + i * 2, 2);
            std::memcpy(&b, other + i * 2, 2);
            uint32_t mean = 0;
            // The sum is 32 bits wide, so a carry out of the top field survives until the shift,
            // and the final mask removes the bit shifted into the field below. With mask 0x0F00,
            // 0x0300 and 0x0600 add to 0x0900, shift to 0x0480 and mask to 0x0400: the mean of 3
            // and 6, rounded down to 4.
            for (uint32_t mask : masks) mean |= (((a & mask) + (b & mask)) >> 1) & mask;
            const uint16_t word = static_cast<uint16_t>(mean);
            std::memcpy(target + i * 2, &word, 2);
        }
    } else {
        const int32_t count = pixelCount * bytes;
        // The bytes are added as int, so 255 + 255 does not wrap; odd sums round down.
        for (int32_t i = 0; i < count; ++i) target[i] = static_cast<uint8_t>((target[i] + other[i]) >> 1);
    }
}

// Side of a square block in pixels; formats not listed count as 4. Callers divide by it rounding
// up, so a width of 130 with side 6 gives 22 blocks.
int32_t blockEdge(int32_t format) {
    switch (format) {
        case 49: case 55: return 5;
        case 50: case 56: return 6;
        case 51: case 57: return 8;
        case 52: case 58: return 10;
        case 53: case 59: return 12;
        default: return 4;
    }
}

// Size of one compressed block; every format not listed counts as 16 bytes.
int32_t blockBytes(int32_t format) {
    switch (format) {
        case 10: case 26: case 34: case 35: case 41: case 42: case 45: case 46: return 8;
        default: return 16;
    }
}

}  // namespace

// Takes the destination first, whereas the functions it calls take the source first, so the
// arguments swap places below.
int32_t blitImage(const ImageRef& destination, const ImageRef& source, int32_t mode) {
    if (!hasPixels(destination) || !hasPixels(source)) return 0;
    switch (mode) {
        case kBlitCopy:
        case kBlitNearest:
        case kBlitBilinear:
            convertImagePixels(source, destination, mode);
            // 1 means that the mode was dispatched; what convertImagePixels or resampleImage then
            // did is not passed back.
            return 1;
        case kBlitResample:
            resampleImage(source, destination, false);
            return 1;
        default:
            return 0;
    }
}

// Checks formats only, not pixels or sizes, so callers test for empty images beforehand.
void convertImagePixels(const ImageRef& source, const ImageRef& destination, int32_t mode) {
    if (isDxtFormat(source.format) || isDxtFormat(destination.format)) return;
    convertPixels(source, destination, mode);
}

void blitImageAt(const ImageRef& destination, int32_t x, int32_t y, const ImageRef& source) {
    if (!hasPixels(destination) || !hasPixels(source)) return;
    if (isDxtFormat(source.format) || isDxtFormat(destination.format)) return;
    // Clip the top and left here so the converter sees a non-negative offset.
    ImageRef clipped = source;
    // With x = -3 and a source 10 wide, the view drops the first 3 columns, keeps 7, and is then
    // placed at x = 0.
    if (x < 0) clipped = clipped.subRect(-x, 0, clipped.width + x, clipped.height);
    if (y < 0) clipped = clipped.subRect(0, -y, clipped.width, clipped.height + y);
    // A source wholly left of or above the destination has no width or height left after the cuts.
    if (!hasPixels(clipped)) return;
    // An overhang at the right or bottom is not cut here; the converter gets the whole destination
    // and the offset.
    convertImageFormat(clipped, destination, std::max(x, 0), std::max(y, 0));
}

// Walks the table and takes the first format that either side already has, which saves a temporary
// on that side. With formats 4 and 5 the result is 4 whichever is the source, provided the alpha
// rule allows it.
int32_t chooseResampleFormat(int32_t sourceFormat, int32_t destinationFormat) {
    static constexpr int32_t kPreference[] = {1, 3, 8, 4, 14, 5, 23, 6, 20};
    // A destination without alpha may not set the working format for a source with alpha, so alpha
    // is still present while the pixels are filtered.
    const bool destinationAllowed = !formatHasAlpha(sourceFormat) || formatHasAlpha(destinationFormat);
    for (int32_t format : kPreference) {
        if (format == sourceFormat) return format;
        if (format == destinationFormat && destinationAllowed) return format;
    }
    // Reached when the source is not in the table and the destination is either absent from it or
    // ruled out by the alpha rule. The packed formats widen to a byte format that resampleLayout
    // knows: ARGB4444 into RGB24 works in ARGB32 and converts on both sides.
    if (sourceFormat == kTexFormatARGB4444 || destinationFormat == kTexFormatARGB4444) return kTexFormatARGB32;
    if (sourceFormat == kTexFormatRGBA4444 || destinationFormat == kTexFormatRGBA4444) return kTexFormatRGBA32;
    if (sourceFormat == kTexFormatRGB565 || destinationFormat == kTexFormatRGB565) return kTexFormatRGB24;
    return 0;
}

bool resampleImage(const ImageRef& source, const ImageRef& destination, bool srgb) {
    if (!hasPixels(source) || !hasPixels(destination)) return false;
    const int32_t format = chooseResampleFormat(source.format, destination.format);
    // Must come before the test for format 0: equal sizes need no filtering, so pairs without a
    // common resampling format can still be converted.
    if (source.width == destination.width && source.height == destination.height) {
        convertImagePixels(source, destination, kBlitCopy);
        return true;
    }
    if (format == 0) {
        StdString text = formatString("Images of formats %d and %d cannot be resampled", source.format,
                                      destination.format);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
        return false;
    }
    const bool sourceMatches = source.format == format;
    const bool destinationMatches = destination.format == format;
    bool done;
    // Only a side that differs from the working format gets a temporary. All four cases pass
    // source.format on, not the working format, because axisFilter chooses by the original data.
    if (sourceMatches && destinationMatches) {
        done = resampleDirect(source, destination, source.format, srgb);
    } else if (destinationMatches) {
        // The source is converted at its own size, then resampled straight into the destination.
        ImageBuffer converted(source.width, source.height, format);
        convertPixels(source, converted, kBlitCopy);
        done = resampleDirect(converted, destination, source.format, srgb);
    } else if (sourceMatches) {
        // The temporary has the destination's size but the working format. It is converted over
        // only on success, so a refused resample leaves the destination as it was.
        ImageBuffer resampled(destination.width, destination.height, format);
        done = resampleDirect(source, resampled, source.format, srgb);
        if (done) convertPixels(resampled, destination, kBlitCopy);
    } else {
        // Neither side matches: convert, resample, convert, with one temporary at the source size
        // and one at the destination size.
        ImageBuffer converted(source.width, source.height, format);
        convertPixels(source, converted, kBlitCopy);
        ImageBuffer resampled(destination.width, destination.height, format);
        done = resampleDirect(converted, resampled, source.format, srgb);
        if (done) convertPixels(resampled, destination, kBlitCopy);
    }
    if (!done) {
        StdString text = formatString("Resampling a %dx%d image of format %d to %dx%d failed", source.width,
                                      source.height, source.format, destination.width, destination.height);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0);
    }
    return done;
}

void flipImageVertically(const ImageRef& image) {
    if (!hasPixels(image) || isDxtFormat(image.format)) return;
    flipImageRows(image);
}

void fillImage(const ImageRef& image, const uint8_t rgba[4], uint32_t channelMask) {
    if (!hasPixels(image) || isDxtFormat(image.format)) return;
    fillImageWithColor(image, rgba, channelMask);
}

// Treats the row as two tightly packed images of height 1, so that convertPixels can do the work.
void convertPixelRow(const void* source, int32_t sourceFormat, void* destination, int32_t destinationFormat,
                     int32_t count) {
    if (count <= 0) return;
    if (sourceFormat == destinationFormat) {
        if (source != destination) {
            // memmove, because the two rows may overlap when they are in the same buffer.
            std::memmove(destination, source, static_cast<size_t>(count) * static_cast<size_t>(bytesPerPixel(sourceFormat)));
        }
        return;
    }
    // ImageRef holds a writable pointer, hence the cast; this view is passed only as the source.
    const ImageRef from(count, 1, rowBytes(count, sourceFormat), sourceFormat, const_cast<void*>(source));
    const ImageRef to(count, 1, rowBytes(count, destinationFormat), destinationFormat, destination);
    convertPixels(from, to, kBlitCopy);
}

// Valid sizes larger than the image are clamped to it; a zero or negative one leaves nothing to
// copy from, so the image stays unchanged.
void replicateImageEdges(const ImageRef& image, int32_t validWidth, int32_t validHeight) {
    if (!hasPixels(image) || validWidth <= 0 || validHeight <= 0) return;
    validWidth = std::min(validWidth, image.width);
    validHeight = std::min(validHeight, image.height);
    const int32_t bytes = bytesPerPixel(image.format);
    // Without a positive pixel size, as for block formats, there is no single pixel to repeat.
    if (bytes <= 0) return;
    // Columns come before rows, so the last valid row is already filled to full width when it is
    // copied down, and that fills the corner as well. With 5 of 8 columns valid, pixel 4 is copied
    // to 5, 6 and 7.
    if (validWidth < image.width) {
        for (int32_t y = 0; y < validHeight; ++y) {
            uint8_t* row = image.row(y);
            const uint8_t* last = row + (validWidth - 1) * bytes;
            for (int32_t x = validWidth; x < image.width; ++x) std::memcpy(row + x * bytes, last, static_cast<size_t>(bytes));
        }
    }
    // Covers the pixels only, so any padding between rows keeps its contents.
    const size_t rowSize = static_cast<size_t>(image.width) * static_cast<size_t>(bytes);
    const uint8_t* lastRow = image.row(validHeight - 1);
    for (int32_t y = validHeight; y < image.height; ++y) std::memcpy(image.row(y), lastRow, rowSize);
}

// Both images are tightly packed rows of blocks. The source rows are copied whole, without
// clipping, so the destination must be at least as many blocks wide and high.
void copyBlockImageRows(int32_t format, const void* source, int32_t sourceWidth, int32_t sourceHeight,
                        void* destination, int32_t destinationWidth, int32_t destinationHeight, bool zeroPad) {
    const int32_t edge = blockEdge(format);
    const size_t block = static_cast<size_t>(blockBytes(format));
    const int32_t rows = (sourceHeight + edge - 1) / edge;
    // With 4-pixel blocks of 16 bytes, a width of 10 rounds up to 3 blocks or 48 bytes; a
    // destination 16 wide has 64-byte rows, leaving 16 bytes to clear in each.
    const size_t sourceRow = static_cast<size_t>((sourceWidth + edge - 1) / edge) * block;
    const size_t destinationRow = static_cast<size_t>((destinationWidth + edge - 1) / edge) * block;
    const auto* from = static_cast<const uint8_t*>(source);
    auto* to = static_cast<uint8_t*>(destination);
    for (int32_t row = 0; row < rows; ++row) {
        std::memcpy(to, from, sourceRow);
        if (zeroPad && destinationRow > sourceRow) std::memset(to + sourceRow, 0, destinationRow - sourceRow);
        from += sourceRow;
        to += destinationRow;
    }
    // The write pointer already stands just past the last copied row, so clearing continues from
    // there. Without zeroPad the extra blocks keep their old contents.
    if (zeroPad) {
        const int32_t destinationRows = (destinationHeight + edge - 1) / edge;
        for (int32_t row = rows; row < destinationRows; ++row, to += destinationRow) std::memset(to, 0, destinationRow);
    }
}

int32_t expandDxt1ToDxt5(const void* source, int32_t width, int32_t height, void* destination,
                         int32_t destinationWidth) {
    const int32_t columns = (width + 3) / 4;
    const int32_t rows = (height + 3) / 4;
    const int32_t destinationRow = (destinationWidth + 3) / 4 * 16;
    const auto* from = static_cast<const uint8_t*>(source);
    for (int32_t row = 0; row < rows; ++row) {
        uint8_t* to = static_cast<uint8_t*>(destination) + static_cast<ptrdiff_t>(row) * destinationRow;
        // The source pointer runs on across rows because DXT1 rows are packed, while the write
        // pointer restarts at each destination row. A source 10 wide in a canvas 16 wide writes 48
        // of each 64 bytes and leaves the rest alone.
        for (int32_t column = 0; column < columns; ++column, to += 16, from += 8) {
            // The first half of a DXT5 block is its alpha: both endpoints become 255 and every
            // index 7, which decodes to 255 when the endpoints are equal.
            std::memset(to, 0xFF, 8);
            std::memcpy(to + 8, from, 8);
        }
    }
    return destinationRow;
}

// The memory must hold the whole chain, tightly packed: all slices of one level, then the next
// level. An 8x4 image continues with 4x2, 2x1 and 1x1.
void generateMipChain(void* data, int32_t width, int32_t height, int32_t depth, int32_t format) {
    if (width == 0 || height == 0) {
        StdString text = formatString("Cannot build the mip chain of an image of size %d x %d", width, height);
        reportError(text.c_str(), 0, __FILE__, __LINE__, kReportWarning, 0);
        return;
    }
    // Negative sizes, null data and formats without addressable pixels end here without a report.
    if (data == nullptr || width < 0 || height < 0 || !isAddressableFormat(format)) return;
    depth = std::max(depth, 1);
    const int32_t bytes = bytesPerPixel(format);
    const int32_t steps = mipLevelCount(width, height, depth) - 1;
    auto* level = static_cast<uint8_t*>(data);
    int32_t w = width, h = height, d = depth;
    uint8_t* scratch = nullptr;
    for (int32_t step = 0; step < steps; ++step) {
        const int32_t nextW = std::max(1, w / 2), nextH = std::max(1, h / 2), nextD = std::max(1, d / 2);
        const size_t sliceBytes = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(bytes);
        const size_t nextSliceBytes = static_cast<size_t>(nextW) * static_cast<size_t>(nextH) * static_cast<size_t>(bytes);
        // The next level starts after all d slices of the current one, not after a single slice.
        uint8_t* next = level + sliceBytes * static_cast<size_t>(d);
        if (d < 2) {
            convertPixels(ImageRef(w, h, w * bytes, format, level), ImageRef(nextW, nextH, nextW * bytes, format, next),
                          kBlitBilinear);
        } else {
            if (scratch == nullptr) {
                // The first reduced slice is the largest the chain ever needs.
                scratch = static_cast<uint8_t*>(memAllocate(nextSliceBytes + static_cast<size_t>(bytes), 16, kMemScratch,
                                                            0, ENGINE_MEM_SITE));
            }
            // Slice j of the new level comes from slices 2j and 2j + 1. An odd depth loses its
            // last slice: 5 slices become 2, made from slices 0 to 3.
            for (int32_t j = 0; j < nextD; ++j) {
                uint8_t* target = next + nextSliceBytes * static_cast<size_t>(j);
                const ImageRef into(nextW, nextH, nextW * bytes, format, target);
                const ImageRef other(nextW, nextH, nextW * bytes, format, scratch);
                convertPixels(ImageRef(w, h, w * bytes, format, level + sliceBytes * static_cast<size_t>(2 * j)), into,
                              kBlitBilinear);
                convertPixels(ImageRef(w, h, w * bytes, format, level + sliceBytes * static_cast<size_t>(2 * j + 1)),
                              other, kBlitBilinear);
                // Both slices are reduced in width and height first, so only the smaller size has
                // to be averaged.
                averageSlices(target, scratch, nextW * nextH, format);
            }
        }
        // The level just written is the source of the next step, so the steps cannot be reordered.
        level = next;
        w = nextW;
        h = nextH;
        d = nextD;
    }
    memFree(scratch, kMemScratch);
}

// Works on 32-bit words through the format's masks, so channel order does not matter. With factor
// 2, alpha 128 and colour 200, a is 256 and the result is 200 x 256 / 510 = 100.
void premultiplyImageAlpha(int32_t width, int32_t height, void* pixels, int32_t rowBytes, int32_t format,
                           int32_t factor) {
    if (pixels == nullptr || bytesPerPixel(format) != 4) return;
    const PixelFormatDescriptor& layout = pixelFormatDescriptor(format);
    const ChannelField colours[3] = {layout.red, layout.green, layout.blue};
    for (int32_t y = 0; y < height; ++y) {
        auto* row = static_cast<uint8_t*>(pixels) + static_cast<ptrdiff_t>(y) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t word;
            std::memcpy(&word, row + x * 4, 4);
            const uint32_t a = ((word & layout.alpha.mask) >> layout.alpha.shift) * static_cast<uint32_t>(factor);
            // Starting from the full alpha mask makes the result opaque; the old alpha was already
            // read into a.
            uint32_t result = layout.alpha.mask;
            for (const ChannelField& field : colours) {
                const uint32_t c = (word & field.mask) >> field.shift;
                // The clamp matters for factors above 2: factor 4, alpha 255 and colour 200 give
                // 400, which would spill into the neighbouring field.
                result |= (std::min(255u, c * a / 510u) << field.shift) & field.mask;
            }
            std::memcpy(row + x * 4, &result, 4);
        }
    }
}

}  // namespace engine

namespace engine {

// sourceRowBytes describes the caller's memory only; the buffer keeps the row size set by the
// constructor it delegates to. Without source pixels the buffer is allocated but not filled.
ImageBuffer::ImageBuffer(int32_t width_, int32_t height_, int32_t sourceRowBytes, int32_t format_,
                         const void* sourcePixels)
    : ImageBuffer(width_, height_, format_) {
    if (pixels == nullptr || sourcePixels == nullptr) return;
    convertImagePixels(ImageRef(width_, height_, sourceRowBytes, format_, const_cast<void*>(sourcePixels)), *this,
                       kBlitCopy);
}

void ImageBuffer::assign(const ImageRef& source, bool exactSize) {
    // Must come before reset, which may replace the very pixels that would be copied.
    if (&source == this) return;
    reset(source.width, source.height, source.format, exactSize);
    if (pixels != nullptr && source.pixels != nullptr) convertImagePixels(source, *this, kBlitCopy);
}

// Converts into a new buffer and then swaps, so the old pixels stay readable throughout. A mode
// outside 0 to 3 still changes size and format but carries no pixels over.
void ImageBuffer::convertTo(int32_t width_, int32_t height_, int32_t format_, int32_t mode) {
    ImageBuffer fresh(width_, height_, format_);
    if (fresh.pixels != nullptr && pixels != nullptr) {
        if (mode >= kBlitCopy && mode <= kBlitBilinear) {
            convertImagePixels(*this, fresh, mode);
        } else if (mode == kBlitResample) {
            resampleImage(*this, fresh, false);
        }
    }
    // Size, format, row bytes and pointer describe one allocation and must change hands together;
    // the old one leaves with the temporary.
    std::swap(format, fresh.format);
    std::swap(width, fresh.width);
    std::swap(height, fresh.height);
    std::swap(rowBytes, fresh.rowBytes);
    std::swap(pixels, fresh.pixels);
}

// When size and format already match, nothing is reallocated and the mode is ignored.
void ImageBuffer::resizeTo(int32_t width_, int32_t height_, int32_t format_, int32_t mode) {
    if (width_ != width || height_ != height || format_ != format) convertTo(width_, height_, format_, mode);
}

}  // namespace engine
