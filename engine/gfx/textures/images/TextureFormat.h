#pragma once
// Texture format codes and what the texture and image code asks of them: the
// classes a code belongs to, its per-pixel and per-block sizes, and the channel
// descriptor that pixel conversion, filling and flipping read.
//
// Every function takes any int32 code, never fails and never allocates; codes
// outside the tables answer false, 0 or the default descriptor. Safe from any
// thread (the tables are built at compile time).

#include <cstdint>

namespace engine {

// The texture format enumeration (a signed 32-bit code). Only the codes that
// the image code treats by name are listed; every code in 1-36 and 41-61 is a
// valid texture format.
enum TextureFormat : int32_t {
    kTexFormatNone = 0,
    kTexFormatAlpha8 = 1,
    kTexFormatARGB4444 = 2,
    kTexFormatRGB24 = 3,
    kTexFormatRGBA32 = 4,
    kTexFormatARGB32 = 5,
    kTexFormatARGBFloat = 6,
    kTexFormatRGB565 = 7,
    kTexFormatBGR24 = 8,
    kTexFormatR16 = 9,
    kTexFormatDXT1 = 10,
    kTexFormatDXT3 = 11,
    kTexFormatDXT5 = 12,
    kTexFormatRGBA4444 = 13,
    kTexFormatBGRA32 = 14,
    kTexFormatRHalf = 15,
    kTexFormatRGHalf = 16,
    kTexFormatRGBAHalf = 17,
    kTexFormatRFloat = 18,
    kTexFormatRGFloat = 19,
    kTexFormatRGBAFloat = 20,
    kTexFormatPacked16 = 21,
    kTexFormatRGBFloat = 23,
    kTexFormatBC6H = 24,
    kTexFormatBC7 = 25,
    kTexFormatBC4 = 26,
    kTexFormatBC5 = 27,
    kTexFormatABGR32 = 1000,    // image buffers handed to the converter only
    kTexFormatLuminance8 = 1001,  // one luminance byte; a conversion row layout only
};

// One channel's place in the pixel word (the pixel's bytes read as a
// little-endian integer). An absent channel has mask 0.
struct ChannelField {
    int32_t shift;
    uint32_t mask;
    int32_t bitCount;
};

struct PixelFormatDescriptor {
    uint8_t integerChannels;  // 8-bit channels or packed 16-bit words
    uint8_t floatChannels;    // 32-bit floats
    uint8_t halfChannels;     // 16-bit floats
    uint8_t reserved;
    int32_t bytesPerPixel;
    int32_t singleChannel;  // non-zero: the one colour channel holds luminance
    ChannelField luminance;
    ChannelField alpha;
    ChannelField red;
    ChannelField green;
    ChannelField blue;
};

// Bytes of one pixel; 0 for compressed codes, for 22, 60 and 61 and for every
// code outside the table (negative, 62-999, above 1001).
int32_t bytesPerPixel(int32_t format);
// width x bytesPerPixel(format).
int32_t rowBytes(int32_t width, int32_t format);
// The format's descriptor; codes without one of their own (4 and 1001
// included) get the default, which describes code 4.
const PixelFormatDescriptor& pixelFormatDescriptor(int32_t format);

bool isKnownTextureFormat(int32_t format);       // 1-36 and 41-61
bool isCompressedTextureFormat(int32_t format);  // 10-12, 24-36 and 41-59
bool isAddressableFormat(int32_t format);        // 1-8, 13-21, 23 and 1000
int32_t formatBlockSize(int32_t format);         // 4 for the 4x4 block codes, else 1
int32_t formatMinimumDimension(int32_t format);
bool formatHasAlpha(int32_t format);
bool isHalfFormat(int32_t format);            // 15, 16, 17
bool isHdrFormat(int32_t format);             // 32-bit float formats: 6, 18, 19, 20, 23
bool isFloatResampleFormat(int32_t format);   // resampled as four floats: 6, 15-20, 23, 24
bool isFormat60Or61(int32_t format);

// True when the format is compressed and the current device's capability
// record marks it unsupported, so its pixels must be decoded in software.
bool needsSoftwareDecode(int32_t format);
// Logs one line at level 5 naming the format's group (or its number).
void reportUnsupportedCompressedFormat(int32_t format);

// Render-target format codes (a separate enumeration).
bool isRenderFormat1Or3(int32_t renderFormat);
bool isHalfRenderFormat(int32_t renderFormat);   // 1, 2, 3, 13, 15
bool isFloatRenderFormat(int32_t renderFormat);  // 11, 12, 14

}  // namespace engine
