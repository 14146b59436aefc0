/*
 * Answers questions about a texture format code from two compile-time tables and a set of range
 * tests. The size and descriptor lookups both go through one index function, which folds the
 * sparse codes 1000 and 1001 in behind 0-61 and rejects the rest. The class tests work on the raw
 * code instead, so adding a format means extending the tables and also every range or switch that
 * should hold it. Only the software-decode test reads state beyond its argument, the device
 * capability record.
 */
#include "gfx/textures/images/TextureFormat.h"

#include <bit>

#include "core/log/Report.h"
#include "gfx/device/GpuCaps.h"

namespace engine {

namespace {

// Codes 0-61 index the table directly; 1000 and 1001 take the two last slots.
constexpr int32_t kDirectCodes = 62;

constexpr int32_t tableIndex(int32_t format) {
    if (format >= 0 && format < kDirectCodes) return format;
    // 1000 maps to 62 and 1001 to 63, so both tables need exactly kDirectCodes + 2 entries.
    // Callers must test for -1 before indexing.
    if (format == kTexFormatABGR32 || format == kTexFormatLuminance8) return kDirectCodes + (format - 1000);
    return -1;
}

constexpr int32_t kBytesPerPixel[kDirectCodes + 2] = {
    0,                              // 0
    1, 2, 3, 4, 4, 16, 2, 3, 2,     // 1-9
    0, 0, 0,                        // 10-12 (blocks)
    2, 4, 2, 4, 8, 4, 8, 16, 2, 0,  // 13-22
    12,                             // 23
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 24-33
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 34-43
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   // 44-53
    0, 0, 0, 0, 0, 0, 0, 0,         // 54-61
    4, 1,                           // 1000, 1001
};

constexpr ChannelField field(uint32_t mask) {
    // countr_zero(0) is 32, so an absent channel is handled apart to keep its shift at 0. A
    // present one is measured from its mask: 0x07E0 gives shift 5 and 6 bits.
    if (mask == 0) return ChannelField{0, 0, 0};
    return ChannelField{std::countr_zero(mask), mask, std::popcount(mask)};
}

// Masks are passed alpha first and apply to the pixel read as a little-endian word, so 0xFF is the
// first byte in memory.
constexpr PixelFormatDescriptor integerLayout(int32_t bytes, uint32_t alpha, uint32_t red, uint32_t green,
                                              uint32_t blue) {
    return PixelFormatDescriptor{1, 0, 0, 0, bytes, 0, field(0), field(alpha), field(red), field(green), field(blue)};
}

// Leaves every channel field empty, so a reader of a float or half pixel has to go by the flags
// and bytesPerPixel, not by masks.
constexpr PixelFormatDescriptor floatLayout(bool half, int32_t bytes) {
    return PixelFormatDescriptor{0, static_cast<uint8_t>(half ? 0 : 1), static_cast<uint8_t>(half ? 1 : 0), 0, bytes,
                                 0, field(0), field(0), field(0), field(0), field(0)};
}

struct DescriptorEntry {
    int32_t format;
    PixelFormatDescriptor descriptor;
};

constexpr PixelFormatDescriptor kDefaultDescriptor = integerLayout(4, 0xFF000000u, 0xFFu, 0xFF00u, 0xFF0000u);

constexpr DescriptorEntry kDescriptors[] = {
    {kTexFormatAlpha8, integerLayout(1, 0xFFu, 0, 0, 0)},
    {kTexFormatARGB4444, integerLayout(2, 0xF000u, 0x0F00u, 0x00F0u, 0x000Fu)},
    {kTexFormatRGB24, integerLayout(3, 0, 0xFFu, 0xFF00u, 0xFF0000u)},
    {kTexFormatARGB32, integerLayout(4, 0xFFu, 0xFF00u, 0xFF0000u, 0xFF000000u)},
    {kTexFormatARGBFloat, floatLayout(false, 16)},
    {kTexFormatRGB565, integerLayout(2, 0, 0xF800u, 0x07E0u, 0x001Fu)},
    {kTexFormatBGR24, integerLayout(3, 0, 0xFF0000u, 0xFF00u, 0xFFu)},
    {kTexFormatRGBA4444, integerLayout(2, 0x000Fu, 0xF000u, 0x0F00u, 0x00F0u)},
    {kTexFormatBGRA32, integerLayout(4, 0xFF000000u, 0xFF0000u, 0xFF00u, 0xFFu)},
    {kTexFormatRHalf, floatLayout(true, 2)},
    {kTexFormatRGHalf, floatLayout(true, 4)},
    {kTexFormatRGBAHalf, floatLayout(true, 8)},
    {kTexFormatRFloat, floatLayout(false, 4)},
    {kTexFormatRGFloat, floatLayout(false, 8)},
    {kTexFormatRGBAFloat, floatLayout(false, 16)},
    {kTexFormatRGBFloat, floatLayout(false, 12)},
    {kTexFormatABGR32, integerLayout(4, 0xFFu, 0xFF000000u, 0xFF0000u, 0xFF00u)},
};

struct DescriptorTable {
    const PixelFormatDescriptor* entries[kDirectCodes + 2];
};

// Fills every slot with the default first, so no lookup can meet a null pointer, then overwrites
// the slots that have their own layout. The table points into kDescriptors, which must therefore
// stay static. An entry whose code tableIndex() rejects would index -1 and stop the build, since
// this runs during constant evaluation.
constexpr DescriptorTable buildDescriptorTable() {
    DescriptorTable table{};
    for (const PixelFormatDescriptor*& entry : table.entries) entry = &kDefaultDescriptor;
    for (const DescriptorEntry& entry : kDescriptors) table.entries[tableIndex(entry.format)] = &entry.descriptor;
    return table;
}

constexpr DescriptorTable kDescriptorTable = buildDescriptorTable();

constexpr bool inRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

}  // namespace

int32_t bytesPerPixel(int32_t format) {
    const int32_t index = tableIndex(format);
    return index < 0 ? 0 : kBytesPerPixel[index];
}

// No row padding is added: 5 pixels of code 3 give 15 bytes. Compressed codes give 0, so their
// sizes come from mipLevelSize().
int32_t rowBytes(int32_t width, int32_t format) { return width * bytesPerPixel(format); }

const PixelFormatDescriptor& pixelFormatDescriptor(int32_t format) {
    const int32_t index = tableIndex(format);
    return index < 0 ? kDefaultDescriptor : *kDescriptorTable.entries[index];
}

bool isKnownTextureFormat(int32_t format) { return inRange(format, 1, 36) || inRange(format, 41, 61); }

bool isCompressedTextureFormat(int32_t format) {
    return inRange(format, 10, 12) || inRange(format, 24, 36) || inRange(format, 41, 59);
}

// Having a pixel size is not enough to be listed: 9 and 1001 have one in kBytesPerPixel but answer
// false here.
bool isAddressableFormat(int32_t format) {
    return inRange(format, 1, 8) || inRange(format, 13, 21) || format == 23 || format == kTexFormatABGR32;
}

// A result of 1 does not mean uncompressed: 30-33 and 48-59 are compressed and still return 1.
int32_t formatBlockSize(int32_t format) {
    const bool blocks =
        inRange(format, 10, 12) || inRange(format, 24, 29) || inRange(format, 34, 36) || inRange(format, 41, 47);
    return blocks ? 4 : 1;
}

// Differs from formatBlockSize() for some codes: 28 and 29 have block size 4 but a minimum of 1,
// while 30 and 31 have block size 1 and a minimum of 16.
int32_t formatMinimumDimension(int32_t format) {
    if (format == 30 || format == 31) return 16;
    if (inRange(format, 32, 33) || inRange(format, 60, 61)) return 8;
    if (inRange(format, 34, 36) || inRange(format, 41, 47)) return 4;
    if (inRange(format, 10, 12) || inRange(format, 24, 27)) return 4;
    return 1;
}

bool formatHasAlpha(int32_t format) {
    switch (format) {
        case 1: case 2: case 4: case 5: case 6: case 9: case 11: case 12: case 13: case 14: case 17: case 20:
        case 25: case 29: case 31: case 33: case 36: case 46: case 47: case 61:
            return true;
        default:
            return inRange(format, 54, 59);
    }
}

bool isHalfFormat(int32_t format) { return inRange(format, 15, 17); }

bool isHdrFormat(int32_t format) { return format == 6 || inRange(format, 18, 20) || format == 23; }

// The union of the half and HDR classes plus 24, whose blocks decode to half floats.
bool isFloatResampleFormat(int32_t format) {
    return format == 6 || inRange(format, 15, 20) || format == 23 || format == 24;
}

bool isFormat60Or61(int32_t format) { return format == 60 || format == 61; }

bool needsSoftwareDecode(int32_t format) {
    // This test must come first: it limits the index to 10-59, so negative codes or 1000 never
    // reach the capability array. Uncompressed codes return false without consulting the device.
    if (!isCompressedTextureFormat(format)) return false;
    // Every compressed code lies inside the capability table.
    static_assert(kTextureFormatTableSize > 59);
    return !getGpuCaps()->textureFormatSupported[format];
}

// The ranges do not overlap, so their order is free, and together they cover every code that
// isCompressedTextureFormat() accepts. The message with the number is thus reached only for other
// codes.
void reportUnsupportedCompressedFormat(int32_t format) {
    const char* group = nullptr;
    if (inRange(format, 10, 12)) {
        group = "DXT1, DXT3 and DXT5";
    } else if (inRange(format, 30, 33)) {
        group = "PVRTC";
    } else if (format == 34) {
        group = "BlockB4Rgb";
    } else if (inRange(format, 35, 36)) {
        group = "BlockC4Rgb and BlockC8Rgba";
    } else if (inRange(format, 41, 44)) {
        group = "BlockD4 and BlockD8";
    } else if (inRange(format, 45, 47)) {
        group = "BlockE4 and BlockE8";
    } else if (inRange(format, 48, 59)) {
        group = "ASTC";
    } else if (inRange(format, 28, 29)) {
        group = "crunched DXT1 and DXT5";
    } else if (inRange(format, 26, 27)) {
        group = "BC4 and BC5";
    } else if (inRange(format, 24, 25)) {
        group = "BC6H and BC7";
    }
    if (group != nullptr) {
        logMessagef("%s compressed textures are not supported by this device\n", group);
    } else {
        logMessagef("Compressed texture format %d is not supported by this device\n", format);
    }
}

bool isRenderFormat1Or3(int32_t renderFormat) { return renderFormat == 1 || renderFormat == 3; }

// Render codes must not be passed to the texture tests above or the other way round: 11 is a float
// target here but DXT3 as a texture format.
bool isHalfRenderFormat(int32_t renderFormat) {
    return inRange(renderFormat, 1, 3) || renderFormat == 13 || renderFormat == 15;
}

bool isFloatRenderFormat(int32_t renderFormat) {
    return renderFormat == 11 || renderFormat == 12 || renderFormat == 14;
}

}  // namespace engine
