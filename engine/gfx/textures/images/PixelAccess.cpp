/*
 * Reads, writes and samples pixels of an image in memory, converting between its stored format and
 * float or 8-bit RGBA colours. The pack and unpack functions hold the layout of each format; the
 * rest turns coordinates into an address and hands it to them. Block-compressed images have no
 * address per pixel, so the readers decode the blocks around the request into a scratch region and
 * copy from that, while setImagePixels refuses them. Rectangle calls check their arguments before
 * touching a pixel and return false on refusal; single reads fall back to opaque white.
 */
#include "gfx/textures/images/PixelAccess.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/log/Report.h"
#include "core/memory/Memory.h"
#include "core/text/Format.h"
#include "gfx/textures/images/BlockDecoding.h"
#include "gfx/textures/images/ImageBlit.h"
#include "gfx/textures/images/TextureFormat.h"
#include "gfx/textures/images/TextureSizes.h"

namespace engine {

namespace {

// All reports of this code carry this one source line, so the text itself has to say which
// operation failed.
void reportPixelError(const StdString& text) { reportError(text.c_str(), 0, __FILE__, __LINE__, kReportError, 0); }

void reportUnsupported(const char* what, int32_t format) {
    reportPixelError(formatString("%s: texture format %d is not supported", what, format));
}

// A NaN gives 0, like a negative value.
float clamp01(float value) { return value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f; }
// Clamped to [0, 1], times n, rounded half up.
uint32_t scaleTo(float value, float n) { return static_cast<uint32_t>(clamp01(value) * n + 0.5f); }
// 0.5 gives 127.5 + 0.5 = 128; anything above 1 gives 255.
uint8_t floatToByte(float value) { return static_cast<uint8_t>(scaleTo(value, 255.0f)); }

// Copied through memcpy because p may be unaligned; the value is in the byte order of the machine.
uint16_t load16(const void* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
void store16(void* p, uint32_t v) {
    const uint16_t w = static_cast<uint16_t>(v);
    std::memcpy(p, &w, 2);
}
void storeFloats(void* p, const float* values, int32_t count) { std::memcpy(p, values, static_cast<size_t>(count) * 4); }
// Each value is encoded on its own and takes two bytes, so p needs count x 2 bytes of room.
void storeHalves(void* p, const float* values, int32_t count) {
    for (int32_t i = 0; i < count; ++i) store16(static_cast<uint8_t*>(p) + i * 2, encodeHalf(values[i]));
}

// Brings a coordinate into 0 to size - 1, either by holding it at the nearest edge or by repeating
// the image. A size of 0 gives 0 and so avoids the division.
int32_t wrapCoordinate(int32_t value, int32_t size, bool clamp) {
    if (value >= 0 && value < size) return value;
    if (clamp) return (size < 1 || value < 0) ? 0 : std::min(value, size - 1);
    if (size == 0) return 0;
    // Division truncates towards zero, so a negative value is first raised by enough whole sizes
    // to be non-negative. With size 4, -1 gains 4 and gives 3; -5 gains 8 and gives 3; -4 gains 8,
    // and 4 % 4 is 0.
    if (value < 0) value += (1 - value / size) * size;
    return value % size;
}

// Assumes rows packed at rowBytes with no extra padding, and a format with whole bytes per pixel,
// so block-compressed data must not come here. The products are formed in ptrdiff_t so that large
// images do not overflow 32 bits.
const uint8_t* pixelAt(const void* data, int32_t width, int32_t format, int32_t x, int32_t y) {
    return static_cast<const uint8_t*>(data) + static_cast<ptrdiff_t>(y) * rowBytes(width, format) +
           static_cast<ptrdiff_t>(x) * bytesPerPixel(format);
}

// Gates setImagePixels only, and is narrower than packPixelFloat: 2, 6, 8, 13, 14 and 23 can be
// packed one pixel at a time but are refused for rectangles.
bool hasWriteRoutine(int32_t format) {
    switch (format) {
        case 1: case 3: case 4: case 5: case 7: case 15: case 16: case 17: case 18: case 19: case 20: return true;
        default: return false;
    }
}

// Gates the rectangle reads for formats that are not block-decoded. Not the same set as for
// writing: 14 can be read but not written, 15, 16, 18 and 19 the reverse. getImagePixel does not
// consult it.
bool hasReadRoutine(int32_t format) {
    switch (format) {
        case 1: case 3: case 4: case 5: case 7: case 14: case 17: case 20: return true;
        default: return false;
    }
}

ColorF byteToColorF(const uint8_t* p) { return {p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f}; }

// Copies the requested part of a decoded region into floats or bytes.
template <typename Color>
void copyDecoded(const DecodedRegion& region, int32_t x, int32_t y, int32_t rectWidth, int32_t rectHeight, Color* out) {
    // The region starts at a block corner, so the remainder is the offset into it: x = 6 with
    // blocks of 4 starts at column 2. x and y must be the ones given to decodeBlockRegion.
    const int32_t startX = x % region.alignment;
    const int32_t startY = y % region.alignment;
    // A decoded pixel is four floats or four bytes.
    const int32_t pixelBytes = region.isFloat ? 16 : 4;
    for (int32_t row = 0; row < rectHeight; ++row) {
        const uint8_t* source = region.pixels + (static_cast<ptrdiff_t>(startY + row) * region.rowPixels + startX) * pixelBytes;
        for (int32_t column = 0; column < rectWidth; ++column, source += pixelBytes) {
            Color& target = out[static_cast<ptrdiff_t>(row) * rectWidth + column];
            // The size tells the float colour from the 8-bit one at compile time, so only the
            // matching assignments are compiled.
            if constexpr (sizeof(Color) == 16) {
                if (region.isFloat) {
                    std::memcpy(&target, source, 16);
                } else {
                    target = byteToColorF(source);
                }
            } else {
                if (region.isFloat) {
                    float f[4];
                    std::memcpy(f, source, 16);
                    // Decoded floats may exceed 1; in the 8-bit result they are cut off at 255.
                    target = Color32(floatToByte(f[0]), floatToByte(f[1]), floatToByte(f[2]), floatToByte(f[3]));
                } else {
                    std::memcpy(&target, source, 4);
                }
            }
        }
    }
}

// Checks the rectangle against the image and reports a refusal. It looks at neither the data
// pointer nor the format.
bool readRectangleChecks(int32_t width, int32_t height, int32_t x, int32_t y, int32_t rectWidth, int32_t rectHeight) {
    if (rectWidth < 1 || rectHeight < 1) {
        reportPixelError(formatString("Cannot read a pixel rectangle of %d x %d", rectWidth, rectHeight));
        return false;
    }
    // One report, naming the last of the failed conditions.
    bool failed = false;
    StdString text;
    if (x < 0) {
        text = formatString("Pixel rectangle x %d is negative", x);
        failed = true;
    }
    if (y < 0) {
        text = formatString("Pixel rectangle y %d is negative", y);
        failed = true;
    }
    // Added in 64 bits: x = 2147483647 with a width of 1 would overflow 32 bits and could pass as
    // inside.
    if (static_cast<int64_t>(x) + rectWidth > width) {
        text = formatString("Pixel rectangle x %d + width %d is beyond the image width %d", x, rectWidth, width);
        failed = true;
    }
    if (static_cast<int64_t>(y) + rectHeight > height) {
        text = formatString("Pixel rectangle y %d + height %d is beyond the image height %d", y, rectHeight, height);
        failed = true;
    }
    if (failed) {
        reportPixelError(text);
        return false;
    }
    return true;
}

// Shared body of getImagePixels and getImagePixels32. out receives rectWidth x rectHeight colours
// row by row without gaps, whatever the width of the image.
template <typename Color>
bool readRectangle(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                   int32_t rectWidth, int32_t rectHeight, Color* out) {
    if (!readRectangleChecks(width, height, x, y, rectWidth, rectHeight)) return false;
    // Must come before the hasReadRoutine test, which lists no block-compressed format and would
    // refuse these.
    if (isSoftwareDecodableFormat(format)) {
        DecodedRegion region = decodeBlockRegion(data, width, height, format, x, y, rectWidth, rectHeight);
        if (region.pixels == nullptr) return false;
        copyDecoded(region, x, y, rectWidth, rectHeight, out);
        // decodeBlockRegion hands its buffer to the caller, to be freed under the same label it
        // was allocated with.
        memFree(region.pixels, kMemScratch);
        return true;
    }
    // Tested once here, so an unsupported format gives one report and not one for each pixel.
    if (!hasReadRoutine(format)) {
        reportUnsupported("Reading pixels", format);
        return false;
    }
    if constexpr (sizeof(Color) == 16) {
        // The common script read: the format's test out of the texel loop.
        if (format == kTexFormatRGBA32) {
            for (int32_t row = 0; row < rectHeight; ++row) {
                const uint8_t* source = pixelAt(data, width, format, x, y + row);
                Color* target = out + static_cast<ptrdiff_t>(row) * rectWidth;
                for (int32_t column = 0; column < rectWidth; ++column, source += 4)
                    target[column] = byteToColorF(source);
            }
            return true;
        }
    }
    for (int32_t row = 0; row < rectHeight; ++row) {
        const uint8_t* source = pixelAt(data, width, format, x, y + row);
        const int32_t step = bytesPerPixel(format);
        Color* target = out + static_cast<ptrdiff_t>(row) * rectWidth;
        for (int32_t column = 0; column < rectWidth; ++column, source += step) {
            if constexpr (sizeof(Color) == 16) {
                unpackPixelFloat(source, format, &target[column]);
            } else {
                unpackPixelRgba32(source, format, &target[column]);
            }
        }
    }
    return true;
}

}  // namespace

// Narrow fields keep the top bits of each byte without rounding, unlike packPixelFloat. An
// unsupported format is reported and the destination stays as it was.
void packPixelRgba32(void* destination, Color32 c, int32_t format) {
    auto* p = static_cast<uint8_t*>(destination);
    switch (format) {
        case 1: p[0] = c.a; return;
        // Green is only masked because its top four bits already sit in bits 4 to 7. Alpha 255,
        // red 128, green 64, blue 32 gives 0xF842.
        case 2: store16(p, ((c.a >> 4) << 12) | ((c.r >> 4) << 8) | (c.g & 0xF0) | (c.b >> 4)); return;
        case 3: p[0] = c.r; p[1] = c.g; p[2] = c.b; return;
        case 4: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; return;
        case 5: p[0] = c.a; p[1] = c.r; p[2] = c.g; p[3] = c.b; return;
        case 7: store16(p, ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)); return;
        case 8: p[0] = c.b; p[1] = c.g; p[2] = c.r; return;
        // Here blue is the channel whose top bits are already in place.
        case 13: store16(p, ((c.r >> 4) << 12) | ((c.g >> 4) << 8) | (c.b & 0xF0) | (c.a >> 4)); return;
        case 14: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; return;
        case kTexFormatABGR32: p[0] = c.a; p[1] = c.b; p[2] = c.g; p[3] = c.r; return;
        case 15: case 16: case 17: case 18: case 19: case 20: case 23: {
            const float values[4] = {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f};
            // Channels stored: one for 15 and 18, two for 16 and 19, three for 23, four for 17 and
            // 20. They are taken in the order red, green, blue, alpha.
            const int32_t count = format == 15 || format == 18 ? 1 : format == 16 || format == 19 ? 2 : format == 23 ? 3 : 4;
            // 15 to 17 hold halves, the others in this case full floats.
            if (format <= 17) {
                storeHalves(p, values, count);
            } else {
                storeFloats(p, values, count);
            }
            return;
        }
        default: reportUnsupported("Writing a pixel", format); return;
    }
}

// Integer fields are clamped and rounded straight from the float, so they can differ from
// packPixelRgba32: a channel of 15 / 255 in a 4-bit field gives 0.88 + 0.5, thus 1, where the byte
// version gives 15 >> 4 = 0. Float and half formats are not clamped here.
void packPixelFloat(void* destination, const ColorF& c, int32_t format) {
    auto* p = static_cast<uint8_t*>(destination);
    switch (format) {
        case 1: p[0] = floatToByte(c.a); return;
        case 2:
            store16(p, (scaleTo(c.a, 15) << 12) | (scaleTo(c.r, 15) << 8) | (scaleTo(c.g, 15) << 4) | scaleTo(c.b, 15));
            return;
        // A byte per channel needs no rounding beyond floatToByte, so the byte order is left to
        // packPixelRgba32.
        case 3: case 4: case 5: case 8: case 14: case kTexFormatABGR32:
            packPixelRgba32(p, Color32(floatToByte(c.r), floatToByte(c.g), floatToByte(c.b), floatToByte(c.a)), format);
            return;
        // Alpha comes first in this format, so the colour cannot be copied as it lies in memory.
        case 6: {
            const float values[4] = {c.a, c.r, c.g, c.b};
            storeFloats(p, values, 4);
            return;
        }
        case 7: store16(p, (scaleTo(c.r, 31) << 11) | (scaleTo(c.g, 63) << 5) | scaleTo(c.b, 31)); return;
        case 13:
            store16(p, (scaleTo(c.r, 15) << 12) | (scaleTo(c.g, 15) << 8) | (scaleTo(c.b, 15) << 4) | scaleTo(c.a, 15));
            return;
        // Reads on from c.r, so this relies on ColorF keeping r, g, b and a next to each other in
        // that order.
        case 15: case 16: case 17: storeHalves(p, &c.r, format == 15 ? 1 : format == 16 ? 2 : 4); return;
        case 18: case 19: case 20: case 23:
            storeFloats(p, &c.r, format == 18 ? 1 : format == 19 ? 2 : format == 23 ? 3 : 4);
            return;
        default: reportUnsupported("Writing a pixel", format); return;
    }
}

// Channels the format lacks read as 1. An unsupported format is reported and *out is left alone,
// so callers that need a defined result fill it beforehand.
void unpackPixelFloat(const void* source, int32_t format, ColorF* out) {
    const auto* p = static_cast<const uint8_t*>(source);
    switch (format) {
        case 1: *out = ColorF(1.0f, 1.0f, 1.0f, p[0] / 255.0f); return;
        case 2: case 13: {
            const uint16_t w = load16(p);
            // n[0] is the highest field: alpha in format 2, red in format 13. Dividing by 15 maps
            // 0 to 0 and 15 to 1 exactly.
            const float n[4] = {(w >> 12) / 15.0f, ((w >> 8) & 15) / 15.0f, ((w >> 4) & 15) / 15.0f, (w & 15) / 15.0f};
            *out = format == 2 ? ColorF(n[1], n[2], n[3], n[0]) : ColorF(n[0], n[1], n[2], n[3]);
            return;
        }
        case 3: *out = ColorF(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, 1.0f); return;
        case 8: *out = ColorF(p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, 1.0f); return;
        case 4: *out = byteToColorF(p); return;
        case 5: *out = ColorF(p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f, p[0] / 255.0f); return;
        case 14: *out = ColorF(p[2] / 255.0f, p[1] / 255.0f, p[0] / 255.0f, p[3] / 255.0f); return;
        // Stored alpha first; the local array also avoids reading floats through a pointer that
        // may be unaligned.
        case 6: {
            float f[4];
            std::memcpy(f, p, 16);
            *out = ColorF(f[1], f[2], f[3], f[0]);
            return;
        }
        case 7: {
            const uint16_t w = load16(p);
            *out = ColorF((w >> 11) / 31.0f, ((w >> 5) & 63) / 63.0f, (w & 31) / 31.0f, 1.0f);
            return;
        }
        case 15: case 16: case 17: {
            // Starting from ones supplies the missing channels: format 15 gives (r, 1, 1, 1),
            // format 23 an alpha of 1.
            ColorF c(1.0f, 1.0f, 1.0f, 1.0f);
            const int32_t count = format == 15 ? 1 : format == 16 ? 2 : 4;
            for (int32_t i = 0; i < count; ++i) decodeHalf(load16(p + i * 2), &c[i]);
            *out = c;
            return;
        }
        case 18: case 19: case 20: case 23: {
            ColorF c(1.0f, 1.0f, 1.0f, 1.0f);
            const int32_t count = format == 18 ? 1 : format == 19 ? 2 : format == 23 ? 3 : 4;
            // Overwrites only the leading channels, which relies on the order of ColorF's members;
            // the rest keep their 1.
            std::memcpy(&c, p, static_cast<size_t>(count) * 4);
            *out = c;
            return;
        }
        default: reportUnsupported("Reading a pixel", format); return;
    }
}

// Integer formats are widened without going through floats; float and half formats are clamped to
// 0 to 1, so larger values are lost. An unsupported format leaves *out unchanged.
void unpackPixelRgba32(const void* source, int32_t format, Color32* out) {
    const auto* p = static_cast<const uint8_t*>(source);
    switch (format) {
        case 1: *out = Color32(255, 255, 255, p[0]); return;
        case 2: case 13: {
            const uint16_t w = load16(p);
            // Times 17 spreads 0 to 15 over 0 to 255: 10 gives 170.
            const uint8_t n[4] = {static_cast<uint8_t>((w >> 12) * 17), static_cast<uint8_t>(((w >> 8) & 15) * 17),
                                  static_cast<uint8_t>(((w >> 4) & 15) * 17), static_cast<uint8_t>((w & 15) * 17)};
            *out = format == 2 ? Color32(n[1], n[2], n[3], n[0]) : Color32(n[0], n[1], n[2], n[3]);
            return;
        }
        case 3: *out = Color32(p[0], p[1], p[2], 255); return;
        case 4: *out = Color32(p[0], p[1], p[2], p[3]); return;
        case 5: *out = Color32(p[1], p[2], p[3], p[0]); return;
        case 7: {
            const uint32_t w = load16(p);
            // Widened below by repeating the top bits, the same result as Rgb565 in the row
            // routines: green 32 gives 128 | 2 = 130.
            const uint32_t r = w >> 11, g = (w >> 5) & 63, b = w & 31;
            *out = Color32(static_cast<uint8_t>(r << 3 | r >> 2), static_cast<uint8_t>(g << 2 | g >> 4),
                           static_cast<uint8_t>(b << 3 | b >> 2), 255);
            return;
        }
        case 8: *out = Color32(p[2], p[1], p[0], 255); return;
        case 14: *out = Color32(p[2], p[1], p[0], p[3]); return;
        case 6: case 15: case 16: case 17: case 18: case 19: case 20: case 23: {
            ColorF c;
            unpackPixelFloat(p, format, &c);
            *out = Color32(floatToByte(c.r), floatToByte(c.g), floatToByte(c.b), floatToByte(c.a));
            return;
        }
        default: reportUnsupported("Reading a pixel", format); return;
    }
}

// Coordinates outside the image are clamped or wrapped, not rejected. An image without pixels is
// ignored without a report.
void setImagePixel(const ImageRef& image, int32_t x, int32_t y, bool clampCoordinates, const ColorF& color) {
    if (image.pixels == nullptr) return;
    x = wrapCoordinate(x, image.width, clampCoordinates);
    y = wrapCoordinate(y, image.height, clampCoordinates);
    // Uses the image's own row address, not pixelAt, which would assume packed rows.
    packPixelFloat(image.row(y) + static_cast<ptrdiff_t>(x) * bytesPerPixel(image.format), color, image.format);
}

// Returns opaque white when there is no data, the image is empty, or the format cannot be read or
// decoded.
ColorF getImagePixel(const void* data, int32_t width, int32_t height, int32_t format, bool clampCoordinates,
                     int32_t x, int32_t y) {
    ColorF result(1.0f, 1.0f, 1.0f, 1.0f);
    if (data == nullptr || width < 1 || height < 1) return result;
    x = wrapCoordinate(x, width, clampCoordinates);
    y = wrapCoordinate(y, height, clampCoordinates);
    if (isSoftwareDecodableFormat(format)) {
        // The coordinates are inside the image by now, which decodeBlockRegion requires. Each call
        // allocates and frees a region, so reading many pixels is cheaper through getImagePixels.
        DecodedRegion region = decodeBlockRegion(data, width, height, format, x, y, 1, 1);
        if (region.pixels != nullptr) {
            copyDecoded(region, x, y, 1, 1, &result);
            memFree(region.pixels, kMemScratch);
        }
        return result;
    }
    // What reaches this test is compressed but has no software decoder, so there is no pixel
    // address to read from.
    if (isCompressedTextureFormat(format)) {
        reportUnsupported("Reading a pixel", format);
        return result;
    }
    unpackPixelFloat(pixelAt(data, width, format, x, y), format, &result);
    return result;
}

// Blends the four pixels around (u x width, v x height). No half-pixel shift is applied, so whole
// positions hit a pixel exactly: with width 4, u = 0.5 gives pixel 2 alone, and u = 0.625 gives
// 2.5, an even mix of pixels 2 and 3.
ColorF getImagePixelBilinear(const void* data, int32_t width, int32_t height, int32_t format,
                             bool clampCoordinates, float u, float v) {
    ColorF taps[4] = {ColorF(1, 1, 1, 1), ColorF(1, 1, 1, 1), ColorF(1, 1, 1, 1), ColorF(1, 1, 1, 1)};
    if (data == nullptr || width < 1 || height < 1) return taps[0];
    const float fx = static_cast<float>(width) * u;
    const float fy = static_cast<float>(height) * v;
    // Floor, not truncation, so the fractions stay non-negative left of the image: -0.25 gives
    // pixel -1 with a fraction of 0.75.
    const float floorX = std::floor(fx), floorY = std::floor(fy);
    // Converting a float beyond the int32 range is undefined. 2147483520 is the largest float
    // below 2^31 and leaves room for the + 1 of the second tap.
    const int32_t ix = static_cast<int32_t>(std::clamp(floorX, -2147483520.0f, 2147483520.0f));
    const int32_t iy = static_cast<int32_t>(std::clamp(floorY, -2147483520.0f, 2147483520.0f));
    const float fracX = fx - floorX, fracY = fy - floorY;
    if (isSoftwareDecodableFormat(format)) {
        // When all four taps lie inside, one 2 x 2 read decodes their blocks together, where
        // separate reads would decode four times.
        const bool inside = ix >= 0 && iy >= 0 && ix + 1 < width && iy + 1 < height;
        if (inside) {
            getImagePixels(data, width, height, format, ix, iy, 2, 2, taps);
        } else {
            // Across an edge each tap is clamped or wrapped alone, so the four may come from
            // opposite sides of the image. Bit 0 of i picks the column and bit 1 the row, the same
            // order the 2 x 2 read gives.
            for (int32_t i = 0; i < 4; ++i) {
                taps[i] = getImagePixel(data, width, height, format, clampCoordinates, ix + (i & 1), iy + (i >> 1));
            }
        }
    } else if (isCompressedTextureFormat(format)) {
        reportUnsupported("Sampling a pixel", format);
        return taps[0];
    } else {
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t x = wrapCoordinate(ix + (i & 1), width, clampCoordinates);
            const int32_t y = wrapCoordinate(iy + (i >> 1), height, clampCoordinates);
            unpackPixelFloat(pixelAt(data, width, format, x, y), format, &taps[i]);
        }
    }
    // The weights add up to 1: fractions of 0.25 across and 0.5 down give 0.375, 0.125, 0.375 and
    // 0.125.
    return (taps[0] * (1.0f - fracX) + taps[1] * fracX) * (1.0f - fracY) +
           (taps[2] * (1.0f - fracX) + taps[3] * fracX) * fracY;
}

// Every test comes before the first write, so a false return means the image is unchanged. The
// colours are read row by row without gaps; any beyond the rectangle are ignored.
bool setImagePixels(void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                    int32_t rectWidth, int32_t rectHeight, int32_t colorCount, const ColorF* colors) {
    if (isCompressedTextureFormat(format)) {
        reportPixelError(formatString("Cannot write pixels of the compressed texture format %d", format));
        return false;
    }
    if (rectWidth < 1 || rectHeight < 1) {
        reportPixelError(formatString("Cannot write a pixel rectangle of %d x %d", rectWidth, rectHeight));
        return false;
    }
    // In 64 bits, because 65536 x 65536 would wrap to 0 in 32 and then pass the colour count test.
    const int64_t count = static_cast<int64_t>(rectWidth) * rectHeight;
    if (count > INT32_MAX || colorCount < count || colors == nullptr) {
        reportPixelError(formatString("A pixel rectangle of %d x %d needs more colours than the %d given", rectWidth,
                                      rectHeight, colorCount));
        return false;
    }
    if (x < 0 || y < 0 || static_cast<int64_t>(x) + rectWidth > width || static_cast<int64_t>(y) + rectHeight > height) {
        reportPixelError(formatString("Pixel rectangle (%d, %d, %d x %d) is not inside the image of %d x %d", x, y,
                                      rectWidth, rectHeight, width, height));
        return false;
    }
    // Tested before the loop, so packPixelFloat cannot run into its unsupported case part way
    // through.
    if (!hasWriteRoutine(format)) {
        reportUnsupported("Writing pixels", format);
        return false;
    }
    // The one refusal here that is not reported.
    if (data == nullptr) return false;
    const int32_t step = bytesPerPixel(format);
    for (int32_t row = 0; row < rectHeight; ++row) {
        uint8_t* target = const_cast<uint8_t*>(pixelAt(data, width, format, x, y + row));
        const ColorF* source = colors + static_cast<ptrdiff_t>(row) * rectWidth;
        for (int32_t column = 0; column < rectWidth; ++column, target += step) packPixelFloat(target, source[column], format);
    }
    return true;
}

// A null pointer returns false without a report; a bad rectangle or format is reported by
// readRectangle.
bool getImagePixels(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                    int32_t rectWidth, int32_t rectHeight, ColorF* out) {
    if (data == nullptr || out == nullptr) return false;
    return readRectangle(data, width, height, format, x, y, rectWidth, rectHeight, out);
}

bool getImagePixels32(const void* data, int32_t width, int32_t height, int32_t format, int32_t x, int32_t y,
                      int32_t rectWidth, int32_t rectHeight, Color32* out) {
    if (data == nullptr || out == nullptr) return false;
    return readRectangle(data, width, height, format, x, y, rectWidth, rectHeight, out);
}

// Decodes the smallest block-aligned area around the rectangle. The region's pixels stay null if
// the request is refused or the allocation fails; otherwise the caller must free them with
// kMemScratch. The result starts at the block corner, not at (x, y), which is why copyDecoded
// needs x and y again.
DecodedRegion decodeBlockRegion(const void* data, int32_t width, int32_t height, int32_t format, int32_t x,
                                int32_t y, int32_t rectWidth, int32_t rectHeight) {
    DecodedRegion region;
    const int32_t a = formatBlockAlignment(format);
    const int32_t startX = x / a * a;
    const int32_t startY = y / a * a;
    // With blocks of 4, x = 6 and width 3: startX is 4 and the area (6 + 3 - 4 + 3) / 4 x 4 = 8
    // wide, covering columns 4 to 11.
    const int32_t areaWidth = (x + rectWidth - startX + a - 1) / a * a;
    const int32_t areaHeight = (y + rectHeight - startY + a - 1) / a * a;
    const bool isFloat = format == kTexFormatBC6H;
    // BC6H holds values beyond 0 to 1, so it decodes to floats; the other formats decode to bytes.
    const int32_t decodedFormat = isFloat ? kTexFormatRGBAFloat : kTexFormatRGBA32;
    region.alignment = a;
    region.rowPixels = areaWidth;
    region.isFloat = isFloat ? 1 : 0;
    const int32_t bytes = mipLevelSize(areaWidth, areaHeight, decodedFormat);
    const bool inside = x >= 0 && y >= 0 && rectWidth > 0 && rectHeight > 0 &&
                        static_cast<int64_t>(x) + rectWidth <= width && static_cast<int64_t>(y) + rectHeight <= height;
    // The sizes above are computed before the rectangle is known to be valid, so nothing may be
    // allocated or read ahead of this test.
    if (!isSoftwareDecodableFormat(format) || !inside || bytes <= 0) return region;
    region.pixels = static_cast<uint8_t*>(memAllocate(static_cast<size_t>(bytes), 16, kMemScratch, 0, ENGINE_MEM_SITE));
    if (region.pixels == nullptr) return region;
    // Bytes of one decoded strip, a single row of blocks across the area.
    const int32_t stripBytes = mipLevelSize(areaWidth, a, decodedFormat);
    // An image narrower than a block still stores a whole one: width 2 with blocks of 4 counts as
    // 4.
    const int32_t stripWidth = std::max(width, a);
    // One block row at a time, because the stored rows span the full image while the region holds
    // only areaWidth; a single decode over several rows would take its later blocks from the wrong
    // place.
    for (int32_t row = startY, strip = 0; row < startY + areaHeight; row += a, ++strip) {
        // The offset is the size of all block rows above plus that of the blocks to the left in
        // this row. Both are whole blocks, since row and startX are multiples of the alignment.
        const auto* blocks = static_cast<const uint8_t*>(data) + mipLevelSize(stripWidth, row, format) +
                             mipLevelSize(startX, a, format);
        decodeBlockCompressedImage(format, decodedFormat, areaWidth, a, blocks, areaWidth, a,
                                   region.pixels + static_cast<ptrdiff_t>(strip) * stripBytes);
    }
    return region;
}

}  // namespace engine
